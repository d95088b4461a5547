#include "panel/panel_dialog.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QStyle>
#include <new>
#include <opencv2/core.hpp>

#include "panel/kept_settings.h"
#include "panel/inspector_window.h"
#include "panel/resources.h"
#include "panel/static_controls.h"
#include "panel/stream_menus.h"
#include "stream/controls.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace morvik {

namespace {

namespace c = control;
using panel::ShowFromStart;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// The text of the system-menu entry that opens the About box.
constexpr const char* kAboutSystemMenuText = "&About MORVIK...";

bool IsDigitsOnly(int id) {
  return id == c::kCameraWidth || id == c::kCameraHeight || id == c::kFramesPerSecond ||
         id == c::kImageWidth || id == c::kImageHeight || id == c::kDifferencePercent ||
         id == c::kSobelX || id == c::kSobelY || id == c::kMeasuredFps;
}

bool IsDetectorField(int id) {
  return id == c::kDifferencePercent || id == c::kSobelX || id == c::kSobelY;
}

// True for a typed key that a digits-only field refuses: printable text other than digits, and
// any printable text typed with Alt or Super held. Ctrl chords are shortcuts (copy, paste, undo)
// that insert nothing of their own, so they pass.
bool RefusedByDigitsOnly(const QKeyEvent& key) {
  const Qt::KeyboardModifiers modifiers = key.modifiers();
  const bool chord = modifiers & (Qt::AltModifier | Qt::MetaModifier);
  if ((modifiers & Qt::ControlModifier) && !chord) return false;
  const QString text = key.text();
  for (const QChar ch : text) {
    if (!ch.isPrint()) continue;
    if (chord || !(ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))) return true;
  }
  return false;
}

// A copy of an 8-bit image of 1 or 3 channels (BGR) as a QImage; a null image otherwise.
QImage ToQImage(const cv::Mat& image) {
  if (image.empty() || image.depth() != CV_8U) return {};
  if (image.channels() == 1) {
    return QImage(image.data, image.cols, image.rows, int(image.step[0]), QImage::Format_Grayscale8)
        .copy();
  }
  if (image.channels() == 3) {
    return QImage(image.data, image.cols, image.rows, int(image.step[0]), QImage::Format_BGR888)
        .copy();
  }
  return {};
}

}  // namespace

Cmorvik_zi1Dlg::Cmorvik_zi1Dlg(const std::string& sourceText, QWidget* parent)
    : QDialog(parent), exchange_(settings_, *this) {
  panel::InitResources();
  controller_ = std::make_unique<StreamController>(settings_, *this, sourceText);
  loopTimer_.setSingleShot(true);
  connect(&loopTimer_, &QTimer::timeout, this, &Cmorvik_zi1Dlg::OnLoopTimer);
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                        [this](QWidget* old, QWidget* now) {
                          // A list that has lost the focus shows its text from the start.
                          if (auto* list = qobject_cast<QComboBox*>(old)) {
                            if (list->window() == this && list->lineEdit() != nullptr) {
                              list->lineEdit()->deselect();
                              ShowFromStart(list->lineEdit());
                            }
                          }
                          OnFocusChanged(now);
                        });
  BuildLayout();
  OnInitDialog();
  keptStore_ = std::make_unique<panel::QtSettingsStore>();
  streamMenus_ = std::make_unique<panel::StreamMenus>(
      menuBar_, control(c::kSourceFrame), this, *controller_, *this, *keptStore_,
      panel::MenuHooks{[this] { return Accepting(); }, [this] { KickLoop(); },
                       [this](int command) { return menuAction(command); },
                       [this] { UpdateCommandStates(); }});
  controller_->SetPassObserver([this] { OnPassDone(); });
  AddExplanationTips();
  UpdateCommandStates();
}

