// The panel with sources that never start or stall, on the offscreen platform: it answers while a
// source opens, its commands abandon the open, and it ends at once whatever the source does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTest>
#include <chrono>

#include "stream/controls.h"
#include "tests/panel/panel_support.h"
#include "tests/support/stalling_fifo.h"
#include "tests/support/free_port.h"
#include "tests/support/row_name.h"
#include "tests/support/scratch_folder.h"

namespace morvik {
namespace {

namespace c = control;

// A receiver on the loopback with no sender: the pipeline never starts.
std::string SilentPipeline() {
  return "gst:udpsrc address=127.0.0.1 port=" + std::to_string(testing::FreeLoopbackPort()) +
         " ! application/x-rtp,encoding-name=JPEG,payload=26 ! rtpjpegdepay ! jpegdec ! "
         "videoconvert ! appsink";
}

struct EndRow {
  const char* name;
  // Ends the panel or its stream as the user does.
  std::function<void(testing::PanelFixture&)> act;
  bool panelEnds;
};

const EndRow kEnds[] = {
    {"CloseVideo",
     [](testing::PanelFixture& f) { QTest::mouseClick(f.button(c::kCloseVideo), Qt::LeftButton); },
     false},
    {"Exit", [](testing::PanelFixture& f) { QTest::mouseClick(f.button(c::kExit), Qt::LeftButton); },
     true},
    {"Esc", [](testing::PanelFixture& f) { QTest::keyClick(f.panel.get(), Qt::Key_Escape); }, true},
    {"WindowClose", [](testing::PanelFixture& f) { f.panel->close(); }, true},
};

// Checks what the panel does after `act`: the stream is closed at once, the panel has ended when
// it should, and the panel goes (its sources released or left behind) within a second.
void CheckEnd(testing::PanelFixture& f, const EndRow& row) {
  QElapsedTimer command;
  command.start();
  row.act(f);
  const qint64 commandMs = command.elapsed();
  ::testing::Test::RecordProperty("command_ms", int(commandMs));
  EXPECT_EQ(f.panel->controller().phase(), StreamPhase::Closed);
  EXPECT_EQ(f.ended(), row.panelEnds);
  if (!row.panelEnds) {
    // A released stream's loop ends at its next step, which the panel runs at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.panel->controller().loopActive(); }, 1000));
    EXPECT_EQ(f.edit(c::kStatus)->text(), "Closed");
    // The panel still answers: the stream opens again on the test pattern.
    f.panel->controller().SetSourceText("pattern:fast");
    QTest::mouseClick(f.button(c::kOpenVideo), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return f.panel->controller().phase() == StreamPhase::Running; }, 5000));
  }
  QElapsedTimer gone;
  gone.start();
  f.panel->setMessageSink(nullptr);
  f.panel.reset();
  EXPECT_LT(gone.elapsed(), 1000);
}

class OpeningEnds : public ::testing::TestWithParam<EndRow> {};

TEST_P(OpeningEnds, CommandAbandonsAnOpenThatNeverEnds) {
  testing::PanelFixture f(SilentPipeline());
  QTest::mouseClick(f.button(c::kOpenVideo), Qt::LeftButton);
  EXPECT_EQ(f.panel->controller().phase(), StreamPhase::Opening);
  EXPECT_TRUE(f.edit(c::kStatus)->text().startsWith(QStringLiteral("Closed – opening gst:")))
      << f.edit(c::kStatus)->text().toStdString();
  // The panel's loop runs while the source opens.
  QTest::qWait(100);
  EXPECT_EQ(f.panel->controller().phase(), StreamPhase::Opening);
  CheckEnd(f, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, OpeningEnds, ::testing::ValuesIn(kEnds), RowName);

class StalledEnds : public ::testing::TestWithParam<EndRow> {};

TEST_P(StalledEnds, CommandEndsAStreamWhoseReaderIsStuck) {
  const testing::ScratchFolder folder(testing::CurrentTestName());
  testing::StallingFifo fifo(folder / "camera.mjpeg");
  testing::PanelFixture f((folder / "camera.mjpeg").string());
  QTest::mouseClick(f.button(c::kOpenVideo), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return f.panel->controller().phase() == StreamPhase::Running; }, 10000));
  fifo.Stall();
  // The frames in flight are through: the reader now waits in a read that does not return.
  QTest::qWait(500);
  CheckEnd(f, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rows, StalledEnds, ::testing::ValuesIn(kEnds), RowName);

}  // namespace
}  // namespace morvik
