// The "&Source" and "&Capture" menus on the offscreen platform.
#include "panel/stream_menus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <opencv2/videoio.hpp>

#include "stream/controls.h"
#include "tests/panel/panel_support.h"
#include "tests/support/row_name.h"
#include "tests/support/scratch_folder.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;
namespace c = control;
using panel::StreamMenus;

// Returned by value without a copy: since C++17 the caller's object is the one built here, which a
// QSettings needs because it cannot be copied. It must open the store the panel's menus write to,
// since rows below read "sources/recent" back through it. clear() empties that store, so the user
// scope has to be pointed at a scratch folder before the first call.
QSettings UserSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("MORVIK VEZU1"),
                   QStringLiteral("morvik_zi1"));
}

// A panel with clean user settings, two fake cameras and a folder of its own for files.
struct MenuFixture {
  // Declared first, so it is destroyed last, after the panel that may hold files in it.
  testing::ScratchFolder folder{testing::CurrentTestName()};
  // The lister set in Start reads this vector at each call, so a test that changes it changes what
  // the next opening of the menu finds.
  std::vector<CameraEntry> cameras;
  std::unique_ptr<testing::PanelFixture> f;

  // The settings are cleared before the panel is built, because new menus take up the recent
  // sources and capture choices stored earlier.
  explicit MenuFixture(const std::string& source) {
    UserSettings().clear();
    // The second camera carries an ampersand on purpose: its entry must read "USB && Co" in the
    // menu. The ids 0 and 2 leave a gap, so an id is not the same as a place in the list.
    cameras = {{0, "Integrated Webcam", "camera:0", "Camera 0: Integrated Webcam"},
               {2, "USB & Co", "camera:2", "Camera 2: USB & Co"}};
    Start(source);
  }
  // The panel goes first and the settings are cleared after it, so whatever it stores up to its
  // end does not reach the next test.
  ~MenuFixture() {
    f.reset();
    UserSettings().clear();
  }
  // A new panel, as a new start of the program.
  void Start(const std::string& source) {
    // Without this reset the new panel would be built while the old one still lives, since the
    // assignment below destroys the old one only after make_unique returns. The settings stay as
    // they are, which lets a test see what is kept from one start to the next.
    f.reset();
    f = std::make_unique<testing::PanelFixture>(source);
    // Each new panel has menus of its own, so the fake lister is set anew. It captures this
    // fixture, which therefore has to stay where it is while the panel lives.
    menus().SetCameraLister([this] { return cameras; });
  }
  Cmorvik_zi1Dlg& panel() { return *f->panel; }
  StreamMenus& menus() { return panel().streamMenus(); }
  QAction* action(int command) { return menus().action(command); }
  // Opens a menu as the user does and gives its entries' texts ("-" for a separator).
  QStringList Open(const std::string& title) {
    QMenu* menu = menus().menu(title);
    // The signal alone makes the menu bring its entries up to date; no popup is shown that would
    // wait for input.
    emit menu->aboutToShow();
    QStringList texts;
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
  }
  // The entry of an open menu with this text.
  QAction* Entry(const std::string& title, const QString& text) {
    // The match is exact, mnemonic and doubled ampersands included, as in "&1 walk && talk.avi".
    // It does not refresh the menu, so call Open first.
    for (QAction* a : menus().menu(title)->actions()) {
      if (a->text() == text) return a;
    }
    return nullptr;
  }
  QString Status() { return f->edit(c::kStatus)->text(); }
  QString SourceTip() { return panel().control(c::kSourceFrame)->toolTip(); }
  // The tooltip follows a source that opened off the panel's thread at the menus' next update.
  bool WaitTip(const QString& tip) {
    // qWaitFor runs the event loop between checks, which is what lets the menus' update happen at
    // all; a plain sleep would block it.
    return QTest::qWaitFor([&] { return SourceTip() == tip; }, 5000);
  }
  // The first image seen counts as 1 and the first change makes it 2, so the wait ends once a pass
  // has altered the picture. A failed ASSERT leaves only this helper, not the calling test.
  void OpenVideo() {
    QTest::mouseClick(f->button(c::kOpenVideo), Qt::LeftButton);
    // The working images appear at the start; the first pass changes them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Passes() > 1; }, 5000));
  }
  // Waits until a source opening beside the running stream has taken its place or been refused.
  bool WaitSwitch() {
    // True means only that the switch is over, not that it succeeded: callers check the source
    // text or the status next.
    return QTest::qWaitFor([&] { return !panel().controller().switching(); }, 5000);
  }
  bool WaitPasses(int n) {
    // Counts from the picture as it is now: with 4 changes seen so far and n = 3, it waits for 7.
    // Changes that fall between two checks count as one, so at least n passes have run when it
    // returns true.
    const int64_t before = Passes();
    return QTest::qWaitFor([&] { return Passes() >= before + n; }, 5000);
  }
  // There is no pass counter to read here, so passes are told by the picture: the count rises when
  // the source image differs from the one seen at the last call. It moves only when called, and a
  // still picture leaves it unchanged. Without an image it gives 0 and keeps the count for later.
  int64_t Passes() {
    const Image* source = panel().controller().state().images.sourceImage.get();
    if (source == nullptr) return 0;
    // Cloned because assigning a cv::Mat shares its pixels: `last` could then change together with
    // the source image and no difference would show.
    const cv::Mat now = source->mat.clone();
    // The size is compared first, since cv::norm needs two images of equal size; a source of
    // another size counts as a change by itself. NORM_INF gives the largest single difference, so
    // one changed pixel is enough.
    if (last.empty() || now.size() != last.size() || cv::norm(now, last, cv::NORM_INF) > 0) ++seen;
    last = now;
    return seen;
  }
  // A short MJPG clip in the test's folder.
  std::string Clip(const std::string& name, int frames) {
    const fs::path path = folder / name;
    // The size is given as width by height, 160 by 120, while the cv::Mat below takes rows first.
    // The writer closes the file when it goes out of scope, so the clip is finished by the time
    // the caller has the path.
    cv::VideoWriter writer(path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25,
                           {160, 120});
    // Each frame is one flat grey, 9 levels above the one before: 0, 9, 18 and so on. Neighbouring
    // frames thus differ and Passes can count them. With 30 frames the last would be 261 and is
    // held at 255, still apart from the 252 before it.
    for (int i = 0; i < frames; ++i) writer.write(cv::Mat(120, 160, CV_8UC3, cv::Scalar::all(i * 9)));
    return path.string();
  }

