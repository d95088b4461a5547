// Opening a source again while the last stream is still releasing it.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "stream/controller.h"
#include "source/release_wait.h"
#include "tests/stream/fakes.h"
#include "tests/support/free_port.h"
#include "tests/support/row_name.h"

namespace morvik {
namespace {

using namespace std::chrono_literals;
using testing::RecordingPanel;
using SteadyClock = std::chrono::steady_clock;

// ---- Which source texts name the same source.

struct IdentityRow {
  const char* name;
  const char* a;
  const char* b;
  bool same;
};

class SourceIdentities : public ::testing::TestWithParam<IdentityRow> {};

TEST_P(SourceIdentities, SameSourceWhateverItsSpelling) {
  const IdentityRow& row = GetParam();
  EXPECT_EQ(SourceIdentity(row.a) == SourceIdentity(row.b), row.same)
      << SourceIdentity(row.a) << " / " << SourceIdentity(row.b);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SourceIdentities,
    ::testing::Values(IdentityRow{"CameraByNumberAndName", "0", "camera:0", true},
                      IdentityRow{"EmptyIsCameraZero", "", "0", true},
                      IdentityRow{"OtherCamera", "camera:0", "camera:1", false},
                      IdentityRow{"PathSpellings", "/tmp/x/../clip.avi", "file:/tmp/clip.avi",
                                  true},
                      IdentityRow{"OtherFile", "/tmp/a.avi", "/tmp/b.avi", false},
                      IdentityRow{"FileAndCamera", "0", "file:0", false},
                      IdentityRow{"PipelineOnTheCamerasNode",
                                  "gst:v4l2src device=/dev/video0 ! videoconvert ! appsink",
                                  "camera:0", true},
                      IdentityRow{"PipelineOnAnotherCamerasNode",
                                  "gst:v4l2src device=/dev/video10 ! videoconvert ! appsink",
                                  "camera:1", false},
                      IdentityRow{"PipelineWithoutADeviceNode",
                                  "gst:videotestsrc ! appsink", "camera:0", false}),
    RowName);

// ---- The controller's open after a "Close Video" whose release is still going on.

// What the sources and the opener of one case saw, shared with the threads that release them.
struct Traces {
  std::atomic<bool> firstReleased{false};
  std::atomic<int> opens{0};
  std::atomic<bool> releasedAtSecondOpen{false};
};

// A source that gives the same frame for ever and takes `releaseTime` to be released.
class SlowReleaseSource : public FrameSource {
 public:
  SlowReleaseSource(std::chrono::milliseconds releaseTime, std::shared_ptr<Traces> traces,
                    bool traced)
      : frame_(WrapImage(cv::Mat(48, 64, CV_8UC3, cv::Scalar(10, 20, 30)))),
        releaseTime_(releaseTime),
        traces_(std::move(traces)),
        traced_(traced) {}
  ~SlowReleaseSource() override {
    std::this_thread::sleep_for(releaseTime_);
    if (traced_) traces_->firstReleased = true;
  }
  bool Set(SourceProperty, double) override { return false; }
  double Get(SourceProperty property) override {
    return property == SourceProperty::FrameWidth    ? 64
           : property == SourceProperty::FrameHeight ? 48
                                                     : 30;
  }
  FrameStatus Take(std::chrono::milliseconds) override { return FrameStatus::Ready; }
  const Image* frame() const override { return frame_.get(); }
  std::string endReason() const override { return {}; }

