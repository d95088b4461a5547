#include "panel/exchange.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <new>
#include <system_error>

#include "stream/controls.h"

namespace morvik::panel {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Only A to Z change, whatever the locale; other bytes pass through as they are.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// True when text begins with prefix, letter case ignored.
bool BeginsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  // This keeps text[i] in bounds below. An empty prefix passes and matches every text.
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  }
  return true;
}

// Skips leading blanks and reads an optional sign; returns the position after them.
size_t SkipBlanksAndSign(std::string_view text, bool& negative) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  // Written even when no sign follows, so the caller's old value never survives. Blanks after the
  // sign are not skipped: "- 5" leaves the caller at a blank, which reads as no number.
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  return i;
}

}  // namespace

// Works left to right and stops at the first non-digit: "-12abc" gives magnitudes 1 and 12, then
// the value -12.
IntegerRead ReadInteger(std::string_view text) {
  bool negative = false;
  size_t i = SkipBlanksAndSign(text, negative);
  if (i >= text.size() || !IsDigit(text[i])) return {};
  // The magnitude is capped just above what 32 bits hold, so any run of digits stays defined.
  constexpr int64_t kCap = int64_t{1} << 32;
  int64_t magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // With the magnitude at most 2^32 before each step, the next product plus digit stays far
    // inside 64 bits. The cap itself lies outside the 32-bit range with either sign, so a capped
    // number is still reported as OutOfRange.
    if (magnitude > kCap) magnitude = kCap;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  // The sign is applied in 64 bits first, so -2147483648 is accepted while 2147483648 is not.
  if (value > INT32_MAX || value < INT32_MIN) return {ReadStatus::OutOfRange, 0};
  return {ReadStatus::Ok, int(value)};
}

// Finds the end of the accepted form by hand and converts only that slice, so from_chars never
// sees "nan", "inf" or trailing text. "2.5e3xyz" is cut to "2.5e3" and gives 2500.
RealRead ReadReal(std::string_view text) {
  bool negative = false;
  const size_t start = SkipBlanksAndSign(text, negative);
  size_t i = start;
  // Counts digits on both sides of the point: ".5" and "5." are numbers, a lone "." is not.
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return {};
  // An exponent counts only when at least one digit follows its letter and sign.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // j looks ahead while i stays on the letter, so "3e+" falls back to the number 3 and ignores
    // the rest.
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      i = j;
    }
  }
  double value = 0.0;
  // The slice starts after the sign because from_chars rejects a leading plus; the minus is
  // applied to the result at the end.
  const std::string_view number = text.substr(start, i - start);
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value,
                                      std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range || !std::isfinite(value)) {
    return {ReadStatus::OutOfRange, 0.0};
  }
  if (result.ec != std::errc() || result.ptr != number.data() + number.size()) return {};
  return {ReadStatus::Ok, negative ? -value : value};
}

std::string FormatInteger(int value) {
  return std::to_string(value);
}

std::string FormatReal(double value) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  // to_chars writes no terminating zero, so the string is built from the two pointers.
  return std::string(buffer, result.ptr);
}

