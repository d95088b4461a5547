// The panel on the virtual camera: a capture while the camera streams records the controls set
// in its "Camera Controls" window, and the Source menu follows the camera as it goes and comes
// back.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <filesystem>
#include <string>
#include <variant>

#include "panel/camera_controls_window.h"
#include "panel/stream_menus.h"
#include "record/capture_record.h"
#include "record/replay.h"
#include "stream/controls.h"
#include "tests/camera/virtual_camera.h"
#include "tests/panel/panel_support.h"
#include "tests/support/files.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
namespace c = morvik::control;
using morvik::testing::PanelFixture;

using CameraPanel = morvik::testing::VirtualCameraTest;

// How many different source images the panel's passes have shown since the last call: the
// camera writes its frame count into each picture, so every frame differs from the one before.
struct PassCounter {
  explicit PassCounter(PanelFixture& fixture) : f(fixture) {}
  bool WaitFor(int passes) {
    int seen = 0;
    return QTest::qWaitFor(
        [&] {
          const morvik::Image* source = f.panel->controller().state().images.sourceImage.get();
          if (source == nullptr) return false;
          const cv::Mat now = source->mat.clone();
          if (last.empty() || now.size() != last.size() || cv::norm(now, last, cv::NORM_INF) > 0) {
            ++seen;
          }
          last = now;
          return seen >= passes;
        },
        60000);
  }
  PanelFixture& f;
  cv::Mat last;
};

// Brightness set in the window while the camera streams is in the record of the capture taken
// after it; the capture replays as any other.
TEST_F(CameraPanel, CaptureRecordsTheControlsItWasTakenAt) {
  const morvik::testing::ScratchFolder snapshots("capture");
  PanelFixture f("camera:0");
  f.panel->controller().SetSnapshotFolder(snapshots.path());
  f.panel->controller().SetSnapshotClock([] { return int64_t(1262304000); });
  for (const auto& [id, text] : {std::pair{c::kCameraWidth, "320"}, {c::kCameraHeight, "180"},
                                 {c::kImageWidth, "320"}, {c::kImageHeight, "180"}}) {
    f.edit(id)->setText(QString::fromLatin1(text));
  }
  QTest::mouseClick(f.button(c::kOpenVideo), Qt::LeftButton);
  PassCounter passes(f);
  ASSERT_TRUE(passes.WaitFor(2)) << f.edit(c::kStatus)->text().toStdString();

  f.panel->streamMenus().action(c::kCameraControlsMenu)->trigger();
  auto* window = f.panel->findChild<morvik::panel::CameraControlsWindow*>();
  ASSERT_NE(window, nullptr);
  QWidget* brightness = window->findChild<QWidget*>(QStringLiteral("brightness"));
  ASSERT_NE(brightness, nullptr);
  brightness->findChild<QSpinBox*>()->setValue(40);
  // The frames filled before the change have gone through the passes after these.
  ASSERT_TRUE(passes.WaitFor(4));
  QTest::mouseClick(f.button(c::kCapture), Qt::LeftButton);

  const fs::path path = snapshots / "MORVIK1262304000.json";
  std::string error;
  const std::optional<morvik::CaptureRecord> record =
      morvik::ParseCaptureRecord(morvik::testing::ReadAll(path), error);
  ASSERT_TRUE(record) << path << ": " << error;
  const morvik::ControlValue* recorded = morvik::testing::RecordedControl(*record, "brightness");
  ASSERT_NE(recorded, nullptr) << morvik::testing::ReadAll(path);
  EXPECT_EQ(recorded->value, (std::variant<int64_t, std::string>(int64_t(40))));
  const morvik::ControlValue* menu = morvik::testing::RecordedControl(*record, "menu");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->label, "Menu Item 3");

  const morvik::ReplayResult replay = morvik::ReplayCapture(path, snapshots / "replayed");
  EXPECT_EQ(replay.verdict, morvik::ReplayVerdict::Same) << replay.message;
}

// The texts of the Source menu's entries as the user opens it.
QStringList SourceMenu(PanelFixture& f) {
  QMenu* menu = f.panel->streamMenus().menu("&Source");
  emit menu->aboutToShow();
  QStringList texts;
  for (const QAction* a : menu->actions()) texts << a->text();
  return texts;
}

// A camera that goes (its driver removed) leaves the Source menu, and shows there again once
// it is back.
TEST_F(CameraPanel, SourceMenuFollowsTheCameraGoneAndBack) {
  const QString camera = QStringLiteral("Camera 0: vivid-000-vid-cap");
  PanelFixture f("pattern");
  EXPECT_TRUE(SourceMenu(f).contains(camera)) << SourceMenu(f).join(", ").toStdString();
  ASSERT_TRUE(morvik::testing::CameraReadersFinished());
  ASSERT_TRUE(morvik::testing::RemoveVirtualCamera()) << "the camera's driver stays loaded";
  const QStringList gone = SourceMenu(f);
  ASSERT_TRUE(morvik::testing::LoadVirtualCamera()) << "the camera does not come back";
  EXPECT_FALSE(gone.contains(camera)) << gone.join(", ").toStdString();
  EXPECT_TRUE(gone.contains(QStringLiteral("No camera found"))) << gone.join(", ").toStdString();
  const QStringList back = SourceMenu(f);
  EXPECT_TRUE(back.contains(camera)) << back.join(", ").toStdString();
}

}  // namespace