  // The picture Passes saw last; empty until the first image, which therefore counts.
  cv::Mat last;
  // Runs on for the fixture's whole life, through Start and a second opening too. After reopening
  // a stream, use WaitPasses, which measures from the count at its call.
  int64_t seen = 0;
};

// Types a path into a file dialog's name field, as the user does before OK.
void Type(QFileDialog* dialog, const std::string& path) {
  // This is the object name of the name field in Qt's own file dialog; a native dialog has no such
  // child, and the ASSERT then fails.
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  name->setText(QString::fromStdString(path));
}

// One row: the name RowName is given for the test, the source text the panel starts with, and the
// steps with their checks.
struct MenuCase {
  const char* name;
  const char* source;
  std::function<void(MenuFixture&)> run;
};

// Holds nothing itself: the test body builds a MenuFixture, because that needs the row's source.
class MenuUse : public ::testing::TestWithParam<MenuCase> {};

TEST_P(MenuUse, AsTheUserDoes) {
  // A local object, so the panel and the settings are tidied up even when an ASSERT inside the row
  // returns early.
  MenuFixture m(GetParam().source);
  GetParam().run(m);
}

// Each row gets a new fixture with clean settings, so rows do not depend on their order.
INSTANTIATE_TEST_SUITE_P(
    Rows, MenuUse,
    ::testing::Values(
        MenuCase{"SourceMenuListsCamerasEntriesAndRecent", "pattern:fast",
                 [](MenuFixture& m) {
                   // There are no recent sources yet, so "&Loop" stands at index 7, after two
                   // cameras, a separator, three ways to open and another separator. Recent
                   // entries are put in at that index, which is why later rows read them with
                   // mid(7, ...).
                   EXPECT_EQ(m.Open("&Source"),
                             (QStringList{"Camera 0: Integrated Webcam", "Camera 2: USB && Co", "-",
                                          "Open &File...", "Test &Pattern",
                                          "&GStreamer Pipeline...", "-", "&Loop",
                                          "Camera &Controls..."}));
                   EXPECT_EQ(m.action(c::kOpenFileMenu)->shortcut(),
                             QKeySequence(QStringLiteral("Ctrl+O")));
                   EXPECT_EQ(m.Open("&Capture"),
                             (QStringList{"Capture &Folder...", "&Lossless Copies", "&Record"}));
                   EXPECT_EQ(m.action(c::kRecordMenu)->shortcut(),
                             QKeySequence(QStringLiteral("Ctrl+R")));
                   // A camera plugged in later shows the next time the menu opens.
                   m.cameras.clear();
                   EXPECT_EQ(m.Open("&Source").front(), "No camera found");
                   m.cameras.push_back({5, "Later", "camera:5", "Camera 5: Later"});
                   EXPECT_EQ(m.Open("&Source").front(), "Camera 5: Later");
                 }},
        MenuCase{"ChosenWhileClosedOpensAtOpenVideo", "pattern:fast",
                 [](MenuFixture& m) {
                   EXPECT_EQ(m.SourceTip(), "Test Pattern (fast)");
                   m.Open("&Source");
                   m.action(c::kTestPatternMenu)->trigger();
                   // While closed, a choice only replaces the source text and the check mark; the
                   // stream waits for "Open Video".
                   EXPECT_EQ(m.panel().controller().phase(), StreamPhase::Closed);
                   EXPECT_EQ(m.panel().controller().sourceText(), "pattern");
                   EXPECT_TRUE(m.action(c::kTestPatternMenu)->isChecked());
                   m.OpenVideo();
                   EXPECT_EQ(m.panel().windowTitle(), "morvik_zi1");
                   EXPECT_EQ(m.Open("&Source").mid(7, 1), QStringList{"&1 Test Pattern"});
                 }},
        MenuCase{"ChosenWhileRunningReopensAtOnce", "pattern:fast",
                 [](MenuFixture& m) {
                   m.OpenVideo();
                   // The ampersand in the file name must be doubled in the menu entry but stay
                   // single in the tooltip.
                   const std::string clip = m.Clip("walk & talk.avi", 30);
                   m.menus().ChooseSource("file:" + clip, {});
                   // The old stream runs on while the new source opens beside it, so the phase
                   // does not fall back to Closed in between.
                   EXPECT_NE(m.panel().controller().phase(), StreamPhase::Closed);
                   EXPECT_TRUE(m.WaitSwitch());
                   EXPECT_EQ(m.panel().controller().sourceText(), "file:" + clip);
                   EXPECT_TRUE(m.WaitPasses(2));
                   // The clip is 160 wide, so this shows that the settings followed the new
                   // source.
                   EXPECT_EQ(m.panel().settings().cameraWidth, 160);
                   EXPECT_TRUE(m.WaitTip("walk & talk.avi")) << m.SourceTip().toStdString();
                   const QStringList entries = m.Open("&Source");

                   // The newest source comes first. The pattern was never chosen from the menu;
                   // opening it was enough to list it, now in second place.
                   EXPECT_TRUE(entries.contains("&1 walk && talk.avi")) << entries.join("|").toStdString();
                   QAction* clipEntry = m.Entry("&Source", "&1 walk && talk.avi");
                   QAction* pattern = m.Entry("&Source", "&2 Test Pattern (fast)");
                   // Both pointers are used below, so a missing entry has to end the row here.
                   ASSERT_TRUE(clipEntry != nullptr && pattern != nullptr);
                   EXPECT_TRUE(clipEntry->isChecked());
                   EXPECT_FALSE(pattern->isChecked());
                 }},
        MenuCase{"SourceThatFailsChangesNothingButTheNote", "pattern:fast",
                 [](MenuFixture& m) {
                   const fs::path junk = m.folder / "junk.avi";
                   // The temporary stream closes at the end of this statement, so the text is on
                   // disk before the file is chosen.
                   std::ofstream(junk) << "not a video";
                   m.menus().ChooseSource("file:" + junk.string(), {});
                   // Closed: nothing opens until "Open Video"; a running stream tries at once.
                   m.menus().ChooseSource("pattern:fast", {});
                   m.OpenVideo();
                   // Taken after the first choice of the junk file, so the comparison at the end
                   // covers only the choice refused while running.
                   const QStringList before = m.Open("&Source");
                   m.menus().ChooseSource("file:" + junk.string(), {});
                   // The new source opens off the panel's thread; its refusal comes then, and
                   // the stream runs on with the pattern meanwhile and afterwards.
                   EXPECT_TRUE(m.WaitSwitch());
                   EXPECT_TRUE(m.Status().contains(QStringLiteral("cannot open junk.avi")))
                       << m.Status().toStdString();
                   EXPECT_EQ(m.panel().controller().sourceText(), "pattern:fast");
                   EXPECT_EQ(m.panel().controller().phase(), StreamPhase::Running);
                   EXPECT_TRUE(m.WaitPasses(3));
                   // Checked again after three more passes: the stream's own status updates must
                   // not wipe the note away.
                   EXPECT_TRUE(m.Status().contains(QStringLiteral("cannot open junk.avi")))
                       << m.Status().toStdString();
                   EXPECT_TRUE(m.WaitTip("Test Pattern (fast)")) << m.SourceTip().toStdString();
                   // A refused source neither joins the recent list nor changes its order or the
                   // other entries.
                   EXPECT_EQ(m.Open("&Source"), before);
                 }},
        MenuCase{"SourceThatFailsAfterTheClipEndedKeepsItsLastFrame", "pattern:fast",
                 [](MenuFixture& m) {
                   const std::string clip = m.Clip("short.avi", 3);
                   m.menus().ChooseSource("file:" + clip, {});
                   // Played to its end without Loop: the stream stops on the last frame.
                   QTest::mouseClick(m.f->button(c::kOpenVideo), Qt::LeftButton);
                   // The clip has three frames, 0.12 seconds at 25 a second. The row waits for the
                   // stopped phase and not for a changing picture, as OpenVideo would.
                   ASSERT_TRUE(QTest::qWaitFor(
                       [&] { return m.panel().controller().phase() == StreamPhase::Stopped; },
                       10000));
                   const QLabel* view = m.panel().view("MVWndSrcCameraRE");
                   ASSERT_NE(view, nullptr);
                   // A QImage of its own, which keeps these pixels even if the view is given
                   // another pixmap later.
                   const QImage lastFrame = view->pixmap().toImage();
                   ASSERT_FALSE(lastFrame.isNull());
                   const QStringList before = m.Open("&Source");
                   m.menus().ChooseSource("file:" + (m.folder / "missing.avi").string(), {});
                   EXPECT_TRUE(m.WaitSwitch());
                   // The note has a wait of its own, as it need not be there at the moment the
                   // switch is over.
                   EXPECT_TRUE(QTest::qWaitFor(
                       [&] { return m.Status().contains("cannot open missing.avi"); }, 2000))
                       << m.Status().toStdString();
                   // Nothing else changed: the last frame stays shown, the clip stays checked,
                   // and it is what "Open Video" opens.
                   EXPECT_EQ(m.panel().controller().phase(), StreamPhase::Stopped);
                   // Must be the same label as before; the next line reads through the old
                   // pointer, so a replaced view has to end the row here.
                   ASSERT_EQ(m.panel().view("MVWndSrcCameraRE"), view);
                   EXPECT_EQ(view->pixmap().toImage(), lastFrame);
                   EXPECT_EQ(m.panel().controller().sourceText(), "file:" + clip);
                   EXPECT_EQ(m.SourceTip(), "short.avi");
                   EXPECT_EQ(m.Open("&Source"), before);
                   EXPECT_TRUE(m.Entry("&Source", "&1 short.avi")->isChecked());
                   // A clip that opens takes over and runs.
                   const std::string other = m.Clip("other.avi", 30);
                   m.menus().ChooseSource("file:" + other, {});
                   EXPECT_TRUE(m.WaitSwitch());
                   EXPECT_TRUE(m.WaitPasses(2));
                   EXPECT_EQ(m.panel().controller().phase(), StreamPhase::Running);
                   EXPECT_TRUE(m.WaitTip("other.avi")) << m.SourceTip().toStdString();
                 }},
        MenuCase{"FileDialogLeavesTheStreamRunning", "pattern:fast",
                 [](MenuFixture& m) {
                   m.OpenVideo();
                   m.action(c::kOpenFileMenu)->trigger();
                   // trigger() has returned with the dialog still open, so the menu does not block
                   // in it; the dialog is found by its object name among the panel's children.
                   auto* dialog = m.panel().findChild<QFileDialog*>("sourceFileDialog");
                   ASSERT_NE(dialog, nullptr);
                   EXPECT_TRUE(dialog->nameFilters().front().startsWith("Images and videos ("));
                   EXPECT_TRUE(m.WaitPasses(3));  // passes go on while the dialog is open
                   const std::string clip = m.Clip("clip.avi", 20);
                   Type(dialog, clip);
                   // QFileDialog makes accept() protected while QDialog has it public. The cast
                   // gets past that, and as the method is virtual, the file dialog's version still
                   // runs.
                   static_cast<QDialog*>(dialog)->accept();  // the dialog's own OK
                   EXPECT_TRUE(m.WaitSwitch());
                   EXPECT_EQ(m.panel().controller().sourceText(), "file:" + clip);
                   EXPECT_TRUE(m.WaitPasses(1));
                 }},
        MenuCase{"PipelineBoxLeavesTheStreamRunning", "pattern:fast",
                 [](MenuFixture& m) {
                   m.OpenVideo();
                   m.action(c::kPipelineMenu)->trigger();
                   auto* box = m.panel().findChild<QInputDialog*>("pipelineBox");
                   ASSERT_NE(box, nullptr);
                   EXPECT_TRUE(m.WaitPasses(3));
                   // Typed without the "gst:" prefix; the source text checked below must have it
                   // in front.
                   box->setTextValue(QStringLiteral(
                       "videotestsrc pattern=ball ! video/x-raw,width=200,height=150 ! "
                       "videoconvert ! appsink"));
                   box->accept();
                   EXPECT_TRUE(m.WaitSwitch());
                   // rfind with position 0 can match only at the start, so a result of 0 means the
                   // text begins with this prefix.
                   EXPECT_EQ(m.panel().controller().sourceText().rfind("gst:videotestsrc", 0), 0u);
                   EXPECT_TRUE(m.WaitPasses(2));
                   // The width of 200 comes from the pipeline text, so the frames in use are the
                   // pipeline's and no longer the pattern's.
                   EXPECT_EQ(m.panel().settings().cameraWidth, 200);
                 }},
        MenuCase{"LoopRestartsTheClip", "pattern:fast",
                 [](MenuFixture& m) {
                   m.menus().ChooseSource("file:" + m.Clip("short.avi", 3), {});
                   EXPECT_FALSE(m.action(c::kLoopMenu)->isChecked());
                   m.action(c::kLoopMenu)->trigger();
                   EXPECT_TRUE(m.action(c::kLoopMenu)->isChecked());
                   m.OpenVideo();
                   // The greys go 0, 9, 18 and back to 0, and each step counts as a change.
                   // Without Loop the picture would stand still at 18 and eight more changes could
                   // not be reached.
                   EXPECT_TRUE(m.WaitPasses(8));  // well past the clip's three frames
                   EXPECT_EQ(m.panel().controller().phase(), StreamPhase::Running);
                 }},
        MenuCase{"RecentSourcesAreKeptBetweenRuns", "pattern:fast",
                 [](MenuFixture& m) {
                   for (int i = 0; i < 6; ++i) {
                     // Chosen while closed and never opened: the choice alone puts a source in the
                     // recent list.
                     m.menus().ChooseSource("pattern:fast,rate=" + std::to_string(i + 1), {});
                   }
                   m.Start("pattern:fast");
                   // Skips the seven entries before the recent ones and takes five. The newest is
                   // first, so rate=6 leads and rate=2 is fifth.
                   QStringList recent = m.Open("&Source").mid(7, 5);
                   // Patterns that differ in their options are told apart.
                   EXPECT_EQ(recent, (QStringList{"&1 Test Pattern (fast, rate=6)",
                                                  "&2 Test Pattern (fast, rate=5)",
                                                  "&3 Test Pattern (fast, rate=4)",
                                                  "&4 Test Pattern (fast, rate=3)",
                                                  "&5 Test Pattern (fast, rate=2)"}));
                   // The store holds the source text itself, not the label shown in the menu.
                   EXPECT_EQ(UserSettings().value("sources/recent").toStringList().front(),
                             "pattern:fast,rate=6");
                   // Nothing else is kept: a new start begins with the built-in defaults.
                   QStringList keys = UserSettings().allKeys();
                   // Sorted so that the comparison does not hang on the order in which the keys
                   // are given.
                   keys.sort();
                   EXPECT_EQ(keys, (QStringList{"capture/folder", "capture/losslessCopies",
                                                "sources/recent"}));
                 }},
        MenuCase{"CaptureFolderAndLosslessCopies", "pattern:fast",
                 [](MenuFixture& m) {
                   const fs::path captures = m.folder / "captures";
                   // The folder has to exist before the dialog can accept it as a directory.
                   fs::create_directory(captures);
                   m.action(c::kCaptureFolderMenu)->trigger();
                   auto* dialog = m.panel().findChild<QFileDialog*>("captureFolderDialog");
                   ASSERT_NE(dialog, nullptr);
                   Type(dialog, captures.string());
                   static_cast<QDialog*>(dialog)->accept();  // the dialog's own OK
                   m.action(c::kLosslessCopiesMenu)->trigger();
                   // The dialog belonged to the old panel and is gone with it; everything below
                   // goes through the new panel, which has only the settings to learn the two
                   // choices from.
                   m.Start("pattern:fast");  // both are kept
                   EXPECT_TRUE(m.action(c::kLosslessCopiesMenu)->isChecked());
                   m.OpenVideo();
                   // A clock that stands still makes the file names predictable: the number it
                   // returns is the one in each name below. It has to be set before the click on
                   // Capture.
                   m.panel().controller().SetSnapshotClock([] { return int64_t(1262304000); });
                   QTest::mouseClick(m.f->button(c::kCapture), Qt::LeftButton);
                   EXPECT_EQ(m.f->sink.texts().back(), "Saved in same directory that applicaion");
                   for (const char* name : {"SOURCE1262304000.JPG", "COLOR1262304000.png",
                                            "FRAME1262304000.png", "MORVIK1262304000.json"}) {
                     EXPECT_TRUE(fs::is_regular_file(captures / name)) << name;
                   }
                 }},
        MenuCase{"RecordOnAndOff", "pattern:fast",
                 [](MenuFixture& m) {
                   const fs::path videos = m.folder / "videos";
                   fs::create_directory(videos);
                   // Set directly on the session, since the dialog has a row of its own.
                   m.menus().session().SetCaptureFolder(videos.string());
                   m.Open("&Capture");
                   EXPECT_FALSE(m.action(c::kRecordMenu)->isEnabled());
                   m.OpenVideo();
                   // Opened again so that Record's enabled state is that of the running stream and
                   // not of the closed one seen above.
                   m.Open("&Capture");
                   ASSERT_TRUE(m.action(c::kRecordMenu)->isEnabled());
                   // Sent to the panel as a key press, so the shortcut is tested along with the
                   // action.
                   QTest::keyClick(&m.panel(), Qt::Key_R, Qt::ControlModifier);
                   EXPECT_TRUE(m.action(c::kRecordMenu)->isChecked());
                   EXPECT_TRUE(m.WaitPasses(5));
                   EXPECT_TRUE(m.Status().contains(QStringLiteral("REC "))) << m.Status().toStdString();
                   m.action(c::kRecordMenu)->trigger();
                   EXPECT_FALSE(m.action(c::kRecordMenu)->isChecked());
                   EXPECT_TRUE(m.Status().contains(QStringLiteral("recorded ")));
                   int videosWritten = 0;
                   for (const auto& entry : fs::directory_iterator(videos)) {
                     videosWritten += entry.path().extension() == ".avi" ? 1 : 0;
                   }
                   // One recording writes three .avi files. They are counted before the next
                   // recording starts, as that one would add its own.
                   EXPECT_EQ(videosWritten, 3);
                   // Closing the stream ends a recording too.
                   m.action(c::kRecordMenu)->trigger();
                   // Makes sure a recording is running, or the check after Close Video would pass
                   // without having tested anything.
                   ASSERT_TRUE(m.menus().session().recording());
                   QTest::mouseClick(m.f->button(c::kCloseVideo), Qt::LeftButton);
                   EXPECT_FALSE(m.menus().session().recording());
                   EXPECT_EQ(m.menus().session().lastRecording().stopReason, "stream closed");
                   // Esc (and a signal, which ends the panel as Esc does) ends the program.
                   m.OpenVideo();
                   EXPECT_TRUE(m.WaitPasses(1));
                   m.Open("&Capture");
                   m.action(c::kRecordMenu)->trigger();
                   ASSERT_TRUE(m.menus().session().recording()) << m.Status().toStdString();
                   // Esc ends the panel, but the fixture still owns the object, so the session can
                   // be asked afterwards why the recording stopped.
                   QTest::keyClick(&m.panel(), Qt::Key_Escape);
                   EXPECT_FALSE(m.menus().session().recording());
                   EXPECT_EQ(m.menus().session().lastRecording().stopReason, "program ended");
                 }}),
    RowName);

// A single "&" marks the next character as a menu's shortcut key, so one in a name is doubled to
// be drawn as itself. The number of a recent entry gets a single one on purpose: "&3" makes 3 the
// key. Without a number nothing is put in front.
TEST(SourceEntryTextTest, DoublesAmpersandsAndNumbersRecentEntries) {
  EXPECT_EQ(panel::SourceEntryText("R&D cam"), "R&&D cam");
  EXPECT_EQ(panel::SourceEntryText("walk.avi", 3), "&3 walk.avi");
}

}  // namespace
}  // namespace morvik