Cmorvik_zi1Dlg::~Cmorvik_zi1Dlg() {
  // The focus moves while the base classes delete the controls; the panel no longer listens.
  disconnect(focusWatch_);
  loopTimer_.stop();
  // The inspector reads the stream: it goes first.
  delete inspector_.data();
  controller_->SetPassObserver(nullptr);
  // A recording ends with the program; the menus' session goes before the stream it follows.
  streamMenus_.reset();
  // The stream goes before the widgets it shows in.
  controller_.reset();
}

void Cmorvik_zi1Dlg::OnInitDialog() {
  // The first load shows the record as constructed; it cannot fail for this panel.
  if (!exchange_.UpdateData(false)) {
    done(-1);
    return;
  }
  AddSystemMenuEntry();
  // The window icon is set in BuildLayout; the window manager draws it when minimized.
  exchange_.InitialiseFields();
  controls_[c::kOpenVideo]->setFocus(Qt::OtherFocusReason);
}

void Cmorvik_zi1Dlg::AddSystemMenuEntry() {
#ifdef Q_OS_WIN
  HMENU menu = ::GetSystemMenu(reinterpret_cast<HWND>(winId()), FALSE);
  const std::wstring text = QString::fromUtf8(kAboutSystemMenuText).toStdWString();
  if (menu != nullptr && !text.empty()) {
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, c::kSysAbout, text.c_str());
  }
#else
  // Window managers on this platform own the window menu; "&Help", "&About" is the way in.
  (void)kAboutSystemMenuText;
#endif
}

#ifdef Q_OS_WIN
bool Cmorvik_zi1Dlg::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
  MSG* msg = static_cast<MSG*>(message);
  if (msg->message == WM_SYSCOMMAND && OnSysCommand(unsigned(msg->wParam))) {
    *result = 0;
    return true;
  }
  return QDialog::nativeEvent(eventType, message, result);
}
#endif

void Cmorvik_zi1Dlg::setMessageSink(panel::MessageSink* sink) {
  sink_ = sink != nullptr ? sink : &boxSink_;
}

void Cmorvik_zi1Dlg::setAboutHandler(std::function<void(QWidget*)> handler) {
  aboutHandler_ = std::move(handler);
}

QWidget* Cmorvik_zi1Dlg::control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

QList<QWidget*> Cmorvik_zi1Dlg::tabOrder() const {
  return tabOrder_;
}

QLabel* Cmorvik_zi1Dlg::view(const std::string& viewName) const {
  const auto it = views_.find(viewName);
  return it == views_.end() ? nullptr : it->second;
}

bool Cmorvik_zi1Dlg::Accepting() const {
  return !ended_ && !exchange_.inTransfer();
}

namespace {
// The command map: the handler each command number reaches.
struct CommandEntry {
  int id;
  void (Cmorvik_zi1Dlg::*handler)();
};
constexpr CommandEntry kCommandMap[] = {
    {c::kOpenVideo, &Cmorvik_zi1Dlg::OnOpenVideo}, {c::kCloseVideo, &Cmorvik_zi1Dlg::OnCloseVideo},
    {c::kExit, &Cmorvik_zi1Dlg::OnExit},           {c::kCancel, &Cmorvik_zi1Dlg::OnCancelButton},
    {c::kAboutMenu, &Cmorvik_zi1Dlg::OnAboutMenu}, {c::kCapture, &Cmorvik_zi1Dlg::OnCaptureImages},
    {c::kInspectorMenu, &Cmorvik_zi1Dlg::OnInspectorMenu},
    {c::kPauseMenu, &Cmorvik_zi1Dlg::OnPauseMenu},
    {c::kStepMenu, &Cmorvik_zi1Dlg::OnStepMenu},
};
}  // namespace

void Cmorvik_zi1Dlg::OnCommand(int id) {
  for (const CommandEntry& entry : kCommandMap) {
    if (entry.id == id) {
      (this->*entry.handler)();
      UpdateCommandStates();
      return;
    }
  }
  // The "&Source" and "&Capture" commands.
  if (streamMenus_ && Accepting() && streamMenus_->OnCommand(id)) UpdateCommandStates();
}

bool Cmorvik_zi1Dlg::RecordsPending() {
  return streamMenus_ && streamMenus_->session().RecordsPending();
}

