#include "panel/stream_menus.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace morvik::panel {

namespace {

using Command = StreamMenuCommand;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// The session command whose state a menu entry shows.
bool SessionCommandOf(Command command, SessionCommand& out) {
  switch (command) {
    case Command::OpenFile:
      out = SessionCommand::OpenFile;
      return true;
    case Command::TestPattern:
      out = SessionCommand::TestPattern;
      return true;
    case Command::Pipeline:
      out = SessionCommand::Pipeline;
      return true;
    case Command::Loop:
      out = SessionCommand::Loop;
      return true;
    case Command::CaptureFolder:
      out = SessionCommand::CaptureFolder;
      return true;
    case Command::LosslessCopies:
      out = SessionCommand::LosslessCopies;
      return true;
    case Command::Record:
      out = SessionCommand::Record;
      return true;
    case Command::Cameras:
    case Command::Recent:
      return false;
  }
  return false;
}

}  // namespace

const std::vector<StreamMenuEntry>& StreamMenuTable() {
  static const std::vector<StreamMenuEntry> table = {
      {"&Source", nullptr, Command::Cameras, "", false},
      {"&Source", "Open &File...", Command::OpenFile, "Ctrl+O", false},
      {"&Source", "Test &Pattern", Command::TestPattern, "", true},
      {"&Source", "&GStreamer Pipeline...", Command::Pipeline, "", false},
      {"&Source", nullptr, Command::Recent, "", false},
      {"&Source", "&Loop", Command::Loop, "", true},
      {"&Capture", "Capture &Folder...", Command::CaptureFolder, "", false},
      {"&Capture", "&Lossless Copies", Command::LosslessCopies, "", true},
      {"&Capture", "&Record", Command::Record, "Ctrl+R", true},
  };
  return table;
}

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

StreamMenus::StreamMenus(QMenuBar* bar, QWidget* sourceView, QWidget* dialogParent,
                         StreamController& controller, PanelPort& port, SettingsStore& store,
                         MenuHooks hooks)
    : bar_(bar),
      sourceView_(sourceView),
      dialogParent_(dialogParent),
      session_(std::make_unique<SourceSession>(controller, port, store)),
      hooks_(std::move(hooks)),
      listCameras_([] { return ListCameras(); }) {
  // The menus go before those already on the bar, so that "&View" and "&Help" come after them.
  QAction* before = bar_->actions().isEmpty() ? nullptr : bar_->actions().first();
  for (const StreamMenuEntry& entry : StreamMenuTable()) {
    QMenu*& menu = menus_[entry.menu];
    if (menu == nullptr) {
      menu = new QMenu(QString::fromUtf8(entry.menu), bar_);
      if (before != nullptr) {
        bar_->insertMenu(before, menu);
      } else {
        bar_->addMenu(menu);
      }
    }
    if (entry.text == nullptr) continue;
    auto* action = new QAction(QString::fromUtf8(entry.text), this);
    if (entry.shortcut[0] != '\0') action->setShortcut(QKeySequence(QString::fromUtf8(entry.shortcut)));
    action->setCheckable(entry.checkable);
    const Command command = entry.command;
    connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
    actions_[command] = action;
    menu->addAction(action);
  }
  QMenu* source = menus_["&Source"];
  connect(source, &QMenu::aboutToShow, this, &StreamMenus::RefreshSourceMenu);
  connect(menus_["&Capture"], &QMenu::aboutToShow, this, &StreamMenus::UpdateStates);
  // A stream that starts, stops or ends a recording by itself shows in the menus soon after.
  stateTimer_.setInterval(200);
  connect(&stateTimer_, &QTimer::timeout, this, &StreamMenus::UpdateStates);
  stateTimer_.start();
  RefreshSourceMenu();
  ShowSourceName();
}

StreamMenus::~StreamMenus() = default;

QAction* StreamMenus::action(Command command) const {
  const auto it = actions_.find(command);
  return it == actions_.end() ? nullptr : it->second;
}

QMenu* StreamMenus::menu(const std::string& title) const {
  const auto it = menus_.find(title);
  return it == menus_.end() ? nullptr : it->second;
}

void StreamMenus::SetCameraLister(std::function<std::vector<CameraEntry>()> lister) {
  listCameras_ = std::move(lister);
}

void StreamMenus::RefreshSourceMenu() {
  QMenu* source = menus_["&Source"];
  for (QAction* a : source->actions()) source->removeAction(a);
  for (QAction* a : sourceEntries_) delete a;
  sourceEntries_.clear();
  entrySources_.clear();
  const auto addSource = [&](const QString& text, const std::string& sourceText,
                             const std::string& name) {
    auto* a = new QAction(text, this);
    a->setCheckable(true);
    connect(a, &QAction::triggered, this, [this, sourceText, name] { ChooseSource(sourceText, name); });
    source->addAction(a);
    sourceEntries_.push_back(a);
    entrySources_[a] = sourceText;
  };
  for (const StreamMenuEntry& entry : StreamMenuTable()) {
    if (std::string(entry.menu) != "&Source") continue;
    if (entry.command == Command::Cameras) {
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
      sourceEntries_.push_back(source->addSeparator());
    } else if (entry.command == Command::Recent) {
      const std::vector<std::string>& recent = session_->recentSources();
      if (!recent.empty()) sourceEntries_.push_back(source->addSeparator());
      int number = 0;
      for (const std::string& text : recent) {
        addSource(SourceEntryText(DefaultSourceName(text), ++number), text, {});
      }
      sourceEntries_.push_back(source->addSeparator());
    } else if (QAction* a = action(entry.command)) {
      source->addAction(a);
    }
  }
  UpdateStates();
}

void StreamMenus::UpdateStates() {
  for (const auto& [command, a] : actions_) {
    SessionCommand sessionCommand;
    if (!SessionCommandOf(command, sessionCommand)) continue;
    const CommandState state = session_->StateOf(sessionCommand);
    a->setEnabled(state.enabled);
    if (a->isCheckable()) a->setChecked(state.checked);
  }
  for (const auto& [a, text] : entrySources_) a->setChecked(session_->InUse(text));
}

void StreamMenus::ShowSourceName() {
  if (sourceView_) sourceView_->setToolTip(Q(session_->sourceName()));
}

void StreamMenus::ChooseSource(const std::string& sourceText, const std::string& name) {
  if (hooks_.accepting && !hooks_.accepting()) return;
  session_->ChooseSource(sourceText, name);
  ShowSourceName();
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
    UpdateStates();
  });
  dialog->open();
}

void StreamMenus::OnCommand(Command command) {
  if (hooks_.accepting && !hooks_.accepting()) {
    UpdateStates();  // a check item that was not acted on shows its state again
    return;
  }
  switch (command) {
    case Command::OpenFile:
      OpenFileDialog();
      break;
    case Command::TestPattern:
      ChooseSource("pattern", {});
      break;
    case Command::Pipeline:
      OpenPipelineBox();
      break;
    case Command::Loop:
      session_->SetLoop(!session_->loop());
      break;
    case Command::CaptureFolder:
      OpenCaptureFolderDialog();
      break;
    case Command::LosslessCopies:
      session_->SetLosslessCopies(!session_->losslessCopies());
      break;
    case Command::Record:
      session_->SetRecording(!session_->recording());
      break;
    case Command::Cameras:
    case Command::Recent:
      break;
  }
  UpdateStates();
}

}  // namespace morvik::panel