 private:
  ImagePtr frame_;
  std::chrono::milliseconds releaseTime_;
  std::shared_ptr<Traces> traces_;
  bool traced_;
};

enum class During { Nothing, Close, Exit, Cancel };

struct ReopenRow {
  const char* name;
  const char* again;  // the source text of the second open; the first is "camera:0"
  std::chrono::milliseconds release;
  std::chrono::milliseconds bound;  // 0: the controller's own
  bool secondOpens;  // whether the second open finds its source
  During during;     // a command pressed while the second open waits
  // Expected:
  bool waits;         // the second open comes only after the first source's release
  StreamPhase phase;  // after the second open has run its course
  const char* note;   // a part of the last note; "" for no note
};

// Failures name the row rather than its bytes.
void PrintTo(const ReopenRow& row, std::ostream* out) {
  *out << row.name;
}

class Reopen : public ::testing::TestWithParam<ReopenRow> {
 protected:
  // Advances the stream until `done` holds or `limit` passes.
  bool AdvanceUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto giveUp = SteadyClock::now() + limit;
    while (!done()) {
      if (SteadyClock::now() > giveUp) return false;
      controller_.Advance(5ms);
    }
    return true;
  }
  // The last note the stream showed ("" for none or a cleared one).
  std::string LastNote() const {
    std::string last;
    for (const std::string& call : panel_.calls) {
      if (call.rfind("note ", 0) == 0) last = call.substr(5);
    }
    return last;
  }