void Cmorvik_zi1Dlg::OnOpenVideo() {
  if (!Accepting()) return;
  controller_->OnOpenVideo();
  KickLoop();
}

void Cmorvik_zi1Dlg::OnCloseVideo() {
  if (!Accepting()) return;
  controller_->OnCloseVideo();
  KickLoop();
}

void Cmorvik_zi1Dlg::OnExit() {
  if (!Accepting()) return;
  if (streamMenus_) streamMenus_->session().EndProgram();
  controller_->OnExit();
  KickLoop();
}

void Cmorvik_zi1Dlg::OnCancelButton() {
  if (!Accepting()) return;
  if (streamMenus_) streamMenus_->session().EndProgram();
  controller_->OnCancelButton();
  KickLoop();
}

void Cmorvik_zi1Dlg::OnCaptureImages() {
  if (!Accepting()) return;
  controller_->OnCaptureImages();
  KickLoop();
}

void Cmorvik_zi1Dlg::OnAboutMenu() {
  if (!Accepting()) return;
  if (!aboutHandler_) return;
  // The stream does not advance while the About box is open.
  ++modalDepth_;
  aboutHandler_(this);
  --modalDepth_;
  KickLoop();
}

bool Cmorvik_zi1Dlg::OnSysCommand(unsigned command) {
  if (!panel::IsAboutSystemCommand(command)) return false;
  OnAboutMenu();
  return true;
}

void Cmorvik_zi1Dlg::OnColorFormatChange() {
  if (!Accepting()) return;
  exchange_.OnColorFormatChange();
}

void Cmorvik_zi1Dlg::OnColorModelChange() {
  if (!Accepting()) return;
  exchange_.OnColorModelChange();
  RerunIfPaused();
}

void Cmorvik_zi1Dlg::OnDetectorFieldKillFocus() {
  if (!Accepting()) return;
  exchange_.OnDetectorFieldKillFocus();
  RerunIfPaused();
}

void Cmorvik_zi1Dlg::accept() {
  OnCommand(c::kExit);
}

void Cmorvik_zi1Dlg::reject() {
  OnCommand(c::kCancel);
}

void Cmorvik_zi1Dlg::done(int result) {
  ended_ = true;
  loopTimer_.stop();
  // No window of the panel outlives it.
  if (inspector_) inspector_->close();
  QDialog::done(result);
}

void Cmorvik_zi1Dlg::closeEvent(QCloseEvent* event) {
  // Closing from the caption is the cancel command; the panel ends only if that ends it.
  if (!ended_) OnCancelButton();
  if (ended_) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool Cmorvik_zi1Dlg::eventFilter(QObject* watched, QEvent* event) {
  if (ViewDoubleClicked(watched, event)) return true;
  if (event->type() == QEvent::Wheel) {
    auto* list = qobject_cast<QComboBox*>(watched);
    if (list != nullptr && !list->hasFocus()) return true;
  }
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (edit == nullptr) return QDialog::eventFilter(watched, event);
  int id = 0;
  for (const auto& [number, widget] : controls_) {
    if (widget == edit) id = number;
  }
  if (event->type() == QEvent::KeyPress && IsDigitsOnly(id)) {
    if (RefusedByDigitsOnly(*static_cast<QKeyEvent*>(event))) return true;
  }
  if (event->type() == QEvent::FocusOut && IsDetectorField(id) && Accepting()) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::MenuBarFocusReason) {
      // The menu bar holds the focus for the field: only a move on to another control of the
      // panel leaves the field (OnFocusChanged).
      menuBarHeldField_ = edit;
    } else if (reason != Qt::PopupFocusReason) {
      // The transfer runs once the focus change is complete, so that a failing transfer can
      // give the focus back to its field.
      QTimer::singleShot(0, this, &Cmorvik_zi1Dlg::OnDetectorFieldKillFocus);
    }
  }
  return QDialog::eventFilter(watched, event);
}

