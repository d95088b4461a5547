/*
 * Builds, writes and reads JSON documents held as a tree of values. Writing walks the tree
 * recursively and appends to one string, each level passing its indentation down. Reading is a
 * recursive descent over the text with a single cursor: each method takes its part, moves the
 * cursor past it and returns a value, or records a reason and returns nothing, which its callers
 * pass up. Only the outermost step turns that reason and the cursor into the caller's error
 * message.
 */
#include "record/json.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace morvik {

Json Json::Array() {
  Json j;
  j.type_ = Type::Array;
  return j;
}

Json Json::Object() {
  Json j;
  j.type_ = Type::Object;
  return j;
}

// A replaced member keeps its first position in the output. The returned reference holds only
// until another member is added, since the vector may then move its elements. The type is not
// checked: members set on a value that is not an object are left out of its dump.
Json& Json::Set(const std::string& key, Json value) {
  for (auto& [name, member] : members_) {
    if (name == key) return member = std::move(value);
  }
  members_.emplace_back(key, std::move(value));
  return members_.back().second;
}

void Json::Push(Json value) {
  items_.push_back(std::move(value));
}

// Searches in order, so the cost grows with the number of members. A value that is not an object
// normally has no members and yields null, so callers need not test the type first.
const Json* Json::Find(std::string_view key) const {
  for (const auto& [name, member] : members_) {
    if (name == key) return &member;
  }
  return nullptr;
}

namespace {

void DumpString(std::string& out, const std::string& text) {
  out.push_back('"');
  for (const char ch : text) {
    // Through the unsigned type, UTF-8 bytes from 0x80 up stay above 0x20 where char is signed;
    // otherwise they would be escaped as control characters.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out.push_back(ch);  // UTF-8 passes through as it is
        }
    }
  }
  out.push_back('"');
}

void DumpNumber(std::string& out, double v) {
  char text[40];
  if (!std::isfinite(v)) {
    out += "null";  // JSON has no infinities
    return;
  }
  // Below this bound, which lies under 2^53, a double holds whole numbers exactly, so they are
  // written as plain digits. Others get 17 significant digits, enough to read back the same
  // double: 0.1 becomes 0.10000000000000001.
  if (v == std::floor(v) && std::fabs(v) < 9.0e15) {
    std::snprintf(text, sizeof text, "%.0f", v);
  } else {
    std::snprintf(text, sizeof text, "%.17g", v);
  }
  out += text;
}

}  // namespace

