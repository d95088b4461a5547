// The inspector window on the offscreen platform: how it opens, the probe against the images,
// pause and step, copying, the marker on the panel's views, its keys and how it ends.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <opencv2/core.hpp>

#include "panel/inspector_canvas.h"
#include "panel/inspector_window.h"
#include "panel/menu_table.h"
#include "pixel/marks.h"
#include "pixel/ops.h"
#include "stream/controls.h"
#include "tests/panel/panel_support.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

namespace c = control;
using testing::PanelFixture;

void OpenStream(PanelFixture& f) {
  QTest::mouseClick(f.button(c::kOpenVideo), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QLabel* edge = f.panel->view(c::kEdgeView);
        return edge != nullptr && !edge->pixmap().isNull();
      },
      5000));
}

InspectorWindow* OpenInspector(PanelFixture& f) {
  f.panel->menuAction(c::kInspectorMenu)->trigger();
  InspectorWindow* w = f.panel->inspector();
  if (w != nullptr) (void)QTest::qWaitForWindowActive(w, 2000);
  return w;
}

// Pauses the stream from the menu and waits until the loop has stopped taking frames.
void Pause(PanelFixture& f) {
  f.panel->menuAction(c::kPauseMenu)->trigger();
  ASSERT_TRUE(f.panel->controller().paused());
  QTest::qWait(60);
}

const WorkingImages& Images(PanelFixture& f) {
  return f.panel->controller().state().images;
}

std::vector<int> BytesAt(const cv::Mat& m, cv::Point p) {
  std::vector<int> bytes;
  for (int k = 0; k < m.channels(); ++k) bytes.push_back(m.ptr<uchar>(p.y)[p.x * m.channels() + k]);
  return bytes;
}

// Clicks the canvas where it shows a pixel of the working image, at a level where every pixel
// covers whole screen pixels.
void ClickPixel(InspectorWindow& w, cv::Point pixel) {
  if (w.canvas()->zoom().level() == 0) w.SetLevel(2);
  w.canvas()->zoom().Reveal(pixel);
  const cv::Rect2d r = w.canvas()->zoom().PixelRect(pixel);
  QTest::mouseClick(w.canvas(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(int(r.x + r.width / 2), int(r.y + r.height / 2)));
}

struct OpenCase {
  const char* name;
  std::function<void(PanelFixture&)> open;
  Stage stage;
};

void DoubleClickFrame(PanelFixture& f, int frameId) {
  QWidget* frame = f.panel->control(frameId);
  QTest::mouseDClick(frame, Qt::LeftButton, Qt::NoModifier, frame->rect().center());
}

const OpenCase kOpenCases[] = {
    {"Menu", [](PanelFixture& f) { f.panel->menuAction(c::kInspectorMenu)->trigger(); },
     Stage::Source},
    {"Shortcut", [](PanelFixture& f) { QTest::keyClick(f.panel.get(), Qt::Key_I, Qt::ControlModifier); },
     Stage::Source},
    {"DoubleClickSource", [](PanelFixture& f) { DoubleClickFrame(f, c::kSourceFrame); },
     Stage::Source},
    {"DoubleClickColor", [](PanelFixture& f) { DoubleClickFrame(f, c::kColorFrame); },
     Stage::Color},
    {"DoubleClickEdges", [](PanelFixture& f) { DoubleClickFrame(f, c::kEdgeFrame); },
     Stage::Edges},
};

class OpenTable : public ::testing::TestWithParam<OpenCase> {};

// Each way opens one non-modal, resizable window on its stage; opening again raises the same one.
TEST_P(OpenTable, OpensOneInspectorOnItsStage) {
  PanelFixture f;
  OpenStream(f);
  GetParam().open(f);
  InspectorWindow* w = f.panel->inspector();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), "Inspector - morvik_zi1");
  EXPECT_EQ(w->stage(), GetParam().stage);
  EXPECT_FALSE(w->isModal());
  EXPECT_LT(w->minimumWidth(), w->maximumWidth());
  GetParam().open(f);
  EXPECT_EQ(f.panel->inspector(), w);
  EXPECT_EQ(f.panel->findChildren<InspectorWindow*>().size(), 1);
  // The panel's views are on show at the stage the canvas shows.
  const cv::Mat* stages[3] = {&Images(f).sourceImage->mat, &Images(f).colorImage->mat,
                              &Images(f).edgeImage->mat};
  const QImage shown = w->canvas()->ImageCopy();
  const cv::Mat& expected = *stages[int(GetParam().stage)];
  EXPECT_EQ(shown.width(), expected.cols);
  EXPECT_EQ(shown.height(), expected.rows);
}

