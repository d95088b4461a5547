/*
 * Shows the controls of one camera as rows of widgets and sends the user's changes to it.
 * ShowCamera opens the camera, Build makes the rows and stores in shows_ a closure per control
 * that can display a value, and Refresh runs those closures, on a timer and after each change.
 * User edits go through Apply, which sets the control and then refreshes. Since refreshing also
 * moves widgets, signal blockers and refreshing_ keep displayed values from being sent back to the
 * camera.
 */
#include "panel/camera_controls_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <limits>

#include "source/camera_controls.h"

namespace morvik::panel {

namespace {

// A number that fits a slider and a spin box.
int Clamped(int64_t v) {
  // Control limits are 64-bit, Qt's are int: 4294967296 becomes 2147483647.
  return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(),
                                 std::numeric_limits<int>::max()));
}

}  // namespace

CameraControlsWindow::CameraControlsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("cameraControlsWindow"));
  setWindowTitle(QStringLiteral("Camera Controls"));
  auto* outer = new QVBoxLayout(this);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  auto* inner = new QWidget(scroll);
  groups_ = new QVBoxLayout(inner);
  scroll->setWidget(inner);
  outer->addWidget(scroll, 1);
  auto* foot = new QHBoxLayout;
  message_ = new QLabel(this);
  message_->setObjectName(QStringLiteral("cameraControlsMessage"));
  message_->setWordWrap(true);
  auto* reset = new QPushButton(QStringLiteral("Reset to defaults"), this);
  reset->setObjectName(QStringLiteral("resetToDefaults"));
  connect(reset, &QPushButton::clicked, this, &CameraControlsWindow::ResetToDefaults);
  foot->addWidget(message_, 1);
  foot->addWidget(reset);
  outer->addLayout(foot);
  resize(460, 560);
  // Only the interval is set here; ShowCamera starts the timer once a camera is open.
  refresh_.setInterval(500);
  connect(&refresh_, &QTimer::timeout, this, &CameraControlsWindow::Refresh);
}

// Defined here, where CameraControls is a complete type, because the header only declares it and
// unique_ptr must be able to delete it.
CameraControlsWindow::~CameraControlsWindow() = default;

QString CameraControlsWindow::message() const { return message_->text(); }

void CameraControlsWindow::Tell(const QString& text) { message_->setText(text); }

void CameraControlsWindow::ShowCamera(int index) {
  // A camera already open is left alone, but one that failed to open is tried again, as controls_
  // is then null.
  if (index == index_ && controls_) return;
  index_ = index;
  // The old camera's object is destroyed before the next one is opened, so the two never exist
  // together.
  controls_.reset();
  Tell({});
  if (index >= 0) {
    std::string error;
    controls_ = CameraControls::Open(index, error);
    if (!controls_) Tell(QString::fromStdString(error));
  } else {
    Tell(QStringLiteral("The source in use is not a camera."));
  }
  // Runs without a camera too, to remove the previous camera's rows.
  Build();
  if (controls_) {
    refresh_.start();
  } else {
    refresh_.stop();
  }
}

