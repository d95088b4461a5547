/*
 * Fills the "&Source" menu each time it opens and turns the stream's menu commands into calls on a
 * SourceSession. A source picked from an entry, a dialog or the test pattern command goes through
 * ChooseSource, which asks the panel's accepting hook, hands the source text to the session and
 * brings tooltip and menu states up to date. The dialogs do not block: they answer later through
 * signals. A 200 ms timer repeats the state update, so changes that no command caused show as
 * well.
 */
#include "panel/stream_menus.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "panel/camera_controls_window.h"
#include "source/source_text.h"
#include "stream/controls.h"

namespace morvik::panel {

namespace c = control;

namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

// An ampersand in the name is doubled so that the menu shows it instead of taking it as a shortcut
// mark; the number's own ampersand is added afterwards and stays a shortcut. Name "a&b" with
// number 2 becomes "&2 a&&b"; with 0 it is "a&&b".
QString SourceEntryText(const std::string& name, int number) {
  QString text = Q(name);
  text.replace(QLatin1Char('&'), QStringLiteral("&&"));
  if (number > 0) text = QStringLiteral("&%1 %2").arg(number).arg(text);
  return text;
}

QString SourceFileFilter() {
  return QStringLiteral(
      "Images and videos (*.avi *.mp4 *.m4v *.mkv *.mov *.webm *.mpg *.mpeg *.ts *.wmv *.ogv "
      "*.flv *.mjpg *.mjpeg *.jpg *.jpeg *.jpe *.png *.bmp *.dib *.tif *.tiff *.webp *.pbm "
      "*.pgm *.ppm *.pnm *.pxm *.sr *.ras *.exr *.hdr *.pic *.jp2);;All files (*)");
}

// The bar must already hold the "&Source" menu, since the refresh on opening is connected once,
// here. The first refresh below already calls the action and updateStates hooks, so both must work
// before the caller holds the finished object.
StreamMenus::StreamMenus(QMenuBar* bar, QWidget* sourceView, QWidget* dialogParent,
                         StreamController& controller, PanelPort& port, SettingsStore& store,
                         MenuHooks hooks)
    : bar_(bar),
      sourceView_(sourceView),
      dialogParent_(dialogParent),
      session_(std::make_unique<SourceSession>(controller, port, store)),
      hooks_(std::move(hooks)),
      listCameras_([] { return ListCameras(); }) {
  if (QMenu* source = menu("&Source")) {
    connect(source, &QMenu::aboutToShow, this, &StreamMenus::RefreshSourceMenu);
  }
  // A stream that starts, or a recording that ends by itself, shows in the menus soon after.
  stateTimer_.setInterval(200);
  connect(&stateTimer_, &QTimer::timeout, this, &StreamMenus::UpdateStates);
  stateTimer_.start();
  RefreshSourceMenu();
  ShowSourceName();
}

StreamMenus::~StreamMenus() = default;

QAction* StreamMenus::action(int command) const {
  return hooks_.action ? hooks_.action(command) : nullptr;
}

QMenu* StreamMenus::menu(const std::string& title) const {
  for (QAction* a : bar_->actions()) {
    if (a->menu() != nullptr && a->text() == Q(title)) return a->menu();
  }
  return nullptr;
}

// The new lister is first used at the next refresh, which calls it unchecked, so it must not be
// empty.
void StreamMenus::SetCameraLister(std::function<std::vector<CameraEntry>()> lister) {
  listCameras_ = std::move(lister);
}

void StreamMenus::RefreshSourceMenu() {
  QMenu* source = menu("&Source");
  if (source == nullptr) return;
  // Every action leaves the menu, but only those made here are deleted: the table's own actions
  // come from the action hook and are added again below.
  for (QAction* a : source->actions()) source->removeAction(a);
  for (QAction* a : sourceEntries_) delete a;
  sourceEntries_.clear();
  // Must be emptied along with the entries, because UpdateStates goes through these pointers at
  // each timer tick.
  entrySources_.clear();
  const auto addSource = [&](const QString& text, const std::string& sourceText,
                             const std::string& name) {
    auto* a = new QAction(text, this);
    // A click flips the check mark by itself; UpdateStates then sets it from the session, so a
    // refused choice does not stay ticked.
    a->setCheckable(true);
    connect(a, &QAction::triggered, this,
            [this, sourceText, name] { ChooseSource(sourceText, name); });
    source->addAction(a);
    sourceEntries_.push_back(a);
    entrySources_[a] = sourceText;
  };
  const auto addSeparator = [&] {
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    source->addAction(separator);
    sourceEntries_.push_back(separator);
  };
  // The table sets the order. Its two place commands stand for groups of varying length, cameras
  // and recent sources, filled in at that point; other rows give their own action, or nothing if
  // the hook returns null.
  for (const MenuEntry& entry : MenuTable()) {
    if (std::string(entry.menu) != "&Source") continue;
    if (entry.command == c::kCameraListPlace) {
      const std::vector<CameraEntry> cameras = listCameras_();
      for (const CameraEntry& camera : cameras) {
        addSource(SourceEntryText(camera.menuText), camera.sourceText, camera.menuText);
      }
      if (cameras.empty()) {
        auto* none = new QAction(QStringLiteral("No camera found"), this);
        none->setEnabled(false);
        source->addAction(none);
        sourceEntries_.push_back(none);
      }
      addSeparator();
    } else if (entry.command == c::kRecentSourcesPlace) {
      const std::vector<std::string>& recent = session_->recentSources();
      if (!recent.empty()) addSeparator();
      int number = 0;
      for (const std::string& text : recent) {
        addSource(SourceEntryText(DefaultSourceName(text), ++number), text, {});
      }
      addSeparator();
    } else if (QAction* a = action(entry.command)) {
      source->addAction(a);
    }
  }
  UpdateStates();
}

void StreamMenus::AddFacts(MenuFacts& facts) const {
  facts.recording = session_->recording();
  facts.loop = session_->loop();
  facts.losslessCopies = session_->losslessCopies();
  facts.patternInUse = session_->PatternInUse();
}

// Runs from the timer as well as after commands, so it must stay quick. The updateStates hook must
// not call it back, or the calls would never end.
void StreamMenus::UpdateStates() {
  session_->CheckRecords();
  // A chosen source that did not open gives the previous one back once its open has finished.
  ShowSourceName();
  // The table's entries get their states in the panel's one update; the source entries, made
  // here, are checked when they name the source in use.
  if (hooks_.updateStates) hooks_.updateStates();
  for (const auto& [a, text] : entrySources_) a->setChecked(session_->InUse(text));
}

void StreamMenus::ShowSourceName() {
  if (sourceView_) sourceView_->setToolTip(Q(session_->sourceName()));
}

// The accepting hook is asked now and not when a dialog opened, because the panel's state may have
// changed in between. A refused choice is dropped without a message.
void StreamMenus::ChooseSource(const std::string& sourceText, const std::string& name) {
  if (hooks_.accepting && !hooks_.accepting()) return;
  session_->ChooseSource(sourceText, name);
  ShowSourceName();
  // Not RefreshSourceMenu: that would delete the entry whose triggered signal may still be running
  // this call.
  UpdateStates();
  if (hooks_.afterCommand) hooks_.afterCommand();
}

void StreamMenus::OpenFileDialog() {
  // Not modal to the stream: the dialog answers through its signal and the frame loop goes on.
  auto* dialog = new QFileDialog(dialogParent_, QStringLiteral("Open File"), QString(),
                                 SourceFileFilter());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setObjectName(QStringLiteral("sourceFileDialog"));
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
    // The prefix gives the kind of source: "/tmp/a.avi" becomes "file:/tmp/a.avi". A cancelled
    // dialog sends no fileSelected, so the source stays as it was.
    if (!path.isEmpty()) ChooseSource("file:" + path.toStdString(), {});
  });
  dialog->open();
}