INSTANTIATE_TEST_SUITE_P(Ways, OpenTable, ::testing::ValuesIn(kOpenCases), RowName);

// "&View" comes before "&Help" and holds the inspector, pause and step; pause and step follow
// the stream's state.
TEST(InspectorMenu, ViewMenuBeforeHelpWithItsStates) {
  PanelFixture f;
  QMenuBar* bar = f.panel->findChild<QMenuBar*>();
  QStringList titles;
  for (QAction* a : bar->actions()) titles << a->text();
  const int view = int(titles.indexOf("&View")), help = int(titles.indexOf("&Help"));
  ASSERT_GE(view, 0);
  EXPECT_EQ(help, titles.size() - 1);
  EXPECT_LT(view, help);
  QMenu* menu = bar->actions()[view]->menu();
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[0]->text(), "&Inspector");
  EXPECT_EQ(menu->actions()[0]->shortcut(), QKeySequence(QStringLiteral("Ctrl+I")));
  EXPECT_EQ(menu->actions()[1]->text(), "&Pause");
  EXPECT_EQ(menu->actions()[2]->text(), "&Step");
  QAction* pause = f.panel->menuAction(c::kPauseMenu);
  QAction* step = f.panel->menuAction(c::kStepMenu);
  EXPECT_FALSE(pause->isEnabled());
  EXPECT_FALSE(step->isEnabled());
  OpenStream(f);
  EXPECT_TRUE(pause->isEnabled());
  EXPECT_FALSE(step->isEnabled());
  Pause(f);
  EXPECT_TRUE(pause->isChecked());
  EXPECT_TRUE(step->isEnabled());
  QTest::mouseClick(f.button(c::kCloseVideo), Qt::LeftButton);
  EXPECT_FALSE(f.panel->controller().paused());
  EXPECT_FALSE(pause->isEnabled());
  EXPECT_FALSE(pause->isChecked());
  EXPECT_FALSE(step->isEnabled());
}

struct StateCase {
  const char* name;
  int command;
  panel::MenuFacts facts;  // phase, paused, recording, loop, lossless copies, pattern in use
  bool enabled, checked;
};

using P = StreamPhase;
const StateCase kStateCases[] = {
    {"PauseClosed", c::kPauseMenu, {P::Closed}, false, false},
    {"PauseStarting", c::kPauseMenu, {P::Starting}, false, false},
    {"PauseRunning", c::kPauseMenu, {P::Running}, true, false},
    {"PausePaused", c::kPauseMenu, {P::Running, true}, true, true},
    {"PauseStopped", c::kPauseMenu, {P::Stopped}, false, false},
    {"StepRunning", c::kStepMenu, {P::Running}, false, false},
    {"StepPaused", c::kStepMenu, {P::Running, true}, true, false},
    {"InspectorClosed", c::kInspectorMenu, {P::Closed}, true, false},
    {"AboutRunning", c::kAboutMenu, {P::Running}, true, false},
    {"RecordClosed", c::kRecordMenu, {P::Closed}, false, false},
    {"RecordStarting", c::kRecordMenu, {P::Starting}, false, false},
    {"RecordRunning", c::kRecordMenu, {P::Running}, true, false},
    {"RecordRecording", c::kRecordMenu, {P::Running, false, true}, true, true},
    {"RecordStoppedWhileRecording", c::kRecordMenu, {P::Stopped, false, true}, true, true},
    {"LoopOff", c::kLoopMenu, {P::Closed}, true, false},
    {"LoopOnWhileRunning", c::kLoopMenu, {P::Running, false, false, true}, true, true},
    {"LosslessCopiesOn", c::kLosslessCopiesMenu, {P::Closed, false, false, false, true}, true,
     true},
    {"PatternInUse", c::kTestPatternMenu, {P::Running, false, false, false, false, true}, true,
     true},
    {"OpenFileWhileRunning", c::kOpenFileMenu, {P::Running}, true, false},
    {"CaptureFolderWhileRecording", c::kCaptureFolderMenu, {P::Running, false, true}, true,
     false},
};