void CameraControlsWindow::Build() {
  // The closures hold plain pointers to the widgets deleted below, so they go first.
  shows_.clear();
  // takeAt hands over the item. Deleting a group box deletes its rows with it; the final stretch
  // has no widget, and deleting null does nothing.
  while (QLayoutItem* item = groups_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (!controls_) return;
  QGroupBox* box = nullptr;
  QFormLayout* form = nullptr;
  std::string group = "\n";
  for (const CameraControl& c : controls_->List()) {
    // A new box starts whenever the group differs from the preceding control's, so controls of one
    // group share a box only if they are listed together.
    if (c.group != group || box == nullptr) {
      group = c.group;
      box = new QGroupBox(QString::fromStdString(group));
      form = new QFormLayout(box);
      groups_->addWidget(box);
    }
    const QString label = QString::fromStdString(c.label);
    const std::string name = c.name;
    QWidget* row = nullptr;
    switch (c.kind) {
      case ControlKind::Integer: {
        row = new QWidget(box);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* slider = new QSlider(Qt::Horizontal, row);
        auto* spin = new QSpinBox(row);
        // Ranges are set before the signals are connected: a range without 0 moves the value to
        // its nearest limit, and that must not reach the camera.
        slider->setRange(Clamped(c.minimum), Clamped(c.maximum));
        slider->setSingleStep(std::max(1, Clamped(c.step)));
        spin->setRange(Clamped(c.minimum), Clamped(c.maximum));
        spin->setSingleStep(std::max(1, Clamped(c.step)));
        line->addWidget(slider, 1);
        line->addWidget(spin);
        // Slider and spin box drive each other. The loop ends because setting an unchanged value
        // emits nothing, and only the spin box calls Apply, so one move is sent once.
        connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
        connect(spin, qOverload<int>(&QSpinBox::valueChanged), slider, &QSlider::setValue);
        connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, [this, name](int v) {
          if (!refreshing_) Apply(name, std::to_string(v));
        });
        shows_[name] = [slider, spin](const std::string& v, bool active) {
          // With both blocked they no longer follow each other, so each is set by hand below.
          const QSignalBlocker a(slider), b(spin);
          const int n = Clamped(std::stoll(v.empty() ? "0" : v));
          slider->setValue(n);
          spin->setValue(n);
          slider->setEnabled(active);
          spin->setEnabled(active);
        };
        break;
      }
      case ControlKind::Boolean: {
        auto* check = new QCheckBox(box);
        connect(check, &QCheckBox::toggled, this, [this, name](bool on) {
          if (!refreshing_) Apply(name, on ? "1" : "0");
        });
        shows_[name] = [check](const std::string& v, bool active) {
          const QSignalBlocker block(check);
          check->setChecked(v != "0" && !v.empty());
          check->setEnabled(active);
        };
        row = check;
        break;
      }
      case ControlKind::Menu:
      case ControlKind::IntegerMenu: {
        auto* list = new QComboBox(box);
        // Each entry carries its menu index as data, since a row's position can differ from it:
        // entries 0 and 3 sit in rows 0 and 1.
        for (const auto& [index, entry] : c.menu) {
          list->addItem(QString::fromStdString(entry), QVariant::fromValue<qlonglong>(index));
        }
        // activated is emitted for a user's choice only, not for setCurrentIndex, so refreshing_
        // need not be tested.
        connect(list, qOverload<int>(&QComboBox::activated), this, [this, name, list](int at) {
          Apply(name, std::to_string(list->itemData(at).toLongLong()));
        });
        shows_[name] = [list](const std::string& v, bool active) {
          const QSignalBlocker block(list);
          list->setCurrentIndex(list->findData(QVariant::fromValue<qlonglong>(
              v.empty() ? 0 : std::stoll(v))));
          list->setEnabled(active);
        };
        row = list;
        break;
      }
      case ControlKind::Button: {
        auto* button = new QPushButton(label, box);
        connect(button, &QPushButton::clicked, this, [this, name] { Apply(name, "1"); });
        shows_[name] = [button](const std::string&, bool active) { button->setEnabled(active); };
        row = button;
        break;
      }
      case ControlKind::Integer64:
      case ControlKind::Bitmask:
      case ControlKind::String: {
        auto* edit = new QLineEdit(box);
        // editingFinished also comes when the field merely loses focus; the modified flag keeps
        // untouched text from being sent.
        connect(edit, &QLineEdit::editingFinished, this, [this, name, edit] {
          if (edit->isModified()) Apply(name, edit->text().toStdString());
          edit->setModified(false);
        });
        shows_[name] = [edit](const std::string& v, bool active) {
          // Text in a focused field is left alone, or the timer would overwrite what the user is
          // typing.
          if (!edit->hasFocus()) edit->setText(QString::fromStdString(v));
          edit->setEnabled(active);
        };
        row = edit;
        break;
      }
      // Gets no closure in shows_, so Refresh passes it by.
      case ControlKind::Other: {
        auto* note = new QLabel(QStringLiteral("(several values)"), box);
        note->setEnabled(false);
        row = note;
        break;
      }
    }
    row->setObjectName(QString::fromStdString(name));
    row->setToolTip(label);
    // A button already carries its label, so its row has none.
    form->addRow(c.kind == ControlKind::Button ? QString() : label, row);
  }
  groups_->addStretch(1);
  Refresh();
}

void CameraControlsWindow::Refresh() {
  if (!controls_) return;
  // Tells the change handlers that values now come from the camera, not from the user.
  refreshing_ = true;
  // Listed afresh each time, as the read-only and inactive flags can change while the camera runs.
  for (const CameraControl& c : controls_->List()) {
    const auto show = shows_.find(c.name);
    if (show == shows_.end()) continue;
    std::string value, error;
    controls_->Get(c, value, error);
    show->second(value, !c.readOnly && !c.inactive);
  }
  refreshing_ = false;
}

void CameraControlsWindow::Apply(const std::string& name, const std::string& value) {
  if (!controls_) return;
  std::string error;
  // The assignment is a single text, such as "name=1" for a ticked check box.
  if (controls_->SetAssignment(name + "=" + value, error)) {
    Tell({});
  } else {
    Tell(QString::fromStdString(error));
  }
  // Also needed after a refusal, to put the camera's actual value back in place of the refused
  // one.
  Refresh();
}

void CameraControlsWindow::ResetToDefaults() {
  if (!controls_) return;
  std::string error;
  // Success clears any earlier message.
  Tell(controls_->ResetToDefaults(error) ? QString() : QString::fromStdString(error));
  Refresh();
}

}  // namespace morvik::panel
