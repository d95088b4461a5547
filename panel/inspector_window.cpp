/*
 * Shows the stages of the latest pass, the numbers at one probed pixel and the level histograms,
 * and turns keys, clicks and the wheel into probe moves, zoom changes and commands. OnPass takes
 * in a new pass: the image and probe are refreshed at once, while histograms and model tiles wait
 * for timers on a running stream and are redone immediately on a paused one. The probed position
 * lives in point_, and UpdateProbe must follow its changes to bring the controller, canvas and
 * readout into line. Pausing and stepping go out through command_, and their state comes back
 * through SetCommandStates.
 */
#include "panel/inspector_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QVBoxLayout>
#include <optional>

#include "panel/inspector_canvas.h"
#include "pass/settings.h"
#include "stream/controls.h"

namespace morvik {

namespace {

// On a running stream these delays cap the costly work: about 10 histogram counts and 4 rebuilds
// of the model tiles a second, however fast the passes come.
constexpr int kHistogramIntervalMs = 100;
constexpr int kModelsIntervalMs = 250;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// Folds "no image" and "empty image" into one null result. The pointer is borrowed and lives no
// longer than the image behind the ImagePtr.
const cv::Mat* MatOf(const ImagePtr& image) {
  return image && !image->mat.empty() ? &image->mat : nullptr;
}

}  // namespace

InspectorWindow::InspectorWindow(StreamController& controller, std::function<void(int)> command,
                                 QWidget* parent)
    : QWidget(parent, Qt::Window), controller_(controller),
      command_(std::move(command)),
      counter_(controller.levelCounter()) {
  setWindowTitle(QString::fromLatin1(kInspectorTitle));
  // Closing destroys the object, so whoever holds a pointer to the window must drop it or track
  // its destruction.
  setAttribute(Qt::WA_DeleteOnClose);
  BuildLayout();
  histogramTimer_.setSingleShot(true);
  modelsTimer_.setSingleShot(true);
  connect(&histogramTimer_, &QTimer::timeout, this, &InspectorWindow::UpdateHistograms);
  connect(&modelsTimer_, &QTimer::timeout, this, &InspectorWindow::UpdateAllModels);
  countPoll_.setInterval(5);
  connect(&countPoll_, &QTimer::timeout, this, [this] {
    // The finished result is taken before busy() is asked, so the poll does not stop with counts
    // still uncollected.
    if (const std::optional<PassCounts> counts = counter_.TakeIfDone()) ShowCounts(*counts);
    if (!counter_.busy()) countPoll_.stop();
  });
  resize(1100, 720);
  // The window is not visible yet, so on a running stream these calls fill the image and probe but
  // start no count; showEvent calls OnPass again for that.
  OnPass();
  UpdateHistograms();
}

// The counter and the marker belong to the controller's side and can outlast this window: a count
// still under way is given up, and the stream stops marking a pixel nobody probes here.
InspectorWindow::~InspectorWindow() {
  counter_.Abandon();
  controller_.SetMarker(std::nullopt);
}

void InspectorWindow::BuildLayout() {
  tabs_ = new QTabBar(this);
  // A tab's index is cast to Stage below and in the number keys, so this order has to match the
  // enum's values.
  for (Stage s : {Stage::Source, Stage::Color, Stage::Edges, Stage::AllModels}) {
    const int i = tabs_->addTab(QString::fromUtf8(StageTitle(s)));
    tabs_->setTabToolTip(i, QString::fromUtf8(StageTip(s)));
  }
  tabs_->setFocusPolicy(Qt::NoFocus);
  // Connected after the tabs exist: adding the first tab already emits currentChanged, and
  // SetStage would then run before the canvas and readout are created.
  connect(tabs_, &QTabBar::currentChanged, this,
          [this](int index) { SetStage(static_cast<Stage>(index)); });

  zoomBox_ = new QComboBox(this);
  // The item's data is the level itself, with 0 standing for Fit, so levels are found with
  // findData and not by position.
  zoomBox_->addItem(QStringLiteral("Fit"), 0);
  for (int level : kZoomLevels) {
    zoomBox_->addItem(QStringLiteral("%1 px per pixel").arg(level), level);
  }
  zoomBox_->setToolTip(QStringLiteral(
      "Screen pixels per image pixel, nearest neighbour; a grid from 8 on. Ctrl+wheel zooms "
      "about the mouse, dragging pans."));
  zoomBox_->setFocusPolicy(Qt::NoFocus);
  // activated fires for the user's choice only, so the setCurrentIndex calls elsewhere do not come
  // back as level changes.
  connect(zoomBox_, &QComboBox::activated, this,
          [this](int index) { SetLevel(zoomBox_->itemData(index).toInt()); });

  pauseButton_ = new QPushButton(QStringLiteral("Pause"), this);
  pauseButton_->setCheckable(true);
  pauseButton_->setToolTip(QStringLiteral(
      "P: holds the stream on its frame; each change of the color model, \"% Difer.\" or the "
      "Sobel orders runs the pass again on it"));
  // The controls around the canvas refuse the focus so that arrows, digits and letters reach
  // keyPressEvent instead of switching tabs or pressing buttons.
  pauseButton_->setFocusPolicy(Qt::NoFocus);
  // clicked, not toggled: setChecked in SetCommandStates must not send the command again.
  connect(pauseButton_, &QPushButton::clicked, this,
          [this] { command_(control::kPauseMenu); });
  stepButton_ = new QPushButton(QStringLiteral("Step"), this);
  stepButton_->setToolTip(QStringLiteral("N: takes one new frame and stays paused"));
  stepButton_->setFocusPolicy(Qt::NoFocus);
  connect(stepButton_, &QPushButton::clicked, this, [this] { command_(control::kStepMenu); });

  logBox_ = new QCheckBox(QStringLiteral("Logarithmic histograms"), this);
  logBox_->setFocusPolicy(Qt::NoFocus);

  auto* tools = new QHBoxLayout;
  tools->addWidget(tabs_, 1);
  tools->addWidget(zoomBox_);
  tools->addWidget(pauseButton_);
  tools->addWidget(stepButton_);

  canvas_ = new ImageCanvas(this);
  canvas_->SetEmptyText(QStringLiteral("No stream: \"Open Video\" on the panel starts one"));
  connect(canvas_, &ImageCanvas::hovered, this, [this](QPoint p, QPoint tile) {
    // The canvas reports (-1, -1) outside the image, which becomes "no pixel" here. point_ hears
    // of each move even while pinned, but then the readout is left as it is.
    point_.Hover(p.x() < 0 ? std::nullopt : std::optional<cv::Point>(cv::Point(p.x(), p.y())),
                 {tile.x(), tile.y()});
    if (!point_.pinned()) UpdateProbe();
  });
  connect(canvas_, &ImageCanvas::clicked, this, [this](QPoint p, QPoint tile) {
    point_.Pin({p.x(), p.y()}, {tile.x(), tile.y()});
    UpdateProbe();
  });
  connect(canvas_, &ImageCanvas::levelChanged, this, [this](int level) {
    // Ctrl+wheel changed the zoom inside the canvas; only the box and the status line still have
    // to catch up.
    zoomBox_->setCurrentIndex(zoomBox_->findData(level));
    UpdateStatusLine();
  });

  readout_ = new QPlainTextEdit(this);
  readout_->setReadOnly(true);
  readout_->setFocusPolicy(Qt::NoFocus);
  readout_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  readout_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  readout_->setToolTip(QStringLiteral(
      "The probed pixel as the pass computed it, before the crosshair: its bytes and the "
      "numbers of the color model and the edge detector at it. Ctrl+C copies it."));

  sourceHistogram_ = new HistogramView(QStringLiteral("Source levels"), this);
  colorHistogram_ = new HistogramView(QStringLiteral("Color image levels"), this);
  // Connected before the box is checked below, since that toggle is what switches both views from
  // their linear default.
  connect(logBox_, &QCheckBox::toggled, this, [this](bool on) {
    sourceHistogram_->SetLogarithmic(on);
    colorHistogram_->SetLogarithmic(on);
  });
  // Flat areas give counts that dwarf the rest: the logarithmic bars show both.
  logBox_->setChecked(true);

  auto* side = new QWidget(this);
  auto* sideLayout = new QVBoxLayout(side);
  sideLayout->setContentsMargins(0, 0, 0, 0);
  sideLayout->addWidget(readout_, 1);
  sideLayout->addWidget(sourceHistogram_);
  sideLayout->addWidget(colorHistogram_);
  sideLayout->addWidget(logBox_);

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(canvas_);
  split->addWidget(side);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);

