#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pass/settings.h"

namespace morvik::panel {

// Messages of the data exchange; %1 and %2 stand for the bounds.
inline constexpr const char* kEnterInteger = "Enter an integer.";
inline constexpr const char* kEnterNumber = "Enter a number.";
inline constexpr const char* kEnterIntegerBetween = "Enter an integer between %1 and %2.";
inline constexpr const char* kEnterNumberBetween = "Enter a number between %1 and %2.";
inline constexpr const char* kInternalError = "Internal application error.";

// Outcome of reading a number from a field's text.
enum class ReadStatus {
  Ok,          // a number was read
  NoNumber,    // no number at the start of the text
  OutOfRange,  // digits were read but the value has no representation (too many digits)
};

struct IntegerRead {
  ReadStatus status = ReadStatus::NoNumber;
  int value = 0;
};

struct RealRead {
  ReadStatus status = ReadStatus::NoNumber;
  double value = 0.0;
};

// Reads one decimal integer as a formatted read does: leading blanks, an optional sign, digits;
// the rest of the text is ignored. Values beyond 32 bits are OutOfRange.
IntegerRead ReadInteger(std::string_view text);

// Reads one real number: leading blanks, an optional sign, decimal digits with an optional point
// and an optional exponent; the rest is ignored. Only this decimal form is accepted (no "nan",
// "inf" or hexadecimal). A value beyond the range of a double is OutOfRange.
RealRead ReadReal(std::string_view text);

// An integer in plain decimal.
std::string FormatInteger(int value);

// A real in general notation with up to 15 significant digits ("%.15g"), locale-independent.
std::string FormatReal(double value);

// Replaces %1 and %2 in pattern by low and high.
std::string FillBounds(std::string_view pattern, const std::string& low, const std::string& high);

// What the data exchange needs of the panel's controls, addressed by control number. For a list,
// Text is the displayed text of its field.
class FieldAccess {
 public:
  virtual ~FieldAccess() = default;

  // The whole text of a control.
  virtual std::string Text(int id) = 0;
  // Replaces the text of a control.
  virtual void SetText(int id, const std::string& text) = 0;
  // The entries of a list, top to bottom.
  virtual std::vector<std::string> ListEntries(int id) = 0;
  // Inserts an entry into a list at a position.
  virtual void InsertListEntry(int id, int position, const std::string& text) = 0;
  // The selected position of a list, or -1.
  virtual int ListSelection(int id) = 0;
  // Selects a list entry; its text then shows in the list's field.
  virtual void SelectListEntry(int id, int position) = 0;
  // Gives a control the focus and selects its whole text.
  virtual void FocusAndSelectAll(int id) = 0;
  // Shows a modal warning with the application's name as title; returns when dismissed.
  virtual void ShowWarning(const std::string& text) = 0;
};

// The transfer between the panel's fields and the settings, and the panel's handlers that use
// it. Holds no widget: everything goes through FieldAccess.
class DataExchange {
 public:
  DataExchange(StreamSettings& settings, FieldAccess& fields);

  // Save (fields into settings, with checks and messages) or load (settings into fields). Returns
  // false when a save step failed; the later steps are then not done.
  bool UpdateData(bool save);

  // True while a transfer runs, message boxes of the transfer included. Notifications from the
  // controls that arrive meanwhile are to be ignored.
  bool inTransfer() const { return inTransfer_; }

  // The field steps of panel initialisation: the starting texts, the tables, the two lists and
  // the closing load transfer.
  void InitialiseFields();

  // Selection change of the color-format list 1003.
  void OnColorFormatChange();
  // Selection change of the color-model list 1025.
  void OnColorModelChange();
  // Focus loss of field 1026, 1028 or 1029.
  void OnDetectorFieldKillFocus();

  // The user changed the text of a field (typing, pasting). A camera value that the source
  // reported is range-checked again from now on; the typed value is saved, with its field's
  // checks and message, before the next load transfer could overwrite it.
  void NoteEdited(int id);

 private:
  bool DoDataExchange(bool save);
  // Saves the fields typed into since a transfer last read them, with their checks, in the
  // table's order. Returns the first field that failed, or 0.
  int SaveTypedValues();
  // `reported`: the value came from the source and the field is unedited; a save leaves it.
  bool ExchangeInteger(bool save, int id, int& value, Range<int> range, bool reported = false);
  bool ExchangeReal(bool save, int id, double& value, Range<double> range, bool reported = false);
  void ExchangeText(bool save, int id, std::string& value);
  void ExchangeListText(bool save, int id, std::string& value);
  bool Fail(int id, const std::string& message);

  StreamSettings& settings_;
  FieldAccess& fields_;
  bool inTransfer_ = false;
  std::set<int> typed_;  // number fields whose typed text no transfer has read yet
};

// Where a minimized window draws its icon: (client - icon + 1) / 2 in each direction, the
// quotient truncated toward zero.
struct IconPosition {
  int x, y;
};
IconPosition MinimizedIconPosition(int clientWidth, int clientHeight, int iconWidth,
                                   int iconHeight);

// True when a system-menu command opens the About box: its value with the four low bits cleared
// is 16.
bool IsAboutSystemCommand(unsigned command);

}  // namespace morvik::panel
