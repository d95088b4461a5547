#include "panel/panel_dialog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <iterator>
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

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// The text of the system-menu entry that opens the About box.
constexpr const char* kAboutSystemMenuText = "&About MORVIK...";

enum class Kind { Button, Edit, DigitsEdit, ReadOnlyDigitsEdit, ReadOnlyEdit, List };

struct WorkingControl {
  Kind kind;
  int id;
  const char* text;
  int x, y, width, height;
};

// The working controls in template order, which is the tab order.
constexpr WorkingControl kWorkingControls[] = {
    {Kind::Button, c::kOpenVideo, "Open Video", 206, 7, 44, 16},
    {Kind::Button, c::kCapture, "Capture", 252, 7, 41, 16},
    {Kind::Button, c::kCloseVideo, "Close Video", 295, 7, 44, 16},
    {Kind::Button, c::kExit, "Exit", 341, 7, 33, 16},
    {Kind::List, c::kColorModelList, "", 472, 11, 100, 12},
    {Kind::DigitsEdit, c::kCameraWidth, "", 44, 193, 31, 12},
    {Kind::DigitsEdit, c::kCameraHeight, "", 76, 193, 31, 12},
    {Kind::DigitsEdit, c::kFramesPerSecond, "", 108, 193, 31, 12},
    {Kind::DigitsEdit, c::kImageWidth, "", 44, 207, 31, 12},
    {Kind::DigitsEdit, c::kImageHeight, "", 76, 207, 31, 12},
    {Kind::List, c::kColorFormatList, "", 141, 207, 61, 12},
    {Kind::DigitsEdit, c::kDifferencePercent, "", 424, 170, 21, 12},
    {Kind::DigitsEdit, c::kSobelX, "", 503, 170, 21, 12},
    {Kind::DigitsEdit, c::kSobelY, "", 545, 170, 21, 12},
    {Kind::ReadOnlyDigitsEdit, c::kMeasuredFps, "", 108, 207, 31, 12},
    {Kind::ReadOnlyEdit, c::kStatus, "", 141, 193, 61, 12},
};

struct Frame {
  int id;
  const char* text;
  int x, y, width, height;
};

constexpr Frame kViewFrames[] = {
    {c::kSourceFrame, kSourceCaption, 7, 25, 197, 136},
    {c::kColorFrame, "Video Source -> Color Modle", 379, 25, 197, 136},
    {c::kEdgeFrame, "Color Model -> Edge Detection", 379, 185, 197, 136},
};

enum class LabelKind { Left, Centred, Right, Group };

struct Label {
  LabelKind kind;
  const char* text;
  int x, y, width, height;
};

constexpr Label kLabels[] = {
    {LabelKind::Centred, "Video Source", 71, 15, 57, 9},
    {LabelKind::Right, "MORVIK Color Model", 379, 14, 88, 9},
    {LabelKind::Centred, "TAL Matrix (to developed)", 227, 31, 123, 9},
    {LabelKind::Group, "Configuration", 7, 170, 198, 54},
    {LabelKind::Centred, "Width", 45, 182, 27, 9},
    {LabelKind::Centred, "Height", 78, 182, 27, 9},
    {LabelKind::Centred, "FPS", 111, 182, 27, 9},
    {LabelKind::Centred, "Color", 151, 182, 27, 9},
    {LabelKind::Right, "Camera", 10, 194, 31, 10},
    {LabelKind::Right, "Image", 10, 208, 31, 10},
    {LabelKind::Group, "Difference", 379, 164, 77, 20},
    {LabelKind::Left, "% Difer. :", 381, 173, 35, 9},
    {LabelKind::Left, "%", 446, 173, 11, 10},
    {LabelKind::Group, "Sobel", 466, 164, 108, 20},
    {LabelKind::Left, "X:", 488, 173, 10, 9},
    {LabelKind::Left, "Y:", 530, 173, 10, 9},
    {LabelKind::Group, "Notes", 7, 229, 214, 59},
};