  StreamSettings settings_;
  RecordingPanel panel_;
  StreamController controller_{settings_, panel_, "camera:0"};
  std::shared_ptr<Traces> traces_ = std::make_shared<Traces>();
};

TEST_P(Reopen, WaitsForTheSameSourceOnlyAndCanBeCancelled) {
  const ReopenRow& row = GetParam();
  settings_.FillTables();
  settings_.statusText = kClosedText;
  if (row.bound > 0ms) controller_.SetReleaseWait(row.bound);
  controller_.SetSourceOpener(
      [traces = traces_, row](const std::string&,
                              std::string& error) -> std::unique_ptr<FrameSource> {
        const int n = ++traces->opens;
        if (n == 2) {
          traces->releasedAtSecondOpen = traces->firstReleased.load();
          if (!row.secondOpens) {
            error = "camera 0 does not open";
            return nullptr;
          }
        }
        return std::make_unique<SlowReleaseSource>(n == 1 ? row.release : 0ms, traces, n == 1);
      });

  controller_.OnOpenVideo();
  ASSERT_TRUE(AdvanceUntil([&] { return controller_.phase() == StreamPhase::Running; }, 5s));
  controller_.OnCloseVideo();
  // The release goes on on a thread of its own; the second open does not hold up the panel.
  controller_.SetSourceText(row.again);
  controller_.OnOpenVideo();
  EXPECT_FALSE(traces_->firstReleased);

  if (row.during != During::Nothing) {
    ASSERT_TRUE(
        AdvanceUntil([&] { return LastNote().rfind("waiting for the release", 0) == 0; }, 2s))
        << LastNote();
    switch (row.during) {
      case During::Close:
        controller_.OnCloseVideo();
        break;
      case During::Exit:
        controller_.OnExit();
        break;
      case During::Cancel:
        controller_.OnCancelButton();
        break;
      case During::Nothing:
        break;
    }
  }
  // The second open has run its course once the first source is released and the stream has
  // settled; a cancelled wait must not open the source even then.
  ASSERT_TRUE(AdvanceUntil(
      [&] {
        const StreamPhase p = controller_.phase();
        return traces_->firstReleased && p != StreamPhase::Opening && p != StreamPhase::Starting;
      },
      10s));
  std::this_thread::sleep_for(50ms);
  controller_.Advance(0ms);

  const bool cancelled = row.during != During::Nothing;
  EXPECT_EQ(traces_->opens, cancelled ? 1 : 2);
  if (!cancelled) {
    EXPECT_EQ(traces_->releasedAtSecondOpen, row.waits);
  }
  EXPECT_EQ(controller_.phase(), row.phase);
  const std::string note = LastNote();
  if (std::string(row.note).empty()) {
    EXPECT_EQ(note, "");
  } else {
    EXPECT_NE(note.find(row.note), std::string::npos) << note;
  }
  if (row.during == During::Exit || row.during == During::Cancel) {
    EXPECT_EQ(panel_.Count("end "), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Reopen,
    ::testing::Values(
        ReopenRow{"SameSourceWaitsForItsRelease", "0", 400ms, 3000ms, true, During::Nothing, true,
                  StreamPhase::Running, ""},
        ReopenRow{"OtherSourceOpensAtOnce", "camera:1", 400ms, 3000ms, true, During::Nothing, false,
                  StreamPhase::Running, ""},
        ReopenRow{"PipelineOnTheCamerasNodeWaitsForItsRelease",
                  "gst:v4l2src device=/dev/video0 ! videoconvert ! appsink", 400ms, 3000ms, true,
                  During::Nothing, true, StreamPhase::Running, ""},
        ReopenRow{"ReleaseBeyondTheBoundOpensAllTheSame", "0", 800ms, 100ms, true, During::Nothing,
                  false, StreamPhase::Running, ""},
        ReopenRow{"ReleaseBeyondTheBoundSaysWhyTheOpenFailed", "0", 800ms, 100ms, false,
                  During::Nothing, false, StreamPhase::Closed,
                  "camera 0 does not open; the last stream's release of it had not finished "
                  "after 0.1 s"},
        ReopenRow{"DefaultBoundGivesUpAfterThreeSeconds", "0", 4500ms, 0ms, false,
                  During::Nothing, false, StreamPhase::Closed,
                  "camera 0 does not open; the last stream's release of it had not finished "
                  "after 3 s"},
        ReopenRow{"CloseCancelsTheWait", "0", 600ms, 3000ms, true, During::Close, true,
                  StreamPhase::Closed, ""},
        ReopenRow{"ExitCancelsTheWait", "0", 600ms, 3000ms, true, During::Exit, true,
                  StreamPhase::Closed, ""},
        ReopenRow{"CancelCommandCancelsTheWait", "0", 600ms, 3000ms, true, During::Cancel, true,
                  StreamPhase::Closed, ""}),
    RowName);

// ---- An open abandoned while its source holds a resource the next open needs.

// Whether a TCP socket listens on the loopback port `port`.
bool Listening(int port) {
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A") return true;
  }
  return false;
}

// Sends Motion-JPEG frames to a TCP server on the loopback until it is dropped, connecting
// again whenever the server goes.
class JpegSender {
 public:
  explicit JpegSender(int port) : thread_([this, port] { Run(port); }) {}
  ~JpegSender() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run(int port) {
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", cv::Mat(48, 64, CV_8UC3, cv::Scalar(30, 90, 150)), jpeg);
    while (!stop_) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(uint16_t(port));
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        while (!stop_ && ::send(fd, jpeg.data(), jpeg.size(), MSG_NOSIGNAL) ==
                             ssize_t(jpeg.size())) {
          std::this_thread::sleep_for(20ms);
        }
      }
      ::close(fd);
      std::this_thread::sleep_for(10ms);
    }
  }
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(AbandonedOpen, LetsItsPortGoForTheNextOpenOfTheSamePipeline) {
#ifndef MORVIK_HAVE_GSTREAMER
  GTEST_SKIP() << "pipelines run through OpenCV here, whose open cannot be cancelled";
#endif
  const int port = testing::FreeLoopbackPort(SOCK_STREAM);
  ASSERT_GT(port, 0);
  const std::string text = "gst:tcpserversrc host=127.0.0.1 port=" + std::to_string(port) +
                           " ! jpegdec ! videoconvert ! appsink";
  StreamSettings settings = testing::InitialisedSettings();
  RecordingPanel panel;
  StreamController controller(settings, panel, text);
  // The pipeline listens for a sender that never comes: the open waits for its first frame.
  controller.OnOpenVideo();
  ASSERT_EQ(controller.phase(), StreamPhase::Opening);
  const auto giveUp = SteadyClock::now() + 10s;
  while (!Listening(port) && SteadyClock::now() < giveUp) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(Listening(port));
  controller.OnCloseVideo();
  // The next open of the same pipeline gets the port once the abandoned one has let it go.
  controller.OnOpenVideo();
  JpegSender sender(port);
  std::vector<std::string> notes;
  while (controller.phase() == StreamPhase::Opening || controller.phase() == StreamPhase::Starting) {
    if (SteadyClock::now() > giveUp) break;
    controller.Advance(5ms);
  }
  for (const std::string& call : panel.calls) {
    if (call.rfind("note ", 0) == 0) notes.push_back(call.substr(5));
  }
  EXPECT_EQ(controller.phase(), StreamPhase::Running) << ::testing::PrintToString(notes);
  controller.OnCloseVideo();
}

}  // namespace
}  // namespace morvik