class StateTable : public ::testing::TestWithParam<StateCase> {};

TEST_P(StateTable, DerivedFromTheStream) {
  const StateCase& s = GetParam();
  const panel::CommandState state = panel::MenuCommandState(s.command, s.facts);
  EXPECT_EQ(state.enabled, s.enabled);
  EXPECT_EQ(state.checked, s.checked);
}

INSTANTIATE_TEST_SUITE_P(Commands, StateTable, ::testing::ValuesIn(kStateCases), RowName);

// A pinned pixel's readout gives the bytes the images hold, before the crosshair where it
// covers them, and names the pixel.
TEST(InspectorProbe, PinnedPixelsReadTheImages) {
  PanelFixture f;
  OpenStream(f);
  InspectorWindow* w = OpenInspector(f);
  ASSERT_NE(w, nullptr);
  Pause(f);
  const cv::Rect crosshair = CrosshairBounds(Images(f).sourceImage->mat.size());
  cv::RNG rng(17);
  std::vector<cv::Point> pixels = {{0, 0}, {639, 479}, crosshair.tl() + cv::Point(3, 3)};
  for (int i = 0; i < 12; ++i) pixels.push_back({rng.uniform(0, 640), rng.uniform(0, 480)});
  for (cv::Point p : pixels) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    ClickPixel(*w, p);
    ASSERT_TRUE(w->probePoint().pinned());
    ASSERT_EQ(w->probePoint().at(), p);
    const Probe& probe = w->probe();
    ASSERT_TRUE(probe.inside);
    EXPECT_EQ(probe.edgeBytes, BytesAt(Images(f).edgeImage->mat, p));
    if (!crosshair.contains(p)) {
      EXPECT_EQ(probe.sourceBytes, BytesAt(Images(f).sourceImage->mat, p));
      EXPECT_EQ(probe.colorBytes, BytesAt(Images(f).colorImage->mat, p));
    }
    EXPECT_EQ(probe.color.bytes, probe.colorBytes);
    EXPECT_TRUE(w->readoutText().contains(
        QStringLiteral("x %1, y %2").arg(p.x).arg(p.y)));
  }
}

