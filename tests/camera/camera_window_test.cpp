// The "Camera Controls" window on the virtual camera: a widget of the kind each control asks
// for, grouped by class, changes set at once, states followed, and the reset.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <string>

#include "panel/camera_controls_window.h"
#include "tests/camera/virtual_camera.h"

namespace {

using morvik::panel::CameraControlsWindow;
using morvik::testing::ReadCameraControl;

class CameraWindow : public morvik::testing::VirtualCameraTest {
 protected:
  void SetUp() override {
    VirtualCameraTest::SetUp();
    if (IsSkipped()) return;
    window_.ShowCamera(0);
    window_.show();
  }
  template <typename W>
  W* Find(const char* name) {
    return window_.findChild<W*>(QString::fromLatin1(name));
  }
  CameraControlsWindow window_;
};

// Each kind of control has its widget; read-only and inactive ones cannot be changed.
TEST_F(CameraWindow, GivesEachKindItsWidget) {
  QWidget* brightness = Find<QWidget>("brightness");
  ASSERT_NE(brightness, nullptr);
  EXPECT_NE(brightness->findChild<QSlider*>(), nullptr);
  EXPECT_NE(brightness->findChild<QSpinBox*>(), nullptr);
  EXPECT_NE(Find<QCheckBox>("horizontal_flip"), nullptr);
  EXPECT_NE(Find<QComboBox>("menu"), nullptr);
  EXPECT_NE(Find<QComboBox>("integer_menu"), nullptr);
  EXPECT_NE(Find<QPushButton>("button"), nullptr);
  EXPECT_NE(Find<QLineEdit>("integer_64_bits"), nullptr);
  EXPECT_NE(Find<QLineEdit>("string"), nullptr);
  QWidget* readOnly = Find<QWidget>("read_only_integer_32_bits");
  ASSERT_NE(readOnly, nullptr);
  EXPECT_FALSE(readOnly->findChild<QSpinBox*>()->isEnabled());
  QStringList groups;
  for (const QGroupBox* box : window_.findChildren<QGroupBox*>()) groups << box->title();
  EXPECT_TRUE(groups.contains(QStringLiteral("User Controls"))) << groups.join(", ").toStdString();
  EXPECT_TRUE(groups.contains(QStringLiteral("Vivid Controls"))) << groups.join(", ").toStdString();
}

// A change is set on the camera at once; an inactive control follows the one that rules it;
// "Reset to defaults" puts the values back.
TEST_F(CameraWindow, SetsChangesAtOnceAndResets) {
  auto* brightness = Find<QWidget>("brightness")->findChild<QSpinBox*>();
  brightness->setValue(40);
  EXPECT_EQ(ReadCameraControl("brightness"), "40");
  Find<QCheckBox>("horizontal_flip")->click();
  EXPECT_EQ(ReadCameraControl("horizontal_flip"), "1");
  QComboBox* menu = Find<QComboBox>("menu");
  menu->setCurrentIndex(0);
  emit menu->activated(0);
  EXPECT_EQ(ReadCameraControl("menu"), "1");

  auto* gain = Find<QWidget>("gain")->findChild<QSpinBox*>();
  EXPECT_FALSE(gain->isEnabled());
  Find<QCheckBox>("gain_automatic")->click();
  EXPECT_TRUE(gain->isEnabled());

  Find<QPushButton>("resetToDefaults")->click();
  EXPECT_EQ(ReadCameraControl("brightness"), "128");
  EXPECT_EQ(ReadCameraControl("horizontal_flip"), "0");
  EXPECT_EQ(brightness->value(), 128);
  EXPECT_TRUE(window_.message().isEmpty()) << window_.message().toStdString();
}

}  // namespace
