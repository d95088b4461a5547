#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QLabel;
class QVBoxLayout;

namespace morvik {
class CameraControls;
}

namespace morvik::panel {

// "Camera Controls": the controls of the camera in use, class by class, each with the widget its
// kind asks for (a slider and a spin box for a number, a check box, a list for a menu, a button),
// read-only ones disabled, inactive ones greyed; a change is set on the camera at once. Values
// and states are read again twice a second, so volatile and inactive controls follow the camera.
class CameraControlsWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CameraControlsWindow(QWidget* parent = nullptr);
  ~CameraControlsWindow() override;

  // Shows the controls of camera `index`; a negative index says that the source is no camera.
  void ShowCamera(int index);
  // The last refusal or failure, as shown at the window's foot ("" when none).
  QString message() const;

 private:
  void Build();
  void Refresh();
  void Apply(const std::string& name, const std::string& value);
  void ResetToDefaults();
  void Tell(const QString& text);

  std::unique_ptr<CameraControls> controls_;
  int index_ = -1;
  QVBoxLayout* groups_ = nullptr;
  QLabel* message_ = nullptr;
  QTimer refresh_;
  bool refreshing_ = false;
  // Per control name: what puts the camera's current value and state into its widgets.
  std::map<std::string, std::function<void(const std::string& value, bool active)>> shows_;
};

}  // namespace morvik::panel
