#pragma once

#include <clocale>
#include <locale>
#include <stdexcept>
#include <string>

namespace morvik::testing {

// A locale that writes 2.5 as "2,5", made by scripts/setup.sh.
inline constexpr const char* kDecimalCommaLocale = "de_DE.UTF-8";

// Sets the C and C++ global locales to the decimal-comma locale for its lifetime, as a program
// that takes the user's locale does; `active()` is false (and `why()` says why) when this machine
// lacks it. The locales before are restored at the end.
class DecimalCommaLocale {
 public:
  DecimalCommaLocale() : before_(std::setlocale(LC_ALL, nullptr)), beforeCpp_(std::locale()) {
    if (std::setlocale(LC_ALL, kDecimalCommaLocale) == nullptr) {
      why_ = std::string("the ") + kDecimalCommaLocale +
             " locale is missing (scripts/setup.sh makes it with localedef)";
      return;
    }
    if (std::string(std::localeconv()->decimal_point) != ",") {
      why_ = std::string(kDecimalCommaLocale) + " does not write a decimal comma";
      std::setlocale(LC_ALL, before_.c_str());
      return;
    }
    try {
      std::locale::global(std::locale(kDecimalCommaLocale));
    } catch (const std::runtime_error&) {
      std::setlocale(LC_ALL, before_.c_str());
      why_ = std::string("the C++ library cannot make the ") + kDecimalCommaLocale + " locale";
      return;
    }
    active_ = true;
  }
  ~DecimalCommaLocale() {
    if (!active_) return;
    std::locale::global(beforeCpp_);  // sets the C locale too (to "C" unless it had a name)
    std::setlocale(LC_ALL, before_.c_str());
  }
  DecimalCommaLocale(const DecimalCommaLocale&) = delete;
  DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

  bool active() const { return active_; }
  const std::string& why() const { return why_; }

 private:
  std::string before_;
  std::locale beforeCpp_;
  bool active_ = false;
  std::string why_;
};

}  // namespace morvik::testing