void Cmorvik_zi1Dlg::OnFocusChanged(QWidget* now) {
  if (menuBarHeldField_ == nullptr || now == nullptr) return;
  if (now == menuBarHeldField_) {
    menuBarHeldField_ = nullptr;
    return;
  }
  // The menu bar, its menus and other windows (the About box) keep holding it.
  if (now == menuBar_ || now->window() != this) return;
  menuBarHeldField_ = nullptr;
  if (Accepting()) QTimer::singleShot(0, this, &Cmorvik_zi1Dlg::OnDetectorFieldKillFocus);
}

void Cmorvik_zi1Dlg::KickLoop(int delayMs) {
  if (ended_ || !controller_->loopActive()) return;
  if (loopTimer_.isActive() && loopTimer_.remainingTime() <= delayMs) return;
  loopTimer_.start(delayMs);
}

void Cmorvik_zi1Dlg::OnLoopTimer() {
  if (ended_ || advancing_) return;
  if (modalDepth_ > 0 || exchange_.inTransfer()) {
    // A modal box of a handler is open: the stream waits until it is closed.
    loopTimer_.start(5);
    return;
  }
  advancing_ = true;
  const LoopStatus status = controller_->Advance(std::chrono::milliseconds(0));
  advancing_ = false;
  if (ended_) return;
  switch (status) {
    case LoopStatus::Stepped:
      KickLoop(0);
      break;
    case LoopStatus::Waiting:
      KickLoop(2);
      break;
    case LoopStatus::Idle:
    case LoopStatus::Paused:
      break;
    case LoopStatus::Ended:
      UpdateCommandStates();
      // A source opening in place of the one that ended, or opening again, still needs steps.
      KickLoop(2);
      break;
  }
}

// PanelPort.

bool Cmorvik_zi1Dlg::Transfer(bool save) {
  return exchange_.UpdateData(save);
}

void Cmorvik_zi1Dlg::EnableControl(int id, bool enabled) {
  if (QWidget* w = control(id)) w->setEnabled(enabled);
}

void Cmorvik_zi1Dlg::SetControlText(int id, const std::string& text) {
  SetText(id, text);
}

void Cmorvik_zi1Dlg::SetStatusNote(const std::string& note) {
  statusNote_ = note;
  SetText(c::kStatus, statusText_);
}

int Cmorvik_zi1Dlg::ColorModelSelection() {
  return ListSelection(c::kColorModelList);
}

void Cmorvik_zi1Dlg::ShowMessage(const std::string& text) {
  Message(panel::MessageIcon::None, text);
}

void Cmorvik_zi1Dlg::Message(panel::MessageIcon icon, const std::string& text) {
  QString title = QCoreApplication::applicationName();
  if (title.isEmpty()) title = QString::fromLatin1(kApplicationName);
  ++modalDepth_;
  sink_->Show(this, icon, title, Q(text));
  --modalDepth_;
}

int Cmorvik_zi1Dlg::FrameWindowWidth(int frameId) {
  QWidget* frame = control(frameId);
  return frame != nullptr ? frame->frameGeometry().width() : 0;
}

void Cmorvik_zi1Dlg::EmbedView(const std::string& viewName, int frameId, cv::Size displaySize) {
  QWidget* frame = control(frameId);
  if (frame == nullptr) return;
  QLabel*& area = views_[viewName];
  if (area == nullptr) area = new QLabel(frame);
  area->setParent(frame);
  area->setObjectName(Q(viewName));
  area->setFixedSize(std::max(displaySize.width, 0), std::max(displaySize.height, 0));
  // The image area is centred in the frame's inside, so the crosshair is at the frame's centre.
  const QRect inside = frame->contentsRect();
  area->move(inside.x() + (inside.width() - area->width()) / 2,
             inside.y() + (inside.height() - area->height()) / 2);
  area->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  area->clear();
  area->show();
}