// A single pass over the pattern, so inserted bounds are never searched for placeholders
// themselves. With 1 and 100, "between %1 and %2" becomes "between 1 and 100"; a final "%" or a
// "%3" is copied unchanged.
std::string FillBounds(std::string_view pattern, const std::string& low, const std::string& high) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() &&
        (pattern[i + 1] == '1' || pattern[i + 1] == '2')) {
      out += pattern[i + 1] == '1' ? low : high;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// Both arguments are kept as references and must outlive this object.
DataExchange::DataExchange(StreamSettings& settings, FieldAccess& fields)
    : settings_(settings), fields_(fields) {}

bool DataExchange::UpdateData(bool save) {
  // A transfer never starts inside another one: the notification that asked for it is ignored.
  if (inTransfer_) return false;
  inTransfer_ = true;
  bool ok = false;
  try {
    // A value typed into a detector field goes into the record before a load replaces the
    // field's text, as leaving the field would have done.
    const int failed = !save && !typed_.empty() ? SaveTypedValues() : 0;
    ok = DoDataExchange(save);
    // The load has put the failing field's text back: the user goes on correcting it.
    if (failed != 0) fields_.FocusAndSelectAll(failed);
  } catch (const std::bad_alloc&) {
    fields_.ShowWarning(kInternalError);
    ok = false;
  }
  inTransfer_ = false;
  return ok;
}

// The order of the steps decides which of several bad fields is reported. A failed save is not
// rolled back: fields before the failing one already have their new values in the record, later
// ones keep their old values.
bool DataExchange::DoDataExchange(bool save) {
  namespace c = control;
  StreamSettings& s = settings_;
  ExchangeText(save, c::kSourceFrame, s.sourceCaption);
  if (!ExchangeInteger(save, c::kCameraHeight, s.cameraHeight, kCameraHeightRange,
                       s.reported.cameraHeight)) {
    return false;
  }
  if (!ExchangeInteger(save, c::kCameraWidth, s.cameraWidth, kCameraWidthRange,
                       s.reported.cameraWidth)) {
    return false;
  }
  if (!ExchangeReal(save, c::kFramesPerSecond, s.framesPerSecond, kFramesPerSecondRange,
                    s.reported.framesPerSecond)) {
    return false;
  }
  if (!ExchangeInteger(save, c::kImageHeight, s.imageHeight, kImageHeightRange)) return false;
  if (!ExchangeInteger(save, c::kImageWidth, s.imageWidth, kImageWidthRange)) return false;
  ExchangeText(save, c::kStatus, s.statusText);
  // Fields 1024 and 1003 are bound as controls only; nothing is copied.
  ExchangeListText(save, c::kColorModelList, s.colorModelText);
  if (!ExchangeInteger(save, c::kDifferencePercent, s.differencePercent, kDifferencePercentRange)) {
    return false;
  }
  if (!ExchangeInteger(save, c::kSobelX, s.sobelX, kSobelOrderRange)) return false;
  if (!ExchangeInteger(save, c::kSobelY, s.sobelY, kSobelOrderRange)) return false;
  return true;
}

int DataExchange::SaveTypedValues() {
  namespace c = control;
  StreamSettings& s = settings_;
  // Each returns the field's number when its typed text fails its check, else 0.
  const auto integer = [this](int id, int& value, Range<int> range) {
    return typed_.count(id) != 0 && !ExchangeInteger(true, id, value, range) ? id : 0;
  };
  const auto real = [this](int id, double& value, Range<double> range) {
    return typed_.count(id) != 0 && !ExchangeReal(true, id, value, range) ? id : 0;
  };
  // In the order of the exchange table, so that the first failing field is the one reported.
  if (int id = integer(c::kCameraHeight, s.cameraHeight, kCameraHeightRange)) return id;
  if (int id = integer(c::kCameraWidth, s.cameraWidth, kCameraWidthRange)) return id;
  if (int id = real(c::kFramesPerSecond, s.framesPerSecond, kFramesPerSecondRange)) return id;
  if (int id = integer(c::kImageHeight, s.imageHeight, kImageHeightRange)) return id;
  if (int id = integer(c::kImageWidth, s.imageWidth, kImageWidthRange)) return id;
  if (int id = integer(c::kDifferencePercent, s.differencePercent, kDifferencePercentRange)) {
    return id;
  }
  if (int id = integer(c::kSobelX, s.sobelX, kSobelOrderRange)) return id;
  return integer(c::kSobelY, s.sobelY, kSobelOrderRange);
}

bool DataExchange::ExchangeInteger(bool save, int id, int& value, Range<int> range, bool reported) {
  // After this step the field's text is in the record, or the record's value in the field.
  typed_.erase(id);
  if (!save) {
    fields_.SetText(id, FormatInteger(value));
    return true;
  }
  // The field still shows what the source reported, which the record holds: nothing to check.
  if (reported) return true;
  const IntegerRead read = ReadInteger(fields_.Text(id));
  const std::string between =
      FillBounds(kEnterIntegerBetween, FormatInteger(range.low), FormatInteger(range.high));
  if (read.status == ReadStatus::NoNumber) return Fail(id, kEnterInteger);
  // Too many digits: no 32-bit value to keep, so the old one stays.
  if (read.status == ReadStatus::OutOfRange) return Fail(id, between);
  // Stored before the range check: a readable number outside the range stays in the record
  // although the save fails.
  value = read.value;
  if (!range.contains(value)) return Fail(id, between);
  return true;
}

bool DataExchange::ExchangeReal(bool save, int id, double& value, Range<double> range,
                                bool reported) {
  typed_.erase(id);
  if (!save) {
    fields_.SetText(id, FormatReal(value));
    return true;
  }
  if (reported) return true;
  const RealRead read = ReadReal(fields_.Text(id));
  const std::string between =
      FillBounds(kEnterNumberBetween, FormatReal(range.low), FormatReal(range.high));
  if (read.status == ReadStatus::NoNumber) return Fail(id, kEnterNumber);
  if (read.status == ReadStatus::OutOfRange) return Fail(id, between);
  value = read.value;
  if (!range.contains(value)) return Fail(id, between);
  return true;
}

void DataExchange::ExchangeText(bool save, int id, std::string& value) {
  if (save) {
    value = fields_.Text(id);
  } else {
    fields_.SetText(id, value);
  }
}

// A load selects the first entry that begins with the value, letter case ignored, so with entries
// "Abc" and "ab" the value "ab" selects "Abc". When no entry fits, the value is written into the
// list's field as text.
void DataExchange::ExchangeListText(bool save, int id, std::string& value) {
  if (save) {
    value = fields_.Text(id);
    return;
  }
  const std::vector<std::string> entries = fields_.ListEntries(id);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (BeginsWithIgnoringCase(entries[i], value)) {
      fields_.SelectListEntry(id, int(i));
      return;
    }
  }
  fields_.SetText(id, value);
}

