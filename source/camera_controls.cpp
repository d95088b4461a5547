/*
 * Lists, reads and sets the controls of a V4L2 camera through one open device descriptor. List
 * asks the driver for its controls and turns each into a description with a name made from its
 * label, and the name lookup, the reset and the text listing all build on it. Get and Set take
 * such a description and use its id, kind and limits to choose how the value travels. Text values
 * are checked against the description before the driver is asked, and failures come back as false
 * with a sentence in the error argument.
 */
#include "source/camera_controls.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <sstream>

#include "source/device_control.h"

namespace morvik {

namespace {

// "Gain, Automatic" -> "gain_automatic": lower case, one '_' for each run of other characters.
std::string WordOf(const char* label) {
  std::string word;
  // An underscore is added only after a letter or digit, so leading punctuation gives nothing and
  // the comma and space in "Gain, Automatic" give one.
  for (const char* c = label; *c != '\0'; ++c) {
    const unsigned char u = static_cast<unsigned char>(*c);
    if (std::isalnum(u)) {
      word += char(std::tolower(u));
    } else if (!word.empty() && word.back() != '_') {
      word += '_';
    }
  }
  while (!word.empty() && word.back() == '_') word.pop_back();
  return word;
}

// Types without a case become Other, which Get answers with an empty value and Set refuses.
ControlKind KindOf(uint32_t type) {
  switch (type) {
    case V4L2_CTRL_TYPE_INTEGER:
      return ControlKind::Integer;
    case V4L2_CTRL_TYPE_INTEGER64:
      return ControlKind::Integer64;
    case V4L2_CTRL_TYPE_BOOLEAN:
      return ControlKind::Boolean;
    case V4L2_CTRL_TYPE_MENU:
      return ControlKind::Menu;
    case V4L2_CTRL_TYPE_INTEGER_MENU:
      return ControlKind::IntegerMenu;
    case V4L2_CTRL_TYPE_BUTTON:
      return ControlKind::Button;
    case V4L2_CTRL_TYPE_BITMASK:
      return ControlKind::Bitmask;
    case V4L2_CTRL_TYPE_STRING:
      return ControlKind::String;
  }
  return ControlKind::Other;
}

// Reads a whole number (decimal, or 0x hexadecimal); false for anything else.
bool ReadNumber(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would make a good number fail.
  errno = 0;
  char* end = nullptr;
  const long long read = std::strtoll(text.c_str(), &end, 0);
  // The whole text must be used up: "12px" stops at the p and is refused.
  if (errno != 0 || end == nullptr || *end != '\0') return false;
  value = read;
  return true;
}

}  // namespace

const char* ControlKindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::Integer:
      return "int";
    case ControlKind::Integer64:
      return "int64";
    case ControlKind::Boolean:
      return "bool";
    case ControlKind::Menu:
      return "menu";
    case ControlKind::IntegerMenu:
      return "intmenu";
    case ControlKind::Button:
      return "button";
    case ControlKind::Bitmask:
      return "bitmask";
    case ControlKind::String:
      return "str";
    case ControlKind::Other:
      break;
  }
  return "other";
}

// The object owns the descriptor that Open handed it.
CameraControls::~CameraControls() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<CameraControls> CameraControls::Open(int index, std::string& error) {
  const std::string path = "/dev/video" + std::to_string(index);
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "camera " + std::to_string(index) + " does not open (" + std::strerror(errno) + ")";
    return nullptr;
  }
  return std::unique_ptr<CameraControls>(new CameraControls(index, fd));
}

std::vector<CameraControl> CameraControls::List() const {
  std::vector<CameraControl> controls;
  std::string group;
  v4l2_query_ext_ctrl query{};
  // With these flags the driver answers with the next control above the given id, starting from 0.
  // The second flag brings in arrays and compound controls too.
  query.id = V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
  while (DeviceControl(fd_, VIDIOC_QUERY_EXT_CTRL, &query) == 0) {
    const uint32_t id = query.id;
    // The driver has overwritten the id with the plain one it found. The flags go back on before
    // either continue below, or the next query would not move on to the following control.
    query.id = id | V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND;
    // A class entry is a heading, not a control; its name becomes the group of the controls after
    // it, until the next heading.
    if (query.type == V4L2_CTRL_TYPE_CTRL_CLASS) {
      group = query.name;
      continue;
    }
    if (query.flags & V4L2_CTRL_FLAG_DISABLED) continue;
    CameraControl c;
    c.id = id;
    c.label = query.name;
    c.name = WordOf(query.name);
    c.group = group;
    // Arrays and compound values are shown, never set: they have no single value.
    c.kind = query.nr_of_dims > 0 ? ControlKind::Other : KindOf(query.type);
    c.minimum = query.minimum;
    c.maximum = query.maximum;
    c.step = int64_t(query.step);
    c.defaultValue = query.default_value;
    c.readOnly = (query.flags & V4L2_CTRL_FLAG_READ_ONLY) != 0;
    c.inactive = (query.flags & V4L2_CTRL_FLAG_INACTIVE) != 0;
    c.isVolatile = (query.flags & V4L2_CTRL_FLAG_VOLATILE) != 0;
    if (c.kind == ControlKind::Menu || c.kind == ControlKind::IntegerMenu) {
      for (int64_t i = query.minimum; i <= query.maximum; ++i) {
        v4l2_querymenu entry{};
        entry.id = id;
        entry.index = uint32_t(i);
        // A number without an entry is left out, so a range of 0 to 3 lacking 2 gives 0, 1 and 3.
        // The number is therefore kept beside each text and is not the position in the vector.
        if (DeviceControl(fd_, VIDIOC_QUERYMENU, &entry) != 0) continue;
        c.menu.emplace_back(i, c.kind == ControlKind::Menu
                                   ? std::string(reinterpret_cast<const char*>(entry.name))
                                   : std::to_string(entry.value));
      }
    }
    controls.push_back(std::move(c));
  }
  return controls;
}