void StreamMenus::OpenPipelineBox() {
  auto* box = new QInputDialog(dialogParent_);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("pipelineBox"));
  box->setWindowTitle(QStringLiteral("GStreamer Pipeline"));
  box->setLabelText(QStringLiteral("Pipeline (ending in appsink):"));
  box->setInputMode(QInputDialog::TextInput);
  box->setTextValue(QStringLiteral("videotestsrc ! videoconvert ! appsink"));
  box->resize(480, box->sizeHint().height());
  connect(box, &QInputDialog::textValueSelected, this, [this](const QString& pipeline) {
    const QString trimmed = pipeline.trimmed();
    if (!trimmed.isEmpty()) ChooseSource("gst:" + trimmed.toStdString(), {});
  });
  box->open();
}

void StreamMenus::OpenCaptureFolderDialog() {
  const QString start = session_->captureFolder().empty() ? QDir::currentPath()
                                                          : Q(session_->captureFolder());
  auto* dialog = new QFileDialog(dialogParent_, QStringLiteral("Capture Folder"), start);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setObjectName(QStringLiteral("captureFolderDialog"));
  connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& folder) {
    if (folder.isEmpty()) return;
    session_->SetCaptureFolder(folder.toStdString());
    // OnCommand updated the states when the dialog opened, before a folder was chosen, so they are
    // updated again here.
    UpdateStates();
  });
  dialog->open();
}

void StreamMenus::OpenCameraControls() {
  if (!cameraControls_) {
    cameraControls_ = new CameraControlsWindow(dialogParent_);
  }
  const ParsedSource parsed = ParseSourceText(session_->sourceText());
  const bool camera = parsed.description && parsed.description->kind == SourceKind::Camera;
  // An index of -1 tells the window that the source in use is not a camera, as with a file or a
  // pipeline.
  cameraControls_->ShowCamera(camera ? parsed.description->cameraIndex : -1);
  cameraControls_->show();
  cameraControls_->raise();
}

// Returns false for a command that is not handled here. True means recognised, not finished: a
// dialog may still be open. The toggles invert the session's value and do not read the action's
// check mark.
bool StreamMenus::OnCommand(int command) {
  switch (command) {
    case c::kOpenFileMenu:
      OpenFileDialog();
      break;
    case c::kTestPatternMenu:
      ChooseSource("pattern", {});
      break;
    case c::kPipelineMenu:
      OpenPipelineBox();
      break;
    case c::kLoopMenu:
      session_->SetLoop(!session_->loop());
      break;
    case c::kCaptureFolderMenu:
      OpenCaptureFolderDialog();
      break;
    case c::kCameraControlsMenu:
      OpenCameraControls();
      break;
    case c::kLosslessCopiesMenu:
      session_->SetLosslessCopies(!session_->losslessCopies());
      break;
    case c::kRecordMenu:
      session_->SetRecording(!session_->recording());
      break;
    default:
      return false;
  }
  UpdateStates();
  return true;
}

}  // namespace morvik::panel