bool DataExchange::Fail(int id, const std::string& message) {
  fields_.ShowWarning(message);
  // Comes after the modal warning, so the focus ends on the faulty field, ready for retyping. The
  // constant false lets callers return this call directly.
  fields_.FocusAndSelectAll(id);
  return false;
}

void DataExchange::InitialiseFields() {
  namespace c = control;
  // These starting texts are replaced by the record's values in the load that closes this method.
  fields_.SetText(c::kCameraHeight, "480");
  fields_.SetText(c::kCameraWidth, "640");
  fields_.SetText(c::kFramesPerSecond, "5");
  fields_.SetText(c::kImageHeight, "480");
  fields_.SetText(c::kImageWidth, "640");
  settings_.FillTables();
  settings_.colorModelText = settings_.colorModelNames[0];
  settings_.statusText = kClosedText;
  // The format list is filled out of table order on purpose: 0, then 2 and 1 both at position 1.
  fields_.InsertListEntry(c::kColorFormatList, 0, settings_.colorFormatNames[0]);
  fields_.InsertListEntry(c::kColorFormatList, 1, settings_.colorFormatNames[1]);
  // Inserting at position 1 again pushes the previous entry down, so the list reads 0, 2, 1. A
  // list position is therefore no table index, and OnColorFormatChange works with the entry's
  // text.
  fields_.InsertListEntry(c::kColorFormatList, 1, settings_.colorFormatNames[2]);
  fields_.SelectListEntry(c::kColorFormatList, 0);
  for (size_t i = 0; i < settings_.colorModelNames.size(); ++i) {
    fields_.InsertListEntry(c::kColorModelList, int(i), settings_.colorModelNames[i]);
  }
  fields_.SelectListEntry(c::kColorModelList, 0);
  UpdateData(false);
}

void DataExchange::OnColorFormatChange() {
  if (inTransfer_) return;
  const int position = fields_.ListSelection(control::kColorFormatList);
  const std::vector<std::string> entries = fields_.ListEntries(control::kColorFormatList);
  // The position is -1 when nothing is selected; the old text then stays.
  if (position >= 0 && position < int(entries.size()))
    settings_.colorFormatText = entries[position];
  UpdateData(false);
}

void DataExchange::OnColorModelChange() {
  if (inTransfer_) return;
  const int position = fields_.ListSelection(control::kColorModelList);
  const std::vector<std::string> entries = fields_.ListEntries(control::kColorModelList);
  // Set before the save because the save reaches this list only after the camera and image fields:
  // if one of those fails, the new model is in the record all the same.
  if (position >= 0 && position < int(entries.size())) settings_.colorModelText = entries[position];
  UpdateData(true);
}

void DataExchange::OnDetectorFieldKillFocus() {
  if (inTransfer_) return;
  // Saves the whole panel and not just the field left, so a bad value in an earlier field is
  // reported first.
  UpdateData(true);
}

void DataExchange::NoteEdited(int id) {
  namespace c = control;
  StreamSettings::Reported& reported = settings_.reported;
  if (id == c::kCameraWidth) reported.cameraWidth = false;
  if (id == c::kCameraHeight) reported.cameraHeight = false;
  if (id == c::kFramesPerSecond) reported.framesPerSecond = false;
  typed_.insert(id);
}

IconPosition MinimizedIconPosition(int clientWidth, int clientHeight, int iconWidth,
                                   int iconHeight) {
  // C++ division truncates toward zero, as the rule asks.
  return {(clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2};
}

bool IsAboutSystemCommand(unsigned command) {
  // Values 16 to 31 pass, for example 0x13 becomes 0x10; 0x20 does not.
  return (command & ~0xFu) == 16u;
}

}  // namespace morvik::panel