// The caller has already placed the value on its line, so only inner lines and the closing bracket
// are indented here. With {"a": [1]}, the name stands at 2 blanks, the 1 at 4, and the array's
// bracket returns to 2.
void Json::DumpTo(std::string& out, int indent) const {
  const std::string inner(size_t(indent + 2), ' ');
  switch (type_) {
    case Type::Null:
      out += "null";
      return;
    case Type::Bool:
      out += bool_ ? "true" : "false";
      return;
    case Type::Number:
      DumpNumber(out, number_);
      return;
    case Type::String:
      DumpString(out, string_);
      return;
    case Type::Array:
      if (items_.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (size_t i = 0; i < items_.size(); ++i) {
        out += inner;
        items_[i].DumpTo(out, indent + 2);
        out += i + 1 < items_.size() ? ",\n" : "\n";
      }
      out += std::string(size_t(indent), ' ') + "]";
      return;
    case Type::Object:
      if (members_.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      for (size_t i = 0; i < members_.size(); ++i) {
        out += inner;
        DumpString(out, members_[i].first);
        out += ": ";
        members_[i].second.DumpTo(out, indent + 2);
        out += i + 1 < members_.size() ? ",\n" : "\n";
      }
      out += std::string(size_t(indent), ' ') + "}";
      return;
  }
}

std::string Json::Dump() const {
  std::string out;
  DumpTo(out, 0);
  out.push_back('\n');
  return out;
}

namespace {

// Serves one text once: the cursor only starts at 0 and is never reset between documents.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<Json> Document(std::string& error) {
    std::optional<Json> value = Value(0);
    // A complete value may still be followed by other text, so "1 2" is refused here.
    if (value) {
      Blank();
      if (at_ != text_.size()) Fail("text after the document");
    }
    if (!error_.empty()) {
      error = error_ + " at byte " + std::to_string(at_);
      return std::nullopt;
    }
    return value;
  }

 private:
  // Bounds the recursion, so that a long run of opening brackets ends in an error and not in an
  // exhausted stack. The outermost value has depth 0; one at depth 65 is refused.
  static constexpr int kMaxDepth = 64;

  void Fail(const char* why) {
    // The first reason wins, being the closest to the cause: a bad digit in the second half of a
    // surrogate pair is not overwritten by the broader message that follows.
    if (error_.empty()) error_ = why;
  }
  void Blank() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  // Moves the cursor only on a match, so alternatives can be tried in turn. What follows the word
  // is left to the caller: "truex" matches, then fails on the x.
  bool Literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  std::optional<Json> Value(int depth) {
    if (depth > kMaxDepth) {
      Fail("nested too deeply");
      return std::nullopt;
    }
    Blank();
    if (at_ >= text_.size()) {
      Fail("unexpected end");
      return std::nullopt;
    }
    const char c = text_[at_];
    if (c == '{') return ObjectValue(depth);
    if (c == '[') return ArrayValue(depth);
    if (c == '"') {
      std::optional<std::string> s = String();
      if (!s) return std::nullopt;
      return Json(std::move(*s));
    }
    if (Literal("true")) return Json(true);
    if (Literal("false")) return Json(false);
    if (Literal("null")) return Json();
    // Whatever matched nothing above ends up here and is reported as not a value.
    return NumberValue();
  }

  std::optional<Json> NumberValue() {
    const size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    // Gathers a run of characters that may occur in a number and lets strtod judge it. In "1-2"
    // strtod stops at the minus, short of the end, so the run is refused. Letters other than e and
    // E end the run, which keeps strtod's "inf", "nan" and hexadecimal forms out.
    while (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) ||
                                  text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E' ||
                                  text_[at_] == '+' || text_[at_] == '-')) {
      ++at_;
    }
    const std::string number(text_.substr(start, at_ - start));
    char* end = nullptr;
    const double v = number.empty() ? 0 : std::strtod(number.c_str(), &end);
    if (number.empty() || end != number.c_str() + number.size()) {
      // Goes back so that the reported offset is where the bad value begins.
      at_ = start;
      Fail("not a value");
      return std::nullopt;
    }
    return Json(v);
  }

  std::optional<std::string> String() {
    ++at_;  // the opening quote
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) {
        Fail("a control character in a string");
        return std::nullopt;
      }
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      // A backslash as the last byte leaves the loop and is reported as an unterminated string.
      if (at_ >= text_.size()) break;
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          unsigned code = 0;
          if (!Hex4(code)) return std::nullopt;
          if (code >= 0xD800 && code < 0xDC00) {
            unsigned low = 0;
            if (!Literal("\\u") || !Hex4(low) || low < 0xDC00 || low >= 0xE000) {
              Fail("a lone surrogate");
              return std::nullopt;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(out, code);
          break;
        }
        default:
          Fail("an unknown escape");
          return std::nullopt;
      }
    }
    Fail("an unterminated string");
    return std::nullopt;
  }

  // Shifts the digits into the caller's variable, which must therefore start at 0.
  bool Hex4(unsigned& code) {
    if (at_ + 4 > text_.size()) {
      Fail("a short \\u escape");
      return false;
    }
    for (int i = 0; i < 4; ++i) {
      const char h = text_[at_++];
      code <<= 4;
      if (h >= '0' && h <= '9') {
        code |= unsigned(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        code |= unsigned(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        code |= unsigned(h - 'A' + 10);
      } else {
        Fail("a bad \\u escape");
        return false;
      }
    }
    return true;
  }

  // Puts the top bits in the lead byte and 6 bits in each byte after it: 0xE9 becomes C3 A9, and
  // 0x20AC becomes E2 82 AC.
  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out.push_back(char(code));
    } else if (code < 0x800) {
      out.push_back(char(0xC0 | (code >> 6)));
      out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(char(0xE0 | (code >> 12)));
      out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(char(0x80 | (code & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (code >> 18)));
      out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(char(0x80 | (code & 0x3F)));
    }
  }

  std::optional<Json> ArrayValue(int depth) {
    ++at_;
    Json array = Json::Array();
    Blank();
    // The empty array is handled before the loop because the loop demands a value after each
    // comma; "[1,]" therefore fails.
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return array;
    }
    for (;;) {
      std::optional<Json> item = Value(depth + 1);
      if (!item) return std::nullopt;
      array.Push(std::move(*item));
      Blank();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
        return array;
      }
      Fail("',' or ']' expected");
      return std::nullopt;
    }
  }

  std::optional<Json> ObjectValue(int depth) {
    ++at_;
    Json object = Json::Object();
    Blank();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return object;
    }
    for (;;) {
      Blank();
      // String skips its first byte unseen, so the quote has to be checked before the call.
      if (at_ >= text_.size() || text_[at_] != '"') {
        Fail("a member name expected");
        return std::nullopt;
      }
      std::optional<std::string> key = String();
      if (!key) return std::nullopt;
      Blank();
      if (at_ >= text_.size() || text_[at_] != ':') {
        Fail("':' expected");
        return std::nullopt;
      }
      ++at_;
      std::optional<Json> value = Value(depth + 1);
      if (!value) return std::nullopt;
      // A name that occurs twice keeps its first position and takes the last value.
      object.Set(*key, std::move(*value));
      Blank();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
        return object;
      }
      Fail("',' or '}' expected");
      return std::nullopt;
    }
  }

  // Only a view: the caller's text must outlive the parser. The parsed strings are copies and do
  // not depend on it.
  std::string_view text_;
  size_t at_ = 0;
  std::string error_;
};

}  // namespace

// On success `error` is left as it was, so test the returned optional and not the message.
std::optional<Json> ParseJson(std::string_view text, std::string& error) {
  return Parser(text).Document(error);
}

}  // namespace morvik