// The notes block: five lines of 203 x 9 from 14, 239; the line of dashes is centred.
constexpr const char* kNotes[] = {
    "% Difer. = Percentage threshold of the maximum difference between adjacent pixels",
    "if  the max of (P(x,y)\u2013P(xi, yj)) > %Difer. then 0, else 1",
    "---      -----      -----      ---",
    "if number of channels != 1 then fun(difference), [Color=RGB]",
    "else if number of channels == 1 then fun(Sobel). [Color=BW]",
};
constexpr int kCentredNote = 2;
constexpr int kNotesX = 14, kNotesY = 239, kNotesWidth = 203, kNoteHeight = 9;

constexpr int kPanelWidth = 583;
constexpr int kPanelHeight = 328;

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

// Shows a field's text from its first character. (The fields whose texts may be longer than
// they are, the read-only ones and the lists', carry their whole text as tooltip.)
void ShowFromStart(QLineEdit* edit) {
  if (edit == nullptr) return;
  edit->setCursorPosition(0);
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
                        [this](QWidget*, QWidget* now) { OnFocusChanged(now); });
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

void Cmorvik_zi1Dlg::BuildLayout() {
  setWindowTitle(QString::fromLatin1(kApplicationName));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(panel::DialogFont());
  units_ = panel::BaseUnitsOf(font());

  menuBar_ = new QMenuBar(this);
  BuildMenus();

  client_ = new QWidget(this);
  const QRect clientRect = panel::DluRect(0, 0, kPanelWidth, kPanelHeight, units_);
  const int menuHeight = menuBar_->sizeHint().height();
  menuBar_->setGeometry(0, 0, clientRect.width(), menuHeight);
  client_->setGeometry(0, menuHeight, clientRect.width(), clientRect.height());
  setFixedSize(clientRect.width(), clientRect.height() + menuHeight);
  move(0, 0);

  auto place = [this](QWidget* w, int x, int y, int width, int height) {
    w->setGeometry(panel::DluRect(x, y, width, height, units_));
  };

  QWidget* previous = nullptr;
  for (const WorkingControl& wc : kWorkingControls) {
    QWidget* w = nullptr;
    switch (wc.kind) {
      case Kind::Button: {
        auto* button = new QPushButton(QString::fromUtf8(wc.text), client_);
        // A push button with the focus is the default button, so Enter presses it; elsewhere
        // "Exit" is.
        button->setAutoDefault(true);
        button->setDefault(wc.id == c::kExit);
        const int id = wc.id;
        connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
        w = button;
        break;
      }
      case Kind::List: {
        auto* list = new QComboBox(client_);
        list->setEditable(true);
        list->setInsertPolicy(QComboBox::NoInsert);
        list->setCompleter(nullptr);
        list->setMaxVisibleItems(10);
        QLineEdit* field = list->lineEdit();
        connect(field, &QLineEdit::textChanged, field, &QWidget::setToolTip);
        // A chosen entry shows from its first character, like every text the program puts there.
        connect(list, &QComboBox::activated, field, [field] { ShowFromStart(field); });
        // Only the operator's choices are notifications; selections made by the program are not.
        if (wc.id == c::kColorFormatList) {
          connect(list, &QComboBox::activated, this, &Cmorvik_zi1Dlg::OnColorFormatChange);
        } else {
          connect(list, &QComboBox::activated, this, &Cmorvik_zi1Dlg::OnColorModelChange);
        }
        list->lineEdit()->installEventFilter(this);
        // The wheel turns a list only while it has the focus.
        list->installEventFilter(this);
        w = list;
        break;
      }
      case Kind::DigitsEdit:
      case Kind::ReadOnlyDigitsEdit:
      case Kind::ReadOnlyEdit: {
        auto* edit = new QLineEdit(client_);
        edit->setReadOnly(wc.kind != Kind::DigitsEdit);
        if (edit->isReadOnly()) panel::ShowAsReadOnly(edit);
        edit->setMaxLength(32767);
        edit->installEventFilter(this);
        // The digits of a field the user types into fit it; its tooltip is free to explain it.
        if (edit->isReadOnly()) connect(edit, &QLineEdit::textChanged, edit, &QWidget::setToolTip);
        const int id = wc.id;
        connect(edit, &QLineEdit::textEdited, this, [this, id] { exchange_.NoteEdited(id); });
        w = edit;
        break;
      }
      case Kind::Edit:
        break;
    }
    if (w == nullptr) continue;
    w->setObjectName(QStringLiteral("control%1").arg(wc.id));
    w->setFocusPolicy(Qt::StrongFocus);
    place(w, wc.x, wc.y, wc.width, wc.height);
    controls_[wc.id] = w;
    tabOrder_.append(w);
    if (previous != nullptr) setTabOrder(previous, w);
    previous = w;
  }

  for (const Frame& f : kViewFrames) {
    auto* frame = new QLabel(QString::fromUtf8(f.text), client_);
    frame->setFrameShape(QFrame::Box);
    frame->setAlignment(Qt::AlignCenter);
    frame->setObjectName(QStringLiteral("control%1").arg(f.id));
    place(frame, f.x, f.y, f.width, f.height);
    controls_[f.id] = frame;
    frame->installEventFilter(this);
  }
  // The placeholder frames, two columns of six.
  constexpr int kPlaceholderY[] = {46, 92, 138, 184, 230, 276};
  for (int i = 0; i < 6; ++i) {
    const QString texts[2] = {QStringLiteral("PYRH%1").arg(i + 1),
                              QStringLiteral("ObjectH%1").arg(i + 1)};
    const int ids[2] = {1005 + i, 1011 + i};
    const int xs[2] = {225, 292};
    for (int column = 0; column < 2; ++column) {
      auto* frame = new QLabel(texts[column], client_);
      frame->setFrameShape(QFrame::Box);
      frame->setAlignment(Qt::AlignCenter);
      frame->setObjectName(QStringLiteral("control%1").arg(ids[column]));
      place(frame, xs[column], kPlaceholderY[i], 60, 45);
      controls_[ids[column]] = frame;
    }
  }

  for (const Label& l : kLabels) {
    if (l.kind == LabelKind::Group) {
      auto* group = new panel::TitledFrame(QString::fromUtf8(l.text), client_);
      place(group, l.x, l.y, l.width, l.height);
      // Group boxes lie under the controls they surround.
      group->lower();
      continue;
    }
    auto* label = new QLabel(QString::fromUtf8(l.text), client_);
    label->setTextFormat(Qt::PlainText);
    Qt::Alignment align = Qt::AlignLeft;
    if (l.kind == LabelKind::Centred) align = Qt::AlignHCenter;
    if (l.kind == LabelKind::Right) align = Qt::AlignRight;
    label->setAlignment(align | Qt::AlignTop);
    place(label, l.x, l.y, l.width, l.height);
  }

  // The notes wrap inside their block, which keeps the template's size and scrolls.
  QStringList notes;
  for (const char* line : kNotes) notes.append(QString::fromUtf8(line));
  auto* notesBlock = new panel::NotesBlock(notes, {kCentredNote}, client_);
  notesBlock->setObjectName(QStringLiteral("notes"));
  const int noteCount = int(std::size(kNotes));
  place(notesBlock, kNotesX, kNotesY, kNotesWidth, kNoteHeight * noteCount);

  // Picture 131 takes its bitmap's own size.
  auto* picture = new QLabel(client_);
  const QPixmap pixmap(QStringLiteral(":/morvik/picture131.png"));
  picture->setPixmap(pixmap);
  picture->setObjectName(QStringLiteral("picture131"));
  const QRect at = panel::DluRect(7, 291, 69, 30, units_);
  picture->setGeometry(at.x(), at.y(), pixmap.width(), pixmap.height());

  QIcon icon;
  for (int size : {48, 32, 16}) icon.addFile(QStringLiteral(":/morvik/icon%1.png").arg(size));
  setWindowIcon(icon);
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
  controller_->OnExit();
  KickLoop();
}

void Cmorvik_zi1Dlg::OnCancelButton() {
  if (!Accepting()) return;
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
  if (auto* list = qobject_cast<QComboBox*>(control(id))) list->insertItem(position, Q(text));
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
  w->setFocus(Qt::OtherFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
}

void Cmorvik_zi1Dlg::ShowWarning(const std::string& text) {
  Message(panel::MessageIcon::Warning, text);
}

}  // namespace morvik