void Cmorvik_zi1Dlg::ShowView(const std::string& viewName, const cv::Mat& image) {
  QLabel* area = view(viewName);
  if (area == nullptr) return;
  try {
    const QImage picture = ToQImage(image);
    if (!picture.isNull()) area->setPixmap(QPixmap::fromImage(picture));
  } catch (const std::bad_alloc&) {
    // Nothing is shown for this frame.
  }
}

void Cmorvik_zi1Dlg::DestroyViews() {
  for (auto& [name, area] : views_) delete area;
  views_.clear();
}

void Cmorvik_zi1Dlg::WaitKey(int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents,
                                    std::max(1, milliseconds - int(clock.elapsed())));
  } while (clock.elapsed() < milliseconds && !ended_);
}

void Cmorvik_zi1Dlg::EndPanel(int result) {
  done(result == 1 ? QDialog::Accepted : QDialog::Rejected);
}

// FieldAccess.

std::string Cmorvik_zi1Dlg::Text(int id) {
  if (id == c::kStatus) return statusText_;
  QWidget* w = control(id);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text().toStdString();
  if (auto* list = qobject_cast<QComboBox*>(w)) return list->currentText().toStdString();
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
  return {};
}

void Cmorvik_zi1Dlg::SetText(int id, const std::string& text) {
  QWidget* w = control(id);
  if (id == c::kStatus) {
    statusText_ = text;
    auto* edit = qobject_cast<QLineEdit*>(w);
    if (!edit) return;
    const std::string shown = statusNote_.empty() ? text : text + " \u2013 " + statusNote_;
    edit->setText(Q(shown));
    ShowFromStart(edit);
    return;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(Q(text));
    ShowFromStart(edit);
  } else if (auto* list = qobject_cast<QComboBox*>(w)) {
    list->setEditText(Q(text));
    ShowFromStart(list->lineEdit());
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(Q(text));
  }
}

std::vector<std::string> Cmorvik_zi1Dlg::ListEntries(int id) {
  std::vector<std::string> entries;
  if (auto* list = qobject_cast<QComboBox*>(control(id))) {
    for (int i = 0; i < list->count(); ++i) entries.push_back(list->itemText(i).toStdString());
  }
  return entries;
}

void Cmorvik_zi1Dlg::InsertListEntry(int id, int position, const std::string& text) {
  auto* list = qobject_cast<QComboBox*>(control(id));
  if (list == nullptr) return;
  list->insertItem(position, Q(text));
  // The drop-down is at least as wide as its widest entry, even where the list is narrower.
  QAbstractItemView* view = list->view();
  int width = view->sizeHintForColumn(0) + 2 * view->frameWidth();
  if (list->count() > list->maxVisibleItems()) {
    width += view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
  }
  view->setMinimumWidth(width);
}

int Cmorvik_zi1Dlg::ListSelection(int id) {
  auto* list = qobject_cast<QComboBox*>(control(id));
  return list != nullptr ? list->currentIndex() : -1;
}

void Cmorvik_zi1Dlg::SelectListEntry(int id, int position) {
  auto* list = qobject_cast<QComboBox*>(control(id));
  if (list == nullptr) return;
  list->setCurrentIndex(position);
  // Selecting the entry that is already current leaves typed text in the field; show the entry.
  if (position >= 0 && position < list->count()) list->setEditText(list->itemText(position));
  ShowFromStart(list->lineEdit());
}

void Cmorvik_zi1Dlg::FocusAndSelectAll(int id) {
  QWidget* w = control(id);
  if (w == nullptr) return;
  // The message box has closed; the focus returns to the panel even where no window manager
  // gives it back.
  if (!isActiveWindow()) activateWindow();
  // The field the user was leaving (or any other) shows no selection of its own: only the failing
  // field looks focused.
  for (QLineEdit* other : client_->findChildren<QLineEdit*>()) {
    if (other != w && other->hasSelectedText()) other->deselect();
  }
  w->setFocus(Qt::OtherFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
}

void Cmorvik_zi1Dlg::ShowWarning(const std::string& text) {
  Message(panel::MessageIcon::Warning, text);
}

}  // namespace morvik