// Queries the driver anew on each call, so limits and flags are current. When two labels reduce to
// the same word, the first one listed wins.
bool CameraControls::Find(const std::string& name, CameraControl& control) const {
  for (CameraControl& c : List()) {
    if (c.name == name) {
      control = std::move(c);
      return true;
    }
  }
  return false;
}

bool CameraControls::Get(const CameraControl& control, std::string& value,
                         std::string& error) const {
  v4l2_ext_control one{};
  one.id = control.id;
  std::string text;
  if (control.kind == ControlKind::String) {
    // A string control's maximum is its longest length without the closing NUL, hence one byte
    // more. The request points into this buffer, so it must not be resized before the call.
    text.assign(size_t(control.maximum) + 1, '\0');
    one.size = uint32_t(text.size());
    one.string = text.data();
  } else if (control.kind == ControlKind::Button || control.kind == ControlKind::Other) {
    // These kinds have no single value to read, which counts as success with an empty text.
    value.clear();
    return true;
  }
  v4l2_ext_controls all{};
  all.which = V4L2_CTRL_WHICH_CUR_VAL;
  all.count = 1;
  all.controls = &one;
  if (DeviceControl(fd_, VIDIOC_G_EXT_CTRLS, &all) != 0) {
    error = "cannot read " + control.name + ": " + std::strerror(errno);
    return false;
  }
  if (control.kind == ControlKind::String) {
    // Taken as a C string, so the unused zero bytes of the buffer are dropped.
    value = text.c_str();
  } else if (control.kind == ControlKind::Integer64) {
    value = std::to_string(one.value64);
  } else if (control.kind == ControlKind::Bitmask) {
    // The signed field is read as unsigned: a mask with only its top bit set prints as 2147483648,
    // not -2147483648.
    value = std::to_string(uint32_t(one.value));
  } else {
    value = std::to_string(one.value);
  }
  return true;
}

