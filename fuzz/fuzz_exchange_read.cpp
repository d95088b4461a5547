// Fuzzes the number reads of the data exchange against a plain model of a formatted read (skip
// blanks, optional sign, the digits; the rest ignored), and one save transfer of the text in
// every numeric field against what the record must hold afterwards.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "panel/exchange.h"
#include "stream/controls.h"
#include "tests/panel/fake_fields.h"

namespace {

using morvik::panel::ReadStatus;

[[noreturn]] void Fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "fuzz_exchange_read: %s for the text '%s'\n", what, text.c_str());
  std::abort();
}

bool Blank(char c) {
  return std::strchr(" \t\n\v\f\r", c) != nullptr && c != '\0';
}
bool Digit(char c) {
  return c >= '0' && c <= '9';
}

// The integer a formatted read takes: status and value, with no arithmetic on the digits until
// it is known that they fit.
morvik::panel::IntegerRead ModelInteger(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && Blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t first = i;
  while (i < text.size() && Digit(text[i])) ++i;
  if (i == first) return {ReadStatus::NoNumber, 0};
  std::string digits(text.substr(first, i - first));
  const size_t nonZero = digits.find_first_not_of('0');
  digits = nonZero == std::string::npos ? "0" : digits.substr(nonZero);
  if (digits.size() > 10) return {ReadStatus::OutOfRange, 0};
  const long long magnitude = std::stoll(digits);
  const long long value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX || value < INT32_MIN) return {ReadStatus::OutOfRange, 0};
  return {ReadStatus::Ok, int(value)};
}

// The real a formatted read takes, decimal forms only: the longest prefix of the form
// [blanks][sign]digits[.digits][e[sign]digits] with at least one digit, converted by strtod.
// Whether an underflowing value is read as a tiny number or refused is left open (both give the
// range message in every real field); `underflow` says that the text is such a case.
morvik::panel::RealRead ModelReal(std::string_view text, bool& underflow) {
  underflow = false;
  size_t i = 0;
  while (i < text.size() && Blank(text[i])) ++i;
  const size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && Digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && Digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return {ReadStatus::NoNumber, 0.0};
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && Digit(text[j])) {
      while (j < text.size() && Digit(text[j])) ++j;
      i = j;
    }
  }
  const std::string number(text.substr(start, i - start));
  errno = 0;
  const double value = std::strtod(number.c_str(), nullptr);
  if (std::isinf(value)) return {ReadStatus::OutOfRange, 0.0};
  if (errno == ERANGE) underflow = true;
  return {ReadStatus::Ok, value};
}

void CheckInteger(const std::string& text) {
  const auto got = morvik::panel::ReadInteger(text);
  const auto want = ModelInteger(text);
  if (got.status != want.status) Fail("integer status differs", text);
  if (got.status == ReadStatus::Ok && got.value != want.value) Fail("integer differs", text);
  // Where the C library's own formatted read is defined (the value fits), it must agree too.
  if (want.status == ReadStatus::Ok && text.find('\0') == std::string::npos) {
    int scanned = 0;
    if (std::sscanf(text.c_str(), "%d", &scanned) != 1 || scanned != want.value) {
      Fail("integer differs from sscanf", text);
    }
  }
}

void CheckReal(const std::string& text) {
  bool underflow = false;
  const auto got = morvik::panel::ReadReal(text);
  const auto want = ModelReal(text, underflow);
  if (underflow && (got.status == ReadStatus::OutOfRange ||
                    (got.status == ReadStatus::Ok && std::fabs(got.value) < 1e-300))) {
    return;
  }
  if (got.status != want.status) Fail("real status differs", text);
  if (got.status == ReadStatus::Ok && std::memcmp(&got.value, &want.value, sizeof got.value) != 0 &&
      !(got.value == 0 && want.value == 0)) {
    Fail("real differs", text);
  }
}

// One save transfer with the text in one numeric field and valid values elsewhere: the record
// holds the read value when one was read (in range or not), else its old value; the transfer
// passes only for an in-range value.
void CheckTransfer(const std::string& text, int which) {
  namespace c = morvik::control;
  struct Field {
    int id;
    bool real;
    double low, high;
  };
  static const Field kFields[] = {
      {c::kCameraHeight, false, 120, 1080}, {c::kCameraWidth, false, 160, 1920},
      {c::kFramesPerSecond, true, 1, 30},   {c::kImageHeight, false, 120, 1080},
      {c::kImageWidth, false, 160, 1920},   {c::kDifferencePercent, false, 0, 100},
      {c::kSobelX, false, -100, 100},       {c::kSobelY, false, -100, 100}};
  const Field& field = kFields[which % 8];
  morvik::StreamSettings settings;
  morvik::panel::testing::FakeFields fields;
  morvik::panel::DataExchange exchange(settings, fields);
  exchange.InitialiseFields();
  fields.texts[c::kDifferencePercent] = "4";
  fields.texts[c::kSobelX] = "1";
  fields.texts[c::kSobelY] = "0";
  fields.texts[field.id] = text;
  const morvik::StreamSettings before = settings;
  const bool passed = exchange.UpdateData(true);

  const auto stored = [&](const morvik::StreamSettings& s) {
    return *morvik::panel::testing::NumericRecordField(s, field.id);
  };
  // What the field must give is the model's read, not the exchange's own readers.
  bool read = false, underflow = false;
  double value = 0;
  if (field.real) {
    const auto r = ModelReal(text, underflow);
    read = r.status == ReadStatus::Ok;
    value = r.value;
  } else {
    const auto r = ModelInteger(text);
    read = r.status == ReadStatus::Ok;
    value = r.value;
  }
  const bool inRange = read && value >= field.low && value <= field.high;
  if (passed != inRange) Fail("transfer outcome differs", text);
  if (passed != fields.warnings.empty()) Fail("warning without failure or failure without", text);
  const double expected = read ? value : stored(before);
  // An underflowing real may be read as its tiny value or refused, leaving the old one.
  if (!(stored(settings) == expected) && !(underflow && stored(settings) == stored(before))) {
    Fail("record holds the wrong value", text);
  }
  if (!passed && fields.focused != field.id) Fail("focus not on the failing field", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morvik::fuzz::Input in(data, size);
  const int which = in.Byte();
  const std::string text = in.Rest();
  CheckInteger(text);
  CheckReal(text);
  CheckTransfer(text, which);
  return 0;
}
