/*
 * Drives the real panel through Qt input on generated pattern sources and checks what its views,
 * fields, messages, focus and files hold afterwards. The table rows pair an action with a check,
 * and one test body runs both on a fresh PanelFixture. The helpers wait through QTest::qWait and
 * qWaitFor, which keep the event loop running. Rows that open a stream do so first, and those that
 * change a setting then wait for another pass before comparing images. Conversion and edge results
 * are judged by recomputing them from the images the panel holds.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>

#include "pixel/ops.h"
#include "record/capture_record.h"
#include "stream/controls.h"
#include "tests/panel/panel_support.h"
#include "tests/support/decimal_comma.h"
#include "tests/support/row_name.h"
#include "tests/support/scratch_folder.h"

namespace morvik {
namespace {

namespace c = control;
using testing::PanelFixture;

const char* const kViews[] = {c::kSourceView, c::kColorView, c::kEdgeView};

// An area is null while the stream is closed and its pixmap is null until a picture is set, so
// both are tested, the pointer first.
bool AllViewsShowImages(const Cmorvik_zi1Dlg& panel) {
  for (const char* name : kViews) {
    QLabel* area = panel.view(name);
    if (area == nullptr || area->pixmap().isNull()) return false;
  }
  return true;
}

// A copy of the current source image, or an empty matrix.
cv::Mat SourceNow(Cmorvik_zi1Dlg& panel) {
  // Copying a cv::Mat shares its samples. Without the clone, a pass that writes into the same
  // buffer would change the remembered image too, and comparisons over time would find no
  // difference.
  const Image* source = panel.controller().state().images.sourceImage.get();
  return source != nullptr ? source->mat.clone() : cv::Mat();
}

// Waits until a frame step after this moment has run (the moving pattern changes the source).
bool WaitForNextPass(Cmorvik_zi1Dlg& panel) {
  const cv::Mat before = SourceNow(panel);
  // Returns as soon as the condition holds and gives up with false after 5 seconds. Only a change
  // in the samples counts, so the caller needs a source whose picture moves.
  return QTest::qWaitFor(
      [&] {
        const cv::Mat now = SourceNow(panel);
        // With no earlier image, the first one to appear is enough. Otherwise the largest
        // difference of a single sample must be above 0, so one changed byte will do.
        return !now.empty() && (before.empty() || cv::norm(now, before, cv::NORM_INF) > 0);
      },
      5000);
}

// True when two images agree outside the box around the crosshair (which the pass draws after
// the conversion and the edges, so a recomputation from the drawn images differs there only).
bool SameAwayFromCrosshair(const cv::Mat& a, const cv::Mat& b) {
  // cv::absdiff throws on unequal sizes or types, so these are settled first and count as a
  // mismatch.
  if (a.size() != b.size() || a.type() != b.type()) return false;
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  const int w = a.cols, h = a.rows;
  // The box is a fifth of the image each way around the center: at 640 by 480 it starts at (256,
  // 192) and measures 128 by 96. The sub-matrix is a view, so setTo clears those samples in diff
  // itself.
  diff(cv::Rect(w / 2 - w / 10, h / 2 - h / 10, w / 5, h / 5)).setTo(cv::Scalar::all(0));
  // countNonZero takes one channel only; reshape(1) lays the channels side by side without
  // copying, so a difference in a single channel is still found.
  return cv::countNonZero(diff.reshape(1)) == 0;
}

// The color image the pass made from its source with this model.
cv::Mat ColorFromSource(Cmorvik_zi1Dlg& panel, int code) {
  const WorkingImages& images = panel.controller().state().images;
  // Same size and channel count as the pass's own image, since SameAwayFromCrosshair rejects a
  // different type outright.
  ImagePtr color = CreateImage(images.colorImage->mat.size(), CV_8U, images.colorImage->channels());
  ConvertColorModel(images.sourceImage.get(), color.get(), code);
  return color->mat.clone();
}

// The click is delivered before this returns, so a message the click brings up has already passed
// through the fixture's sink when the caller goes on.
void ClickButton(PanelFixture& f, int id) {
  QTest::mouseClick(f.button(id), Qt::LeftButton);
}

// A run of the stream on a source: what is done to the panel, then what must hold.
struct RunCase {
  const char* name;
  const char* source;
  // Runs before check on the same fixture. A failed ASSERT inside it leaves only this function,
  // and the test body still goes on to check.
  std::function<void(PanelFixture&)> act;
  std::function<void(PanelFixture&)> check;
};

class StreamRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(StreamRunTest, Runs) {
  // Snapshots go to a folder of the test's own, named in the panel's "snapshots" property.
  const testing::ScratchFolder snapshots(testing::CurrentTestName());
  // Declared after the folder, so it is destroyed first and the panel is gone before the folder
  // object is.
  PanelFixture f(GetParam().source);
  // The controller call below sets where the files go. The property carries the same path to the
  // checks, which are given nothing but the fixture.
  f.panel->setProperty("snapshots", QString::fromStdString(snapshots.path().string()));
  f.panel->controller().SetSnapshotFolder(snapshots.path());
  GetParam().act(f);
  GetParam().check(f);
}

// Returns void because ASSERT_TRUE needs that, and has the signature of an act, so a row can name
// it directly.
void OpenAndWait(PanelFixture& f) {
  ClickButton(f, c::kOpenVideo);
  ASSERT_TRUE(QTest::qWaitFor([&] { return AllViewsShowImages(*f.panel); }, 5000));
}

constexpr std::int64_t kSnapshotTime = 1262304000;  // 2010-01-01

INSTANTIATE_TEST_SUITE_P(
    Rows, StreamRunTest,
    ::testing::Values(
        RunCase{"OpenFillsTheThreeViewsAtTheDisplaySize", "pattern:fast", OpenAndWait,
                [](PanelFixture& f) {
                  // Worked out from the source frame's width alone, then expected of all three
                  // views.
                  const cv::Size display = DisplaySize(f.frame(c::kSourceFrame)->width(), 640, 480);
                  for (const char* name : kViews) {
                    QLabel* area = f.panel->view(name);
                    EXPECT_EQ(area->size(), QSize(display.width, display.height)) << name;
                    // Label and pixmap must agree, so the picture is scaled to the view rather
                    // than cropped or padded by it.
                    EXPECT_EQ(area->pixmap().size(), area->size()) << name;
                  }
                  EXPECT_EQ(f.panel->view(c::kSourceView)->parentWidget(),
                            f.panel->control(c::kSourceFrame));
                  EXPECT_EQ(f.panel->view(c::kColorView)->parentWidget(),
                            f.panel->control(c::kColorFrame));
                  EXPECT_EQ(f.panel->view(c::kEdgeView)->parentWidget(),
                            f.panel->control(c::kEdgeFrame));
                  EXPECT_EQ(f.edit(c::kStatus)->text(), "RGB 8U");
                  EXPECT_FALSE(f.edit(c::kMeasuredFps)->text().isEmpty());
                  // These fields are locked while the stream runs; the ones in the next loop stay
                  // usable, among them the color model and the difference percentage, which later
                  // rows change during a run.
                  for (int id :
                       {c::kCameraHeight, c::kCameraWidth, c::kFramesPerSecond, c::kImageHeight,
                        c::kImageWidth, c::kColorFormatList, c::kSobelX, c::kSobelY}) {
                    EXPECT_FALSE(f.panel->control(id)->isEnabled()) << id;
                  }
                  for (int id : {c::kOpenVideo, c::kCapture, c::kCloseVideo, c::kExit,
                                 c::kColorModelList, c::kDifferencePercent}) {
                    EXPECT_TRUE(f.panel->control(id)->isEnabled()) << id;
                  }
                  EXPECT_TRUE(f.sink.shown.empty());
                }},
        RunCase{"ModelChangeTakesEffectAtTheNextPass", "pattern:fast",
                [](PanelFixture& f) {
                  OpenAndWait(f);
                  QComboBox* models = f.list(c::kColorModelList);
                  models->setCurrentIndex(2);
                  // setCurrentIndex does not emit activated, which Qt keeps for a choice by the
                  // user, so the signal is sent by hand.
                  emit models->activated(2);
                  // Until another pass has run, the color image is still the one made with the
                  // previous model.
                  ASSERT_TRUE(WaitForNextPass(*f.panel));
                },
                [](PanelFixture& f) {
                  EXPECT_EQ(f.panel->settings().colorModelText, "Min. of RGB Level");
                  const Image& color = *f.panel->controller().state().images.colorImage;
                  EXPECT_TRUE(
                      SameAwayFromCrosshair(ColorFromSource(*f.panel, kMinOfRgbLevel), color.mat));
                  // The counterpart: another model must give a different image, or the match above
                  // would prove nothing.
                  EXPECT_FALSE(SameAwayFromCrosshair(ColorFromSource(*f.panel, kRelativeRgbLevels),
                                                     color.mat));
                }},
        RunCase{"DetectorValueTakesEffectWhenItsFieldIsLeft", "pattern:fast",
                [](PanelFixture& f) {
                  OpenAndWait(f);
                  // The field needs the focus first so that it can lose it below. setText alone
                  // does not emit editingFinished.
                  f.edit(c::kDifferencePercent)->setFocus();
                  f.edit(c::kDifferencePercent)->setText(QStringLiteral("60"));
                  f.panel->control(c::kColorModelList)->setFocus(Qt::TabFocusReason);
                  ASSERT_TRUE(QTest::qWaitFor(
                      [&] { return f.panel->settings().differencePercent == 60; }, 2000));
                  // The setting holding 60 does not yet mean that the edge image was made with it,
                  // so one more pass is awaited.
                  ASSERT_TRUE(WaitForNextPass(*f.panel));
                },
                [](PanelFixture& f) {
                  const WorkingImages& images = f.panel->controller().state().images;
                  const cv::Mat color = ColorFromSource(*f.panel, kRelativeRgbLevels);
                  ImagePtr colorImage = WrapImage(color);
                  auto edgesWith = [&](int percent) {
                    // Samples the detector leaves alone keep what the pass's image holds.
                    ImagePtr edges = WrapImage(images.edgeImage->mat.clone());
                    DetectEdgesDifference(colorImage.get(), edges.get(), percent);
                    return edges->mat.clone();
                  };
                  EXPECT_TRUE(SameAwayFromCrosshair(edgesWith(60), images.edgeImage->mat));
                  // With 4 instead of 60 the edges must differ, which shows that the comparison
                  // notices the percentage.
                  EXPECT_FALSE(SameAwayFromCrosshair(edgesWith(4), images.edgeImage->mat));
                  EXPECT_TRUE(f.sink.shown.empty());
                }},
        RunCase{"CaptureWritesThreeSnapshotsOfOneTime", "pattern:fast",
                [](PanelFixture& f) {
                  // A fixed clock makes the file names predictable, so it has to be set before the
                  // capture.
                  f.panel->controller().SetSnapshotClock([] { return kSnapshotTime; });
                  OpenAndWait(f);
                  ClickButton(f, c::kCapture);
                },
                [](PanelFixture& f) {
                  // An ASSERT, because the lines below index the first message.
                  ASSERT_EQ(f.sink.shown.size(), 1u);
                  EXPECT_EQ(f.sink.shown[0].text, "Saved in same directory that applicaion");
                  EXPECT_EQ(f.sink.shown[0].icon, panel::MessageIcon::None);
                  EXPECT_EQ(f.sink.shown[0].title, "morvik_zi1");
                  const auto folder = f.panel->property("snapshots").toString().toStdString();
                  for (const char* prefix : {"SOURCE", "COLOR", "EDGE"}) {
                    // For the first prefix this gives SOURCE1262304000.JPG; all three names carry
                    // the same time.
                    const auto path = std::filesystem::path(folder) /
                                      (prefix + std::to_string(kSnapshotTime) + ".JPG");
                    // imread returns an empty matrix both for a missing file and for one it can't
                    // decode, so one check covers both.
                    EXPECT_FALSE(cv::imread(path.string()).empty()) << path;
                  }
                }},
        RunCase{"StreamWaitsWhileAMessageIsOpen", "pattern:fast",
                [](PanelFixture& f) {
                  OpenAndWait(f);
                  // Runs while the message is open, inside the click below. The 150 ms wait keeps
                  // the event loop going, so a frame step that was not held back would change the
                  // source.
                  f.sink.during = [&f] {
                    EXPECT_EQ(f.panel->modalDepth(), 1);
                    const cv::Mat before = SourceNow(*f.panel);
                    QTest::qWait(150);
                    EXPECT_EQ(cv::norm(SourceNow(*f.panel), before, cv::NORM_INF), 0.0);
                  };
                  ClickButton(f, c::kCapture);
                  // Cleared so that a later message in this row does not run these checks again.
                  f.sink.during = nullptr;
                },
                [](PanelFixture& f) {
                  EXPECT_EQ(f.panel->modalDepth(), 0);
                  EXPECT_TRUE(WaitForNextPass(*f.panel));
                }},
        RunCase{"StreamWaitsWhileTheAboutBoxIsOpen", "pattern:fast",
                [](PanelFixture& f) {
                  OpenAndWait(f);
                  int opened = 0;
                  // Takes the place of the about box. It refers to the local counter, so both
                  // openings have to happen before this function returns.
                  f.panel->setAboutHandler([&f, &opened](QWidget* parent) {
                    ++opened;
                    EXPECT_EQ(parent, f.panel.get());
                    const cv::Mat before = SourceNow(*f.panel);
                    QTest::qWait(150);
                    EXPECT_EQ(cv::norm(SourceNow(*f.panel), before, cv::NORM_INF), 0.0);
                  });
                  // The about entry is the first action of the last menu in the bar.
                  QMenu* help = f.panel->findChild<QMenuBar*>()->actions().back()->menu();
                  help->actions()[0]->trigger();
                  // Command 21 opens the box and is reported as handled; 32 is not handled and
                  // opens nothing. With the menu entry that makes two openings.
                  EXPECT_TRUE(f.panel->OnSysCommand(16 + 5));
                  EXPECT_FALSE(f.panel->OnSysCommand(32));
                  EXPECT_EQ(opened, 2);
                },
                [](PanelFixture& f) { EXPECT_TRUE(WaitForNextPass(*f.panel)); }},
        RunCase{"CloseRemovesTheViewsAndFreesTheFields", "pattern:fast",
                [](PanelFixture& f) {
                  OpenAndWait(f);
                  ClickButton(f, c::kCloseVideo);
                  // Gives a step that was still pending time to run, so that it would show in the
                  // checks.
                  QTest::qWait(30);
                },
                [](PanelFixture& f) {
                  for (const char* name : kViews) EXPECT_EQ(f.panel->view(name), nullptr);
                  EXPECT_EQ(f.edit(c::kStatus)->text(), "Closed");
                  EXPECT_FALSE(f.panel->loopScheduled());
                  EXPECT_EQ(f.panel->controller().phase(), StreamPhase::Closed);
                  // The fields locked by opening, plus the difference percentage, which was usable
                  // all along.
                  for (int id : {c::kCameraHeight, c::kCameraWidth, c::kFramesPerSecond,
                                 c::kImageHeight, c::kImageWidth, c::kColorFormatList,
                                 c::kDifferencePercent, c::kSobelX, c::kSobelY}) {
                    EXPECT_TRUE(f.panel->control(id)->isEnabled()) << id;
                  }
                }},
        RunCase{"ReopenBringsTheViewsBack", "pattern:fast",
                [](PanelFixture& f) {
                  OpenAndWait(f);
                  ClickButton(f, c::kCloseVideo);
                  // Opens again straight after the close, with no wait between them.
                  OpenAndWait(f);
                },
                [](PanelFixture& f) {
                  EXPECT_TRUE(AllViewsShowImages(*f.panel));
                  EXPECT_TRUE(f.panel->loopScheduled());
                  EXPECT_EQ(f.edit(c::kStatus)->text(), "RGB 8U");
                }},
        RunCase{"EscapeDuringARunEndsThePanel", "pattern",
                [](PanelFixture& f) {
                  OpenAndWait(f);
                  // Sent to whichever widget has the focus, as a real key press would be.
                  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                },
                [](PanelFixture& f) {
                  EXPECT_TRUE(f.ended());
                  EXPECT_EQ(f.panel->result(), QDialog::Rejected);
                  EXPECT_EQ(f.panel->controller().source(), nullptr);
                  EXPECT_FALSE(f.panel->loopScheduled());
                  // Checked again after the event loop has run, so a leftover step can't have
                  // scheduled another.
                  QTest::qWait(30);
                  EXPECT_FALSE(f.panel->loopScheduled());
                }},
        RunCase{"ExitDuringARunEndsThePanel", "pattern",
                [](PanelFixture& f) {
                  OpenAndWait(f);
                  ClickButton(f, c::kExit);
                },
                [](PanelFixture& f) {
                  EXPECT_TRUE(f.ended());
                  // Exit ends the dialog as accepted, where Escape ends it as rejected.
                  EXPECT_EQ(f.panel->result(), QDialog::Accepted);
                  EXPECT_FALSE(f.panel->loopScheduled());
                }},
        RunCase{"ExitWithAnInvalidFieldReleasesAndStaysOpen", "pattern:fast",
                [](PanelFixture& f) {
                  OpenAndWait(f);
                  // Outside the range 0 to 100, so the exit is refused.
                  f.edit(c::kDifferencePercent)->setText(QStringLiteral("500"));
                  ClickButton(f, c::kExit);
                  QTest::qWait(30);
                },
                [](PanelFixture& f) {
                  EXPECT_FALSE(f.ended());
                  // Comparing the whole list also demands that the message appears exactly once.
                  EXPECT_EQ(f.sink.texts(),
                            std::vector<std::string>{"Enter an integer between 0 and 100."});
                  // The refused exit has still stopped the stream: the source and views are gone
                  // while the panel stays open, with the focus on the bad field.
                  EXPECT_EQ(f.panel->controller().source(), nullptr);
                  EXPECT_FALSE(f.panel->loopScheduled());
                  EXPECT_EQ(f.panel->view(c::kSourceView), nullptr);
                  EXPECT_EQ(f.panel->focusWidget(), f.panel->control(c::kDifferencePercent));
                }},
        RunCase{"MissingSourceChangesNothing", "file:/nonexistent/morvik.avi",
                [](PanelFixture& f) { ClickButton(f, c::kOpenVideo); },
                [](PanelFixture& f) {
                  // A source that can't be opened gives no message and leaves the fields unlocked,
                  // as before the click.
                  EXPECT_TRUE(f.sink.shown.empty());
                  EXPECT_EQ(f.panel->view(c::kSourceView), nullptr);
                  EXPECT_TRUE(f.panel->control(c::kCameraWidth)->isEnabled());
                  EXPECT_FALSE(f.panel->loopScheduled());
                }},
        RunCase{"UnsupportedDepthIsReported", "pattern:fast,depth=16",
                [](PanelFixture& f) {
                  ClickButton(f, c::kOpenVideo);
                  // The report may come after the click has returned, so it is awaited for up to 3
                  // seconds.
                  EXPECT_TRUE(QTest::qWaitFor([&] { return !f.sink.shown.empty(); }, 3000));
                },
                [](PanelFixture& f) {
                  ASSERT_EQ(f.sink.texts(),
                            std::vector<std::string>{"This camera depth is not supported"});
                  EXPECT_EQ(f.sink.shown[0].icon, panel::MessageIcon::None);
                  // The fields are locked although no picture can be shown: the source did open,
                  // and only its depth was refused.
                  EXPECT_FALSE(f.panel->control(c::kCameraWidth)->isEnabled());
                }}),
    RowName);

// The panel takes the user's locale; in one with a decimal comma, its capture still writes a
// record with numbers as JSON has them, which reads back with the rate the source text gave.
TEST(StreamRunLocale, CaptureInADecimalCommaLocaleWritesARecordThatReadsBack) {
  // Created before the panel so that the locale is already in force when the panel starts. Where
  // it can't be had, the test is skipped with the reason.
  const testing::DecimalCommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << locale.why();
  const testing::ScratchFolder snapshots(testing::CurrentTestName());
  PanelFixture f("pattern:rate=29.97");
  f.panel->controller().SetSnapshotFolder(snapshots.path());
  f.panel->controller().SetSnapshotClock([] { return kSnapshotTime; });
  OpenAndWait(f);
  ClickButton(f, c::kCapture);
  const auto path = snapshots.path() / ("MORVIK" + std::to_string(kSnapshotTime) + ".json");
  // Binary mode keeps the bytes as they were written, with no line-end translation.
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  // The last comma is the JSON separator. A number written by the locale's rules would read 29,97
  // and not match.
  EXPECT_NE(text.str().find("\"reportedRate\": 29.97,"), std::string::npos) << text.str();
  std::string error;
  const std::optional<CaptureRecord> record = ParseCaptureRecord(text.str(), error);
  ASSERT_TRUE(record) << error;
  // Exact equality is intended: 29.97 read back from the text must give the same double as the
  // literal.
  EXPECT_EQ(record->reportedRate, 29.97);
  EXPECT_EQ(record->sourceText, "pattern:rate=29.97");
}

}  // namespace
}  // namespace morvik