// Paused, every change of the model and of "% Difer." reruns the pass on the frozen frame; a
// step takes a new frame and stays paused.
TEST(InspectorPause, SettingsRerunTheFrozenFrameAndStepTakesANewOne) {
  PanelFixture f;
  OpenStream(f);
  InspectorWindow* w = OpenInspector(f);
  ASSERT_NE(w, nullptr);
  QTest::keyClick(w, Qt::Key_P);
  ASSERT_TRUE(f.panel->controller().paused());
  QTest::qWait(60);
  const cv::Mat frozen = Images(f).sourceImage->mat.clone();
  const std::string rate = f.edit(c::kMeasuredFps)->text().toStdString();
  QComboBox* models = f.list(c::kColorModelList);
  for (int position : {1, 2, 0}) {
    SCOPED_TRACE(position);
    models->setCurrentIndex(position);
    emit models->activated(position);
    const int code = f.panel->settings().colorModelCodes[size_t(position)];
    EXPECT_EQ(f.panel->controller().lastParameters().colorModelCode, code);
    EXPECT_EQ(cv::norm(Images(f).sourceImage->mat, frozen, cv::NORM_INF), 0);
    // The color image is the model's of the frozen frame, before the crosshair.
    cv::Mat source, color;
    ImagesBeforeCrosshair(Images(f), source, color);
    ImagePtr sourceBefore = WrapImage(source);
    ImagePtr expected = CreateImage(frozen.size(), CV_8U, Images(f).colorImage->channels());
    ConvertColorModel(sourceBefore.get(), expected.get(), code);
    EXPECT_EQ(cv::norm(expected->mat, color, cv::NORM_INF), 0);
    // The histograms follow at once.
    LevelCounts counts;
    CountLevels(color, counts);
    EXPECT_EQ(w->counts().color.counts, counts.counts);
  }
  // "% Difer." left with a new value, on the panel.
  QApplication::setActiveWindow(f.panel.get());
  ASSERT_EQ(QApplication::activeWindow(), f.panel.get());
  f.edit(c::kDifferencePercent)->setFocus();
  f.edit(c::kDifferencePercent)->setText(QStringLiteral("70"));
  f.panel->control(c::kColorModelList)->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return f.panel->controller().lastParameters().differencePercent == 70; }, 2000));
  EXPECT_EQ(cv::norm(Images(f).sourceImage->mat, frozen, cv::NORM_INF), 0);
  EXPECT_EQ(f.edit(c::kMeasuredFps)->text().toStdString(), rate);

  QTest::keyClick(w, Qt::Key_N);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return cv::norm(Images(f).sourceImage->mat, frozen, cv::NORM_INF) > 0; }, 3000));
  EXPECT_TRUE(f.panel->controller().paused());
  const cv::Mat stepped = Images(f).sourceImage->mat.clone();
  QTest::qWait(100);
  EXPECT_EQ(cv::norm(Images(f).sourceImage->mat, stepped, cv::NORM_INF), 0);
  // P again lets the stream run on.
  QTest::keyClick(w, Qt::Key_P);
  EXPECT_FALSE(f.panel->controller().paused());
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return cv::norm(Images(f).sourceImage->mat, stepped, cv::NORM_INF) > 0; }, 3000));
}

// The Sobel orders rerun a frozen gray stream too.
// The histograms follow the running stream while the inspector can be seen; minimized, it counts
// nothing until it is shown again.
TEST(InspectorHistograms, FollowTheStreamWhileSeen) {
  PanelFixture f;
  OpenStream(f);
  InspectorWindow* w = OpenInspector(f);
  ASSERT_NE(w, nullptr);
  // Counted at the lowest priority: a loaded machine may leave them little time.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->countsShown() >= 2; }, 30000));
  w->showMinimized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w->counting(); }, 30000));
  const int held = w->countsShown();
  // Several passes and histogram intervals go by.
  QTest::qWait(600);
  EXPECT_FALSE(w->counting());
  EXPECT_EQ(w->countsShown(), held);
  w->showNormal();
  EXPECT_TRUE(QTest::qWaitFor([&] { return w->countsShown() > held; }, 30000));
}