bool CameraControls::Set(const CameraControl& control, const std::string& value,
                         std::string& error) {
  const std::string what = control.name + "=" + value;
  if (control.readOnly) {
    error = "camera " + std::to_string(index_) + " refuses " + what + ": " + control.name +
            " is read-only";
    return false;
  }
  v4l2_ext_control one{};
  one.id = control.id;
  // The request needs a writable character pointer that stays valid until the driver call, so the
  // value is copied.
  std::string text = value;
  int64_t number = 0;
  switch (control.kind) {
    case ControlKind::Button:
      // A button has no value of its own, and the text after the equals sign plays no part.
      one.value = 1;
      break;
    case ControlKind::String:
      // The size counts the closing NUL, which std::string keeps after its characters.
      one.size = uint32_t(text.size() + 1);
      one.string = text.data();
      break;
    case ControlKind::Boolean:
      if (value == "true" || value == "on") {
        number = 1;
      } else if (value == "false" || value == "off") {
        number = 0;
      } else if (!ReadNumber(value, number)) {
        error = what + ": " + control.name + " takes 0 or 1";
        return false;
      }
      one.value = number != 0 ? 1 : 0;
      break;
    case ControlKind::Menu:
    case ControlKind::IntegerMenu: {
      // A value that reads as a number is taken as an entry's number; texts are compared, exactly,
      // only when it does not.
      bool found = ReadNumber(value, number);
      for (const auto& [index, entry] : control.menu) {
        if (!found && entry == value) {
          number = index;
          found = true;
        }
      }
      if (!found) {
        error = what + ": " + control.name + " takes an entry's number or text";
        return false;
      }
      // A menu may skip numbers in its range; the driver would refuse one without saying why.
      bool entry = false;
      std::string entries;
      for (const auto& [index, label] : control.menu) {
        // The loop does two jobs: it checks that the number is listed and gathers the numbers,
        // such as "0, 1, 3", for the refusal below.
        entry = entry || index == number;
        entries += (entries.empty() ? "" : ", ") + std::to_string(index);
      }
      if (!entry) {
        error = "camera " + std::to_string(index_) + " refuses " + what + ": " + control.name +
                " has no entry " + std::to_string(number) + " (its entries: " + entries + ")";
        return false;
      }
      one.value = int32_t(number);
      break;
    }
    case ControlKind::Integer:
    case ControlKind::Bitmask:
    case ControlKind::Integer64:
      if (!ReadNumber(value, number)) {
        error = what + ": " + control.name + " takes a whole number";
        return false;
      }
      // The driver would clamp a value out of range without a word; it is refused here.
      if (control.kind != ControlKind::Bitmask &&
          (number < control.minimum || number > control.maximum)) {
        error = "camera " + std::to_string(index_) + " refuses " + what + ": out of its range " +
                std::to_string(control.minimum) + " to " + std::to_string(control.maximum);
        return false;
      }
      if (control.kind == ControlKind::Integer64) {
        // Both fields share storage in the request, and the driver reads the one that fits the
        // control's type.
        one.value64 = number;
      } else {
        one.value = int32_t(number);
      }
      break;
    case ControlKind::Other:
      error = what + ": " + control.name + " holds more than one value and is not set here";
      return false;
  }
  v4l2_ext_controls all{};
  all.which = V4L2_CTRL_WHICH_CUR_VAL;
  all.count = 1;
  all.controls = &one;
  if (DeviceControl(fd_, VIDIOC_S_EXT_CTRLS, &all) != 0) {
    // Kept at once, since building the message may change errno.
    const int failure = errno;
    error = "camera " + std::to_string(index_) + " refuses " + what + ": ";
    if (failure == ERANGE) {
      error += "out of its range " + std::to_string(control.minimum) + " to " +
               std::to_string(control.maximum);
    } else if (failure == EACCES || failure == EPERM) {
      error += control.name + " cannot be set now";
    } else {
      error += std::strerror(failure);
    }
    return false;
  }
  return true;
}

bool CameraControls::SetAssignment(const std::string& assignment, std::string& error) {
  // Only the first equals sign splits, so "a=b=c" sets a to "b=c". An empty name is refused here,
  // while an empty value is passed on for Set to judge.
  const size_t equals = assignment.find('=');
  if (equals == std::string::npos || equals == 0) {
    error = "a control is set as NAME=VALUE, not '" + assignment + "'";
    return false;
  }
  const std::string name = assignment.substr(0, equals);
  CameraControl control;
  if (!Find(name, control)) {
    error = "camera " + std::to_string(index_) + " has no control '" + name + "'";
    return false;
  }
  return Set(control, assignment.substr(equals + 1), error);
}

// Stops at the first refusal, leaving the controls before it already reset. The list is read once,
// so each control is judged by the flags it had at the start.
bool CameraControls::ResetToDefaults(std::string& error) {
  for (const CameraControl& c : List()) {
    if (c.readOnly || c.inactive || c.kind == ControlKind::Button ||
        c.kind == ControlKind::String || c.kind == ControlKind::Other) {
      continue;
    }
    // The default goes through Set as text and meets the same checks as a typed value; for a menu
    // it is the entry's number.
    if (!Set(c, std::to_string(c.defaultValue), error)) return false;
  }
  return true;
}

std::string DescribeControls(const CameraControls& controls) {
  std::ostringstream text;
  // A starting value unlike an empty group name, so that a first control without a group still
  // begins with a heading line.
  std::string group = "\n";
  for (const CameraControl& c : controls.List()) {
    if (c.group != group) {
      group = c.group;
      text << group << "\n";
    }
    std::string value, error;
    // A failed read does not end the listing: the value stays empty and the control is still shown
    // with its limits.
    controls.Get(c, value, error);
    text << "  " << c.name << " (" << ControlKindName(c.kind) << ")";
    if (c.kind != ControlKind::Button && c.kind != ControlKind::Other) {
      text << ": min=" << c.minimum << " max=" << c.maximum;
      if (c.kind != ControlKind::Boolean) text << " step=" << c.step;
      text << " default=" << c.defaultValue << " value=" << value;
    }
    if (c.readOnly) text << " read-only";
    if (c.inactive) text << " inactive";
    if (c.isVolatile) text << " volatile";
    text << "\n";
    for (const auto& [index, entry] : c.menu) text << "    " << index << ": " << entry << "\n";
  }
  return text.str();
}

}  // namespace morvik