  statusLine_ = new QLabel(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addLayout(tools);
  layout->addWidget(split, 1);
  layout->addWidget(statusLine_);

}

void InspectorWindow::keyPressEvent(QKeyEvent* event) {
  // The inspector's own keys; every other key goes on to the window's default handling.
  const int key = event->key();
  // The mask drops the keypad modifier, so digits and arrows typed on the keypad count as plain
  // keys.
  const Qt::KeyboardModifiers mods =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  const bool plain = mods == Qt::NoModifier || mods == Qt::KeypadModifier;
  if (plain && key >= Qt::Key_1 && key <= Qt::Key_4) {
    // Key_1 to Key_4 are consecutive, so the difference is the tab index: 3 gives 2, the third
    // tab.
    SetStage(static_cast<Stage>(key - Qt::Key_1));
  } else if (plain && key == Qt::Key_P) {
    command_(control::kPauseMenu);
  } else if (plain && key == Qt::Key_N) {
    command_(control::kStepMenu);
  } else if (plain && key == Qt::Key_Left) {
    MoveProbe(-1, 0);
  } else if (plain && key == Qt::Key_Right) {
    MoveProbe(1, 0);
  } else if (plain && key == Qt::Key_Up) {
    MoveProbe(0, -1);
  } else if (plain && key == Qt::Key_Down) {
    MoveProbe(0, 1);
  } else if (plain && key == Qt::Key_Home) {
    point_.Home();
    // A move by nothing, used for its side effects: it brings the new position into sight and
    // refreshes the readout.
    MoveProbe(0, 0);
  } else if (key == Qt::Key_C && mods == Qt::ControlModifier) {
    CopyProbe();
  } else if (key == Qt::Key_C && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
    CopyImage();
  } else if (plain && key == Qt::Key_F11) {
    ToggleFullScreen();
  } else if (plain && key == Qt::Key_Escape) {
    EscapePressed();
  } else {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
}

void InspectorWindow::SetStage(Stage stage) {
  stage_ = stage;
  // Changing the tab re-enters SetStage through currentChanged. The comparison ends that: in the
  // nested call the index already matches.
  if (tabs_->currentIndex() != int(stage)) tabs_->setCurrentIndex(int(stage));
  allModelsCurrent_ = false;
  ShowStage();
  // The readout follows the stage: the tiles' models in "All models", the stream's elsewhere.
  if (stage == Stage::AllModels) {
    UpdateAllModels();
  } else {
    UpdateProbe();
  }
  UpdateStatusLine();
}

void InspectorWindow::OnPass() {
  // Cheap here: the canvas shares the pass's samples, and one pixel is explained.
  allModelsCurrent_ = false;
  ShowStage();
  // While paused, passes come from changed settings and not from a frame loop, so the slower work
  // may run right here.
  if (controller_.paused()) {
    // A rerun on the frozen frame: every setting's effect shows at once, the tiles' probe with
    // them.
    if (stage_ == Stage::AllModels) {
      UpdateAllModels();
    } else {
      UpdateProbe();
    }
    UpdateHistograms();
    return;
  }
  UpdateProbe();
  // Out of sight, the histograms and models wait until the window is seen again.
  if (!Seen()) return;
  // A timer already running is not restarted. With passes every 33 ms, the first one starts the
  // 100 ms and the following ones leave it alone; restarting it on each pass would put the
  // histograms off for as long as the stream runs.
  if (!histogramTimer_.isActive()) histogramTimer_.start(kHistogramIntervalMs);
  if (stage_ == Stage::AllModels && !modelsTimer_.isActive()) {
    modelsTimer_.start(kModelsIntervalMs);
  }
}

// Gives the canvas the image of the current stage. In "All models" these are the tiles of the last
// run, which may be older than the pass until UpdateAllModels replaces them.
void InspectorWindow::ShowStage() {
  const WorkingImages& images = controller_.state().images;
  const cv::Mat* source = MatOf(images.sourceImage);
  // Without color and edge images there is no stream to show.
  const bool stream = source != nullptr && images.colorImage && images.edgeImage;
  const cv::Size working = stream ? source->size() : cv::Size();
  point_.SetImageSize(working);
  const cv::Mat* shown = nullptr;
  if (stream) {
    switch (stage_) {
      case Stage::Source:
        shown = source;
        break;
      case Stage::Color:
        shown = MatOf(images.colorImage);
        break;
      case Stage::Edges:
        shown = MatOf(images.edgeImage);
        break;
      case Stage::AllModels:
        shown = allModels_.tiled.empty() ? nullptr : &allModels_.tiled;
        break;
    }
  }
  // The working size serves as the tile size in all stages. For a single stage it equals the
  // image, so each pixel falls in tile (0, 0); in the tiled image it separates the models.
  canvas_->SetImage(shown != nullptr ? *shown : cv::Mat(), working);
  QStringList captions;
  if (stage_ == Stage::AllModels && shown != nullptr) {
    for (int code : allModels_.codes) captions << Q(ColorModelName(code));
  }
  canvas_->SetTileCaptions(captions);
  // Tiles of an ended stream must not reappear, or be probed, when the next one starts.
  if (!stream) allModels_ = AllModelImages{};
}

// Recomputes everything that depends on the probed position. probe_ keeps the values behind the
// readout, so that CopyProbe copies what is shown and not a later pass.
void InspectorWindow::UpdateProbe() {
  const std::optional<cv::Point> at = point_.at();
  controller_.SetMarker(at);
  canvas_->SetMarker(at);
  QString text;
  if (at && stage_ == Stage::AllModels) {
    // The model of the tile pointed at, on the frame its tiles were made of.
    const std::string tile = TileTitle(allModels_, point_.tile());
    // The tile's column picks the model. An empty title means there is no such tile, and probe_ is
    // then cleared so that nothing can be copied.
    probe_ = tile.empty() ? Probe{} : ProbeModel(allModels_, point_.tile().x, *at);
    if (tile.empty()) {
      text = QStringLiteral("No tiles to read yet.");
    } else {
      for (const std::string& line :
           ProbeReadout(probe_, point_.pinned(), controller_.paused(), tile)) {
        text += Q(line) + QLatin1Char('\n');
      }
    }
  } else if (at) {
    probe_ = controller_.ProbeAt(*at);
    for (const std::string& line : ProbeReadout(probe_, point_.pinned(), controller_.paused())) {
      text += Q(line) + QLatin1Char('\n');
    }
  } else {
    probe_ = Probe{};
    text = QStringLiteral(
        "Point at a pixel to read it; click to pin it. The arrows move a pinned pixel by one, "
        "Home puts it at 0,0.");
  }
  // Setting equal text again would lose the reader's selection and scroll position on every pass.
  if (readout_->toPlainText() != text) readout_->setPlainText(text);
  UpdateStatusLine();
}

void InspectorWindow::UpdateHistograms() {
  const WorkingImages& images = controller_.state().images;
  if (controller_.paused() || !images.colorImage) {
    // No frame loop to keep pace with: the counts of this rerun, now.
    counter_.Abandon();
    countPoll_.stop();
    ShowCounts(images.colorImage ? CountPassLevels(images) : PassCounts{});
    return;
  }
  // One count at a time: a count the stream left no time for is not joined by another.
  if (!Seen() || counter_.busy()) return;
  if (counter_.Start(images)) countPoll_.start();
}

void InspectorWindow::ShowCounts(const PassCounts& counts) {
  counts_ = counts;
  ++countsShown_;
  sourceHistogram_->SetCounts(counts_.source);
  colorHistogram_->SetCounts(counts_.color);
}

bool InspectorWindow::Seen() const {
  return isVisible() && !isMinimized();
}

void InspectorWindow::UpdateAllModels() {
  // The timer may fire after the stage changed, after the window was hidden, or after SetStage
  // already built the tiles of this pass; in each case the run over all models is spared.
  if (stage_ != Stage::AllModels || allModelsCurrent_ || !Seen()) return;
  RunAllModels(controller_.state().images, controller_.lastParameters(), allModels_);
  allModelsCurrent_ = true;
  // The order matters: the new tiles go to the canvas and point_ gets its image size before the
  // probe is read from them.
  ShowStage();
  UpdateProbe();
}

void InspectorWindow::UpdateStatusLine() {
  const ZoomView& zoom = canvas_->zoom();
  QString text = zoom.level() == 0 ? QStringLiteral("Fit (%1 px per pixel)")
                                         .arg(zoom.scale(), 0, 'f', 2)
                                   : QStringLiteral("%1 px per pixel").arg(zoom.level());
  if (const auto at = point_.at()) {
    text += QStringLiteral("  \u00b7  %1 %2, %3")
                .arg(point_.pinned() ? QStringLiteral("pinned") : QStringLiteral("pixel"))
                .arg(at->x)
                .arg(at->y);
  }
  if (controller_.paused()) text += QStringLiteral("  \u00b7  paused");
  text += QStringLiteral(
      "  \u00b7  1 2 3 4 stages, P pause, N step, Ctrl+C copy the probe, F11 full screen");
  statusLine_->setText(text);
}

void InspectorWindow::SetCommandStates(bool pauseEnabled, bool paused, bool stepEnabled) {
  pauseButton_->setEnabled(pauseEnabled);
  // Sets the button to the stream's real state, because a click has already flipped a checkable
  // button whether or not the command took effect.
  pauseButton_->setChecked(paused);
  stepButton_->setEnabled(stepEnabled);
}

QString InspectorWindow::readoutText() const {
  return readout_->toPlainText();
}

void InspectorWindow::CopyProbe() {
  // Outside the image the clipboard keeps its former content.
  if (!probe_.inside) return;
  QGuiApplication::clipboard()->setText(Q(ProbeLine(probe_)));
}

void InspectorWindow::CopyImage() {
  // Copies the stage's whole image at its own resolution, without zoom, grid, captions or marker.
  const QImage image = canvas_->ImageCopy();
  if (!image.isNull()) QGuiApplication::clipboard()->setImage(image);
}

void InspectorWindow::MoveProbe(int dx, int dy) {
  point_.Move(dx, dy);
  // Keeps the probed pixel in view while it is moved with the keys. Reveal acts on the zoom behind
  // the canvas's back, so ZoomChanged has to request the repaint.
  if (const auto at = point_.at()) canvas_->zoom().Reveal(*at);
  canvas_->ZoomChanged();
  UpdateProbe();
}

void InspectorWindow::SetLevel(int level) {
  canvas_->zoom().SetLevel(level);
  // At a fixed level the probed pixel stays in sight.
  if (const auto at = point_.at()) canvas_->zoom().Reveal(*at);
  canvas_->ZoomChanged();
  // The level is read back from the zoom, so the box shows what is in force rather than what was
  // asked for.
  zoomBox_->setCurrentIndex(zoomBox_->findData(canvas_->zoom().level()));
  UpdateStatusLine();
}

void InspectorWindow::ToggleFullScreen() {
  if (isFullScreen()) {
    showNormal();
  } else {
    showFullScreen();
  }
}

// Esc works in two steps: it leaves full screen first, and otherwise closes the window, which also
// destroys it.
void InspectorWindow::EscapePressed() {
  if (isFullScreen()) {
    showNormal();
  } else {
    close();
  }
}

void InspectorWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Catches up on what OnPass left out while the window could not be seen.
  OnPass();
}

void InspectorWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Restoring a minimized window changes its state without necessarily showing it anew, so the
  // refresh is needed here as well.
  if (event->type() == QEvent::WindowStateChange && Seen()) OnPass();
}

void InspectorWindow::closeEvent(QCloseEvent* event) {
  // Keeps a pending timer from starting a count or a model run between closing and destruction.
  histogramTimer_.stop();
  modelsTimer_.stop();
  QWidget::closeEvent(event);
}

}  // namespace morvik