TEST(InspectorPause, SobelOrdersRerunAGrayStream) {
  PanelFixture f;
  QComboBox* formats = f.list(c::kColorFormatList);
  const int gray = formats->findText(QString::fromLatin1(kFormatGray));
  ASSERT_GE(gray, 0);
  formats->setCurrentIndex(gray);
  emit formats->activated(gray);
  OpenStream(f);
  ASSERT_EQ(Images(f).colorImage->channels(), 1);
  Pause(f);
  const cv::Mat frozen = Images(f).sourceImage->mat.clone();
  const cv::Mat before = Images(f).edgeImage->mat.clone();
  f.edit(c::kSobelY)->setEnabled(true);
  f.edit(c::kSobelY)->setFocus();
  f.edit(c::kSobelY)->setText(QStringLiteral("1"));
  f.panel->control(c::kColorModelList)->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return f.panel->controller().lastParameters().sobelY == 1; }, 2000));
  EXPECT_EQ(cv::norm(Images(f).sourceImage->mat, frozen, cv::NORM_INF), 0);
  ImagePtr expected = CreateImage(frozen.size(), CV_8U, 1);
  DetectEdgesSobel(Images(f).colorImage.get(), expected.get(), 1, 1, 3);
  // The color image carries the crosshair; the edges were made before it was drawn.
  cv::Mat source, color;
  ImagesBeforeCrosshair(Images(f), source, color);
  ImagePtr colorBefore = WrapImage(color);
  DetectEdgesSobel(colorBefore.get(), expected.get(), 1, 1, 3);
  EXPECT_EQ(cv::norm(expected->mat, Images(f).edgeImage->mat, cv::NORM_INF), 0);
  EXPECT_GT(cv::norm(before, Images(f).edgeImage->mat, cv::NORM_INF), 0);
}

// Ctrl+C copies x, y and the three images' bytes as tab-separated fields; Ctrl+Shift+C the
// shown stage as an image.
TEST(InspectorCopy, ProbeLineAndStageImage) {
  PanelFixture f;
  OpenStream(f);
  InspectorWindow* w = OpenInspector(f);
  ASSERT_NE(w, nullptr);
  Pause(f);
  const cv::Point p(100, 50);
  ClickPixel(*w, p);
  QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier);
  const auto join = [](const std::vector<int>& bytes) {
    QStringList parts;
    for (int b : bytes) parts << QString::number(b);
    return parts.join(',');
  };
  const QString expected = QStringLiteral("100\t50\t%1\t%2\t%3")
                               .arg(join(BytesAt(Images(f).sourceImage->mat, p)),
                                    join(BytesAt(Images(f).colorImage->mat, p)),
                                    join(BytesAt(Images(f).edgeImage->mat, p)));
  EXPECT_EQ(QApplication::clipboard()->text(), expected);
  QTest::keyClick(w, Qt::Key_3);
  QTest::keyClick(w, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  const QImage image = QApplication::clipboard()->image();
  ASSERT_EQ(image.size(), QSize(640, 480));
  const cv::Mat& edges = Images(f).edgeImage->mat;
  EXPECT_EQ(qGray(image.pixel(p.x, p.y)), edges.at<uchar>(p.y, p.x * edges.channels()));
}

// The marker shows on the panel's views around the probed pixel, never in the working images.
TEST(InspectorMarker, OnThePanelViewsOnly) {
  PanelFixture f;
  OpenStream(f);
  InspectorWindow* w = OpenInspector(f);
  ASSERT_NE(w, nullptr);
  Pause(f);
  const cv::Point p(320, 100);
  const cv::Mat before = Images(f).colorImage->mat.clone();
  ClickPixel(*w, p);
  // The marker reaches the views with the next display: a rerun shows them again.
  QComboBox* models = f.list(c::kColorModelList);
  emit models->activated(models->currentIndex());
  EXPECT_EQ(cv::norm(Images(f).colorImage->mat, before, cv::NORM_INF), 0);
  const cv::Size display = f.panel->controller().displaySize();
  const QImage view = f.panel->view(c::kSourceView)->pixmap().toImage();
  const int x = p.x * display.width / 640, y = p.y * display.height / 480;
  // The light ring lies one display pixel outside the marked cell.
  bool found = false;
  for (int dy = -3; dy <= 3 && !found; ++dy) {
    for (int dx = -3; dx <= 3 && !found; ++dx) {
      found = view.pixelColor(x + dx, y + dy) == QColor(255, 255, 0);
    }
  }
  EXPECT_TRUE(found);
  w->close();
  QApplication::processEvents();
  EXPECT_EQ(f.panel->inspector(), nullptr);
  emit models->activated(models->currentIndex());
  const QImage plain = f.panel->view(c::kSourceView)->pixmap().toImage();
  for (int dy = -3; dy <= 3; ++dy) {
    for (int dx = -3; dx <= 3; ++dx) EXPECT_NE(plain.pixelColor(x + dx, y + dy), QColor(255, 255, 0));
  }
}

