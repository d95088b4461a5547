#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvik {

// A JSON value: the small subset of a document model the capture records need. Objects keep
// their members in the order they were added, so a written record reads in a fixed order.
class Json {
 public:
  enum class Type { Null, Bool, Number, String, Array, Object };

  Json() = default;
  Json(bool value) : type_(Type::Bool), bool_(value) {}
  Json(int value) : type_(Type::Number), number_(value) {}
  Json(int64_t value) : type_(Type::Number), number_(double(value)) {}
  Json(double value) : type_(Type::Number), number_(value) {}
  Json(const char* value) : type_(Type::String), string_(value) {}
  Json(std::string value) : type_(Type::String), string_(std::move(value)) {}

  // An empty array or object.
  static Json Array();
  static Json Object();

  Type type() const { return type_; }
  bool isNumber() const { return type_ == Type::Number; }
  bool isString() const { return type_ == Type::String; }
  bool isObject() const { return type_ == Type::Object; }
  bool isArray() const { return type_ == Type::Array; }
  bool asBool() const { return bool_; }
  double asNumber() const { return number_; }
  const std::string& asString() const { return string_; }
  const std::vector<Json>& items() const { return items_; }
  const std::vector<std::pair<std::string, Json>>& members() const { return members_; }

  // Adds a member to an object (replacing one of the same name) and returns it.
  Json& Set(const std::string& key, Json value);
  // Appends an item to an array.
  void Push(Json value);
  // The member of an object with this name, or null.
  const Json* Find(std::string_view key) const;

  // The document as text, indented by two blanks per level, ending with a newline.
  std::string Dump() const;

 private:
  void DumpTo(std::string& out, int indent) const;

  Type type_ = Type::Null;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> members_;
};

// Parses a JSON document; nothing, with the reason and its byte offset in `error`, when it is
// not well formed.
std::optional<Json> ParseJson(std::string_view text, std::string& error);

}  // namespace morvik
