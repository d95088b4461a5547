#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace morvik {

// The kinds of camera control, as the camera's driver declares them.
enum class ControlKind { Integer, Integer64, Boolean, Menu, IntegerMenu, Button, Bitmask, String,
                         Other };

// The kind's short name, as the listing gives it ("int", "bool", "menu", "str").
const char* ControlKindName(ControlKind kind);

// One of a camera's own controls (brightness, a flip, a menu), as its driver describes it.
struct CameraControl {
  uint32_t id = 0;
  std::string name;   // the driver's label made a word: lower case, '_' between ("horizontal_flip")
  std::string label;  // the driver's own label ("Horizontal Flip")
  std::string group;  // the class it belongs to ("User Controls")
  ControlKind kind = ControlKind::Other;
  int64_t minimum = 0, maximum = 0, step = 0, defaultValue = 0;
  std::vector<std::pair<int64_t, std::string>> menu;  // a menu's entries: index and text
  bool readOnly = false;
  bool inactive = false;   // it has no effect now (another control rules it)
  bool isVolatile = false;  // it changes by itself (an automatic gain's current value)
};

// A camera's controls, read and set on a descriptor of their own, so they work while another
// descriptor (the stream's) takes frames.
class CameraControls {
 public:
  ~CameraControls();
  CameraControls(const CameraControls&) = delete;
  CameraControls& operator=(const CameraControls&) = delete;

  // Opens the controls of camera `index`; null with a one-line reason in `error`.
  static std::unique_ptr<CameraControls> Open(int index, std::string& error);

  // Every control the camera has, class by class, with its state as it is now.
  std::vector<CameraControl> List() const;
  // The control named `name`; false when there is none.
  bool Find(const std::string& name, CameraControl& control) const;
  // The current value as text (a number, a menu entry's index, a string); false with `error`.
  bool Get(const CameraControl& control, std::string& value, std::string& error) const;
  // Sets `control` from text: a number, a menu entry's index or text, true/false for a
  // boolean, anything for a button (pressed); false with a reason the user can act on.
  bool Set(const CameraControl& control, const std::string& value, std::string& error);
  // Sets the control named in "NAME=VALUE".
  bool SetAssignment(const std::string& assignment, std::string& error);
  // Puts every writable control back to its default; false with the first that refused.
  bool ResetToDefaults(std::string& error);

 private:
  CameraControls(int index, int fd) : index_(index), fd_(fd) {}
  const int index_;
  int fd_;
};

// One line per control, by class: name, kind, range, default and value (--list-controls).
std::string DescribeControls(const CameraControls& controls);

}  // namespace morvik