// 1, 2, 3, 4 choose the stage, the arrows and Home move the pinned pixel, F11 and Esc.
TEST(InspectorKeys, StagesProbeAndFullScreen) {
  PanelFixture f;
  OpenStream(f);
  InspectorWindow* w = OpenInspector(f);
  ASSERT_NE(w, nullptr);
  const std::pair<Qt::Key, Stage> stages[] = {
      {Qt::Key_2, Stage::Color}, {Qt::Key_3, Stage::Edges}, {Qt::Key_4, Stage::AllModels},
      {Qt::Key_1, Stage::Source}};
  for (const auto& [key, stage] : stages) {
    QTest::keyClick(w, key);
    EXPECT_EQ(w->stage(), stage);
  }
  QTest::keyClick(w, Qt::Key_Home);
  EXPECT_EQ(w->probePoint().at(), cv::Point(0, 0));
  const std::pair<Qt::Key, cv::Point> moves[] = {{Qt::Key_Right, {1, 0}}, {Qt::Key_Down, {1, 1}},
                                                 {Qt::Key_Left, {0, 1}}, {Qt::Key_Left, {0, 1}},
                                                 {Qt::Key_Up, {0, 0}},   {Qt::Key_Up, {0, 0}}};
  for (const auto& [key, at] : moves) {
    QTest::keyClick(w, key);
    EXPECT_EQ(w->probePoint().at(), at);
  }
  QTest::keyClick(w, Qt::Key_F11);
  EXPECT_TRUE(w->isFullScreen());
  QTest::keyClick(w, Qt::Key_Escape);
  EXPECT_FALSE(w->isFullScreen());
  EXPECT_TRUE(w->isVisible());
  QTest::keyClick(w, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_EQ(f.panel->inspector(), nullptr);
  EXPECT_TRUE(f.panel->isVisible());
}

// Zoom from the window: fixed levels keep pixels square and show the grid from 8 on.
TEST(InspectorZoom, LevelsAndTheAllModelsTab) {
  PanelFixture f;
  OpenStream(f);
  InspectorWindow* w = OpenInspector(f);
  ASSERT_NE(w, nullptr);
  w->SetLevel(8);
  EXPECT_EQ(w->canvas()->zoom().level(), 8);
  EXPECT_TRUE(w->canvas()->zoom().grid());
  // Ctrl+wheel over the canvas goes one level up.
  QWheelEvent wheel(QPointF(50, 50), w->canvas()->mapToGlobal(QPointF(50, 50)), QPoint(),
                    QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w->canvas(), &wheel);
  EXPECT_EQ(w->canvas()->zoom().level(), 16);
  w->SetStage(Stage::AllModels);
  ASSERT_FALSE(w->allModels().tiled.empty());
  EXPECT_EQ(w->allModels().tiled.size(), cv::Size(3 * 640, 2 * 480));
  EXPECT_EQ(w->canvas()->ImageCopy().size(), QSize(3 * 640, 2 * 480));
}

// Moves the mouse onto a pixel of a tile of the shown stage, at a level where every pixel covers
// whole screen pixels.
void HoverTilePixel(InspectorWindow& w, cv::Point tile, cv::Point pixel) {
  if (w.canvas()->zoom().level() == 0) w.SetLevel(2);
  // The tiles of "All models" are working images side by side, three wide and two high.
  const cv::Size size(w.allModels().tiled.cols / 3, w.allModels().tiled.rows / 2);
  const cv::Point shown(tile.x * size.width + pixel.x, tile.y * size.height + pixel.y);
  w.canvas()->zoom().Reveal(shown);
  w.canvas()->ZoomChanged();
  const cv::Rect2d r = w.canvas()->zoom().PixelRect(shown);
  const QPointF at(int(r.x + r.width / 2), int(r.y + r.height / 2));
  QMouseEvent move(QEvent::MouseMove, at, w.canvas()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(w.canvas(), &move);
}

QString Joined(const std::vector<int>& bytes) {
  QStringList parts;
  for (int b : bytes) parts << QString::number(b);
  return parts.join(',');
}

struct TileReadoutCase {
  const char* name;
  const char* format;
};

const TileReadoutCase kTileReadoutCases[] = {
    {"Color", kFormatRgb},
    {"ColorGrayEdges", kFormat3to1},
    {"Gray", kFormatGray},
};

class TileReadoutTable : public ::testing::TestWithParam<TileReadoutCase> {};

// In "All models" the readout explains the pixel under the mouse in the model of the tile it is
// over, on the frozen frame and on the next one a step takes, while the stream runs another
// model; the other stages read the stream's own model.
TEST_P(TileReadoutTable, ReadsTheModelOfTheTileUnderTheMouse) {
  PanelFixture f;
  QComboBox* formats = f.list(c::kColorFormatList);
  const int format = formats->findText(QString::fromLatin1(GetParam().format));
  ASSERT_GE(format, 0);
  formats->setCurrentIndex(format);
  emit formats->activated(format);
  OpenStream(f);
  InspectorWindow* w = OpenInspector(f);
  ASSERT_NE(w, nullptr);
  Pause(f);
  QComboBox* models = f.list(c::kColorModelList);
  const int streamModel = models->findText(QStringLiteral("Min. of RGB Level"));
  ASSERT_GE(streamModel, 0);
  models->setCurrentIndex(streamModel);
  emit models->activated(streamModel);
  w->SetStage(Stage::AllModels);
  ASSERT_FALSE(w->allModels().tiled.empty());

  const QString names[3] = {QStringLiteral("Relative RGB Levels"),
                            QStringLiteral("Max. of RGB Level"),
                            QStringLiteral("Min. of RGB Level")};
  const int codes[3] = {kRelativeRgbLevels, kMaxOfRgbLevel, kMinOfRgbLevel};
  const cv::Rect crosshair = CrosshairBounds(Images(f).sourceImage->mat.size());
  const cv::Point crosshairCentre(crosshair.x + crosshair.width / 2,
                                  crosshair.y + crosshair.height / 2);
  // Reads every tile at `pixels` and checks the readout against the pass's own images.
  const auto readTiles = [&](const std::vector<cv::Point>& pixels) {
    cv::Mat source, color;
    ImagesBeforeCrosshair(Images(f), source, color);
    ImagePtr sourceBefore = WrapImage(source);
    for (int column = 0; column < 3; ++column) {
      ImagePtr expected = CreateImage(source.size(), CV_8U, Images(f).colorImage->channels());
      ConvertColorModel(sourceBefore.get(), expected.get(), codes[column]);
      for (int row = 0; row < 2; ++row) {
        for (cv::Point p : pixels) {
          SCOPED_TRACE(names[column].toStdString() + " row " + std::to_string(row) + " at " +
                       std::to_string(p.x) + "," + std::to_string(p.y));
          HoverTilePixel(*w, {column, row}, p);
          ASSERT_EQ(w->probePoint().at(), p);
          ASSERT_EQ(w->probePoint().tile(), cv::Point(column, row));
          const QString text = w->readoutText();
          const QString where = row == 0 ? QStringLiteral("the %1 tile").arg(names[column])
                                         : QStringLiteral("the edge map of %1").arg(names[column]);
          EXPECT_TRUE(text.startsWith(QStringLiteral("pixel under the mouse in %1 (paused)\n")
                                          .arg(where)))
              << text.toStdString();
          EXPECT_TRUE(text.contains(QLatin1Char('\n') + names[column] + QStringLiteral(": ")));
          // The same source pixel, the tile's model's bytes, the edge map's byte below it.
          EXPECT_TRUE(text.contains(
              QStringLiteral("source bytes (B,G,R): %1\n").arg(Joined(BytesAt(source, p)))));
          EXPECT_TRUE(text.contains(
              QStringLiteral("color bytes: %1\n").arg(Joined(BytesAt(expected->mat, p)))));
          const std::vector<int> edge = BytesAt(w->allModels().edges[column]->mat, p);
          EXPECT_TRUE(text.contains(QStringLiteral("edge bytes: %1\n").arg(Joined(edge))));
          EXPECT_EQ(w->probe().edge.bytes, edge);
          EXPECT_FALSE(text.contains(QStringLiteral("under the crosshair")));
        }
      }
    }
  };
  readTiles({{100, 50}, crosshairCentre});

  // A step takes a new frame and stays paused: the tiles and their readout follow it.
  const cv::Mat frozen = Images(f).sourceImage->mat.clone();
  QTest::keyClick(w, Qt::Key_N);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return cv::norm(Images(f).sourceImage->mat, frozen, cv::NORM_INF) > 0; }, 3000));
  ASSERT_TRUE(f.panel->controller().paused());
  readTiles({{37, 211}});

  // The color stage reads the stream's own model, as before.
  QTest::keyClick(w, Qt::Key_2);
  HoverTilePixel(*w, {0, 0}, {37, 211});
  const QString text = w->readoutText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("pixel under the mouse (paused)\n")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\nMin. of RGB Level: ")));
  EXPECT_FALSE(text.contains(QStringLiteral("Relative RGB Levels")));
}

INSTANTIATE_TEST_SUITE_P(Formats, TileReadoutTable, ::testing::ValuesIn(kTileReadoutCases),
                         RowName);

struct EndingCase {
  const char* name;
  std::function<void(PanelFixture&, InspectorWindow*)> end;
  bool panelEnds;
};

const EndingCase kEndingCases[] = {
    {"CloseInspectorThenStream",
     [](PanelFixture& f, InspectorWindow* w) {
       w->close();
       QTest::mouseClick(f.button(c::kCloseVideo), Qt::LeftButton);
     },
     false},
    {"CloseStreamThenInspector",
     [](PanelFixture& f, InspectorWindow* w) {
       QTest::mouseClick(f.button(c::kCloseVideo), Qt::LeftButton);
       QApplication::processEvents();
       EXPECT_FALSE(w->probe().inside);
       w->close();
     },
     false},
    {"ExitWithInspectorOpen",
     [](PanelFixture& f, InspectorWindow*) { QTest::mouseClick(f.button(c::kExit), Qt::LeftButton); },
     true},
    {"CancelWhilePaused",
     [](PanelFixture& f, InspectorWindow* w) {
       QTest::keyClick(w, Qt::Key_P);
       f.panel->OnCommand(c::kCancel);
     },
     true},
};

class EndingTable : public ::testing::TestWithParam<EndingCase> {};

// In any order, nothing of the inspector is left behind and the panel ends when asked.
TEST_P(EndingTable, LeavesNoWindowBehind) {
  PanelFixture f;
  OpenStream(f);
  InspectorWindow* w = OpenInspector(f);
  ASSERT_NE(w, nullptr);
  ClickPixel(*w, {10, 10});
  GetParam().end(f, w);
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(f.panel->inspector(), nullptr);
  EXPECT_TRUE(f.panel->findChildren<InspectorWindow*>().isEmpty());
  EXPECT_EQ(f.ended(), GetParam().panelEnds);
  EXPECT_EQ(f.panel->controller().phase(), StreamPhase::Closed);
}

INSTANTIATE_TEST_SUITE_P(Orders, EndingTable, ::testing::ValuesIn(kEndingCases), RowName);

}  // namespace
}  // namespace morvik
