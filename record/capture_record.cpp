/*
 * Turns a CaptureRecord into JSON text and back, with strict checks on the way in. Reading takes
 * two stages: Builder receives the parser's events and builds a document within limits on bytes,
 * depth and values, while ParsePlace tracks the position for error texts; then Reader copies
 * members into the record, checks type and range, and keeps the first complaint.
 * ParseCaptureRecord returns a record only when neither stage complained. CaptureRecordText writes
 * the same member names, so a member added on one side needs its counterpart on the other.
 */
#include "record/capture_record.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>


namespace morvik {

namespace {

using Json = nlohmann::ordered_json;

Json DigestJson(const ImageDigest& d) {
  Json j = Json::object();
  j["width"] = d.width;
  j["height"] = d.height;
  j["channels"] = d.channels;
  j["sha256"] = d.sha256;
  return j;
}


// Where the parser is: the containers it is inside, each with the member or item it reads, so
// that an error can name the member it is in.
class ParsePlace {
 public:
  // A container starts; false when it would be nested deeper than a record may be.
  bool Open(bool array) {
    // The container is itself a value of its parent, so the parent moves on to it before the new
    // level goes on top. The depth is checked before the push, so at most kRecordMaxDepth levels
    // are open at once.
    Item();
    if (levels_.size() >= size_t(kRecordMaxDepth)) return false;
    levels_.push_back({array, -1, {}, false});
    return true;
  }
  void Close() {
    if (!levels_.empty()) levels_.pop_back();
    if (!levels_.empty()) levels_.back().awaiting = false;
  }
  void Key(const std::string& key) {
    if (levels_.empty()) return;
    levels_.back().key = key;
    levels_.back().awaiting = true;
  }
  // A value (of any kind) starts in the innermost container.
  void Item() {
    if (levels_.empty()) return;
    Level& l = levels_.back();
    if (l.array) ++l.index;
    l.awaiting = false;
  }
  // The member or item being read: "source.text", "frames[2].color", "" at the top.
  std::string Name(bool includeLast) const {
    // For a color digest in the third entry of "frames", the levels hold the key frames, the index
    // 2 and the key color, and the parts join as "frames", "[2]" and ".color".
    std::string name;
    for (size_t i = 0; i < levels_.size(); ++i) {
      const Level& l = levels_[i];
      const bool last = i + 1 == levels_.size();
      if (last && !includeLast) break;
      if (l.array) {
        // The innermost array's item may not have begun yet: the array itself is named.
        if (!last && l.index >= 0) name += "[" + std::to_string(l.index) + "]";
      } else if (!l.key.empty()) {
        name += (name.empty() ? "" : ".") + l.key;
      }
    }
    return name;
  }
  // The name for an error here: the member whose value was being read, else the container.
  std::string ErrorName() const {
    // Inside {"a": {"b": an error before b's value gives "a.b"; once that value is read, awaiting
    // is false and an error gives "a". An innermost array is named without its own index: inside
    // {"a": [1, 2 the name is "a".
    if (levels_.empty()) return {};
    const Level& l = levels_.back();
    if (l.array || l.awaiting) return Name(true);
    return Name(false);
  }

 private:
  struct Level {
    bool array;
    int64_t index;
    std::string key;
    bool awaiting;  // a member's name was read, its value not yet
  };
  std::vector<Level> levels_;
};

// The parser's own words in one line: what is wrong, then where ("at line 3, column 5"),
// without its prefix ("[json.exception.parse_error.101] parse error") and the bytes it last
// read, which may be anything.
std::string ParserWords(const char* what) {
  std::string text = what;
  if (!text.empty() && text[0] == '[') {
    const size_t end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  const size_t last = text.find("; last read:");
  if (last != std::string::npos) text.erase(last);
  std::string where;
  static constexpr std::string_view kAt = "parse error at ";
  if (text.compare(0, kAt.size(), kAt) == 0) {
    // The position starts at "at ", the last 3 of the 15 characters of kAt, so the copy begins at
    // 12 and ends before the colon.
    const size_t colon = text.find(": ");
    if (colon != std::string::npos) {
      where = text.substr(kAt.size() - 3, colon - (kAt.size() - 3));
      text.erase(0, colon + 2);
    }
  }
  const size_t dash = text.find(" - ");
  if (dash != std::string::npos && text.compare(0, 13, "syntax error ") == 0) {
    text.erase(0, dash + 3);
  }
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
  }
  return where.empty() ? text : text + " " + where;
}

// Builds the document from the parser's events within the record's limits, adding each member
// at the end of its object (a library object looks for a name already there on every member,
// which takes time with the square of an object's size) and refusing a name given twice.
class Builder : public nlohmann::json_sax<Json> {
 public:
  // The parser goes on while these handlers return true; a false from one of them ends the parse,
  // and error_ then already has the reason.
  bool null() override { return Add(Json()); }
  bool boolean(bool v) override { return Add(Json(v)); }
  bool number_integer(number_integer_t v) override { return Add(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return Add(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return Add(Json(v)); }
  bool string(string_t& v) override { return Add(Json(std::move(v))); }
  bool binary(binary_t&) override { return Stop("binary data is no JSON"); }
  bool start_object(std::size_t) override { return Open(Json::object(), false); }
  bool start_array(std::size_t) override { return Open(Json::array(), true); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    // The place is moved first, so that the complaint about a repeated name includes that name.
    // names_ has an entry here, because a key comes only inside an open object.
    place_.Key(name);
    if (!names_.back().insert(name).second) return Stop("a member's name is given twice");
    key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& e) override {
    error_ = "not a JSON document: " + ParserWords(e.what());
    if (error_.find("(byte") == std::string::npos) {
      error_ += " (byte " + std::to_string(position) + ")";
    }
    error_ += Where();
    return false;
  }

  Json& document() { return root_; }
  const std::string& error() const { return error_; }

 private:
  bool Stop(const std::string& why) {
    if (error_.empty()) error_ = why + Where();
    return false;
  }
  std::string Where() const {
    // Member names come from the text being read, so they are escaped before they enter a one-line
    // message.
    const std::string name = place_.ErrorName();
    return name.empty() ? std::string() : ", in \"" + PrintableText(name) + "\"";
  }
  // Puts a value where the parser is: the document, the end of an array or an object's member.
  Json* Put(Json value) {
    // Containers count as well as plain values, so [1, 2] counts as 3; member names do not count.
    // The check comes before the value is stored, so the document does not grow past the limit.
    if (++values_ > kRecordMaxValues) {
      Stop("the record holds more than " + std::to_string(kRecordMaxValues) + " values");
      return nullptr;
    }
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    // While a container is open its parent gains no further members, so the parent's vector does
    // not move its elements and the pointers in stack_ stay valid.
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(value));
      return &top.back();
    }
    // The library's ordered object is a vector of name and value pairs underneath. Going through
    // that base skips the search its own insertion makes, so nothing here would notice a repeated
    // name: key() must have refused it already. key_ is moved out, and the next key() fills it
    // again.
    auto& members = static_cast<std::vector<std::pair<const std::string, Json>>&>(
        top.get_ref<Json::object_t&>());
    members.emplace_back(std::move(key_), std::move(value));
    return &members.back().second;
  }
  bool Add(Json value) {
    place_.Item();
    return Put(std::move(value)) != nullptr;
  }
  bool Open(Json container, bool array) {
    if (!place_.Open(array)) {
      return Stop("the record is nested more than " + std::to_string(kRecordMaxDepth) + " deep");
    }
    // Put returns the container's address inside the document, and stack_ has to keep that one, as
    // the argument has been moved from. names_ gets an entry for arrays too, so that it grows and
    // shrinks together with stack_.
    Json* put = Put(std::move(container));
    if (put == nullptr) return false;
    stack_.push_back(put);
    names_.emplace_back();
    return true;
  }
  bool Close() {
    place_.Close();
    if (!stack_.empty()) stack_.pop_back();
    if (!names_.empty()) names_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Json*> stack_;  // the open containers, each inside the one before
  std::vector<std::unordered_set<std::string>> names_;  // the member names of each open one
  std::string key_;
  ParsePlace place_;
  size_t values_ = 0;
  std::string error_;
};

// Parses a JSON text within the record's limits; nothing, with a one-line reason, otherwise.
std::optional<Json> ParseWithinLimits(const std::string& text, std::string& error) {
  // The size is checked before the parser runs, so an oversized text costs no parsing.
  if (text.size() > kRecordMaxBytes) {
    error = "the record is " + std::to_string(text.size()) + " bytes, more than the " +
            std::to_string(kRecordMaxBytes) + " a record may have";
    return std::nullopt;
  }
  Builder builder;
  // The text has to be one JSON value with nothing but white space after it, as sax_parse is
  // strict by default. The fallback text serves a false return for which Builder noted no reason.
  if (!Json::sax_parse(text, &builder) || !builder.error().empty()) {
    error = builder.error().empty() ? "not a JSON document" : builder.error();
    return std::nullopt;
  }
  return std::move(builder.document());
}

// Reads the members of a record, remembering the first one that is missing, of another type or
// outside what its field holds. Members are named by their place: "images.source.width".
class Reader {
 public:
  // Keeps a reference, so the string must outlive the Reader. It must also be empty at the start:
  // failed() and the keeping of the first reason both go by its being empty.
  explicit Reader(std::string& error) : error_(error) {}

  void Fail(const std::string& name, const std::string& why) {
    if (error_.empty()) error_ = "the record's \"" + name + "\" " + why;
  }

  // Whether a member has been refused or found missing.
  bool failed() const { return !error_.empty(); }

  // Null means there is nothing to read, for an absent member as well as a bad one, and the
  // reading methods then leave their field as it was. An absent optional member is no error, but a
  // present one of the wrong type is, required or not. A parent that is no object counts as having
  // no members. The type number_float stands for a number of any kind, so 30 and 30.0 both pass.
  const Json* Member(const Json& object, const std::string& prefix, const char* key,
                     Json::value_t type, bool required) {
    const std::string name = prefix + key;
    const auto found = object.is_object() ? object.find(key) : object.end();
    if (!object.is_object() || found == object.end()) {
      if (required && error_.empty()) error_ = "the record has no \"" + name + "\"";
      return nullptr;
    }
    const Json& member = *found;
    const bool number = type == Json::value_t::number_float;
    if (number ? !member.is_number() : member.type() != type) {
      Fail(name, "is of the wrong type");
      return nullptr;
    }
    return &member;
  }
  void Text(const Json& o, const std::string& prefix, const char* key, std::string& out,
            bool required = true) {
    const Json* m = Member(o, prefix, key, Json::value_t::string, required);
    if (m == nullptr) return;
    const std::string& text = m->get_ref<const std::string&>();
    // JSON can carry a NUL as an escape, and a C string made from the text would end there.
    if (text.find('\0') != std::string::npos) {
      Fail(prefix + key, "holds a NUL character");
      return;
    }
    out = text;
  }
  // A whole number from `low` to `high`; a real with no fraction counts as whole.
  template <typename T>
  void Whole(const Json& o, const std::string& prefix, const char* key, T& out,
             bool required = true, int64_t low = 0,
             int64_t high = int64_t(std::numeric_limits<T>::max())) {
    // For an int with the default limits, 640 and 640.0 give 640, while 640.5, -1 and 2147483648
    // are refused and `out` keeps its old value.
    const Json* m = Member(o, prefix, key, Json::value_t::number_float, required);
    if (m == nullptr) return;
    bool inside = false;
    int64_t v = 0;
    // Unsigned has to be asked first, as is_number_integer is also true for unsigned numbers. The
    // upper limit is compared before the number is taken as int64_t, so one above that type's
    // range is refused and not accepted as a negative one.
    if (m->is_number_unsigned()) {
      const uint64_t u = m->get<uint64_t>();
      inside = u <= uint64_t(high) && int64_t(u) >= low;
      v = int64_t(u);
    } else if (m->is_number_integer()) {
      v = m->get<int64_t>();
      inside = v >= low && v <= high;
    } else {
      const double d = m->get<double>();
      // Below 9.0e15 a double holds whole numbers exactly (that ends at 2 to the 53rd, about
      // 9.007e15), so the cast neither rounds nor overflows.
      inside = d == std::floor(d) && d >= double(low) && d <= double(high) && std::fabs(d) < 9.0e15;
      if (inside) v = int64_t(d);
    }
    if (!inside) {
      Fail(prefix + key, "is not a whole number from " + std::to_string(low) + " to " +
                             std::to_string(high));
      return;
    }
    out = static_cast<T>(v);
  }
  // A real number of 0 or more.
  void Real(const Json& o, const std::string& prefix, const char* key, double& out,
            bool required = true) {
    const Json* m = Member(o, prefix, key, Json::value_t::number_float, required);
    if (m == nullptr) return;
    const double v = m->get<double>();
    if (!std::isfinite(v) || v < 0) {
      Fail(prefix + key, "is not a number of 0 or more");
      return;
    }
    out = v;
  }
  void Flag(const Json& o, const std::string& prefix, const char* key, bool& out,
            bool required = true) {
    if (const Json* m = Member(o, prefix, key, Json::value_t::boolean, required)) {
      out = m->get<bool>();
    }
  }
  // A SHA-256 digest: 64 lower-case hexadecimal digits (empty where none could be made).
  void Sha(const Json& o, const std::string& prefix, const char* key, std::string& out) {
    std::string text;
    Text(o, prefix, key, text);
    const bool hex = text.find_first_not_of("0123456789abcdef") == std::string::npos;
    // When Text has complained, `text` is empty and passes here; the complaint is already kept, so
    // the record is refused all the same.
    if (!text.empty() && (text.size() != 64 || !hex)) {
      Fail(prefix + key, "is not a SHA-256 digest of 64 hexadecimal digits");
      return;
    }
    out = text;
  }
  void Digest(const Json& o, const std::string& prefix, const char* key, ImageDigest& d) {
    const Json* m = Member(o, prefix, key, Json::value_t::object, true);
    if (m == nullptr) return;
    const std::string inner = prefix + key + ".";
    Whole(*m, inner, "width", d.width);
    Whole(*m, inner, "height", d.height);
    Whole(*m, inner, "channels", d.channels);
    Sha(*m, inner, "sha256", d.sha256);
  }

 private:
  std::string& error_;
};

// The entries of "source.controls", up to the first that is refused.
std::vector<ControlValue> ReadControlValues(Reader& read, const Json& controls) {
  std::vector<ControlValue> out;
  // Stopping at the first refusal is enough, since ParseCaptureRecord then returns no record and
  // the entries gathered so far are dropped.
  for (size_t i = 0; i < controls.size() && !read.failed(); ++i) {
    const Json& c = controls[i];
    const std::string in = "source.controls[" + std::to_string(i) + "].";
    // The reads below still run after this, but they find no members and the first reason stays.
    // Cutting the last character, the dot, leaves a name such as "source.controls[0]".
    if (!c.is_object()) read.Fail(in.substr(0, in.size() - 1), "is not an object");
    ControlValue v;
    read.Text(c, in, "name", v.name);
    read.Whole(c, in, "id", v.id, false);
    read.Text(c, in, "class", v.group, false);
    read.Text(c, in, "kind", v.kind);
    // A number for every kind but a string control, whose value is its text.
    const auto value = c.is_object() ? c.find("value") : c.end();
    // The JSON type decides here, not the "kind" text read above. Anything but a string goes to
    // Whole, which also reports a missing value; its lower limit lets negative numbers through.
    if (c.is_object() && value != c.end() && value->is_string()) {
      std::string text;
      read.Text(c, in, "value", text);
      v.value = std::move(text);
    } else {
      int64_t number = 0;
      read.Whole(c, in, "value", number, true, std::numeric_limits<int64_t>::min());
      v.value = number;
    }
    read.Text(c, in, "label", v.label, false);
    out.push_back(std::move(v));
  }
  return out;
}

// The members of "source": what the source said of itself.
void ReadSourceFacts(Reader& read, const Json& source, CaptureRecord& r) {
  const std::string in = "source.";
  read.Text(source, in, "text", r.sourceText, false);
  read.Text(source, in, "name", r.sourceName, false);
  read.Whole(source, in, "reportedWidth", r.reportedWidth, false);
  read.Whole(source, in, "reportedHeight", r.reportedHeight, false);
  read.Real(source, in, "reportedRate", r.reportedRate, false);
  read.Text(source, in, "reportedFormat", r.reportedFormat, false);
  read.Text(source, in, "frameColorModel", r.frameColorModel, false);
  // Without "controls" the optional stays empty, while [] gives an empty list; CaptureRecordText
  // keeps the same difference when it writes.
  if (const Json* controls = read.Member(source, in, "controls", Json::value_t::array, false)) {
    r.cameraControls = ReadControlValues(read, *controls);
  }
}

// The entries of "frames", up to the first that is refused.
void ReadFrameDigests(Reader& read, const Json& frames, std::vector<FrameDigests>& out) {
  for (size_t i = 0; i < frames.size() && !read.failed(); ++i) {
    const Json& f = frames[i];
    const std::string in = "frames[" + std::to_string(i) + "].";
    if (!f.is_object()) read.Fail(in.substr(0, in.size() - 1), "is not an object");
    FrameDigests d;
    read.Whole(f, in, "frame", d.frame);
    // A frame entry gives each digest as plain text without sizes, unlike "images", so width,
    // height and channels stay at their defaults.
    read.Sha(f, in, "source", d.source.sha256);
    read.Sha(f, in, "color", d.color.sha256);
    read.Sha(f, in, "edge", d.edge.sha256);
    out.push_back(std::move(d));
  }
}

// The members of "recording".
RecordingSummary ReadRecordingSummary(Reader& read, const Json& rec) {
  const std::string in = "recording.";
  RecordingSummary s;
  read.Real(rec, in, "rate", s.rate);
  read.Text(rec, in, "rateOrigin", s.rateOrigin, false);
  read.Whole(rec, in, "framesWritten", s.framesWritten);
  read.Whole(rec, in, "framesDropped", s.framesDropped);
  read.Text(rec, in, "stopReason", s.stopReason);
  read.Flag(rec, in, "complete", s.complete);
  return s;
}

// The entries of "files", up to the first that is refused.
void ReadFileDigests(Reader& read, const Json& files, std::vector<FileDigest>& out) {
  for (size_t i = 0; i < files.size() && !read.failed(); ++i) {
    const Json& f = files[i];
    const std::string in = "files[" + std::to_string(i) + "].";
    if (!f.is_object()) read.Fail(in.substr(0, in.size() - 1), "is not an object");
    FileDigest d;
    read.Text(f, in, "name", d.name);
    read.Sha(f, in, "sha256", d.sha256);
    out.push_back(std::move(d));
  }
}

}  // namespace

std::string CaptureRecordText(const CaptureRecord& r) {
  Json j = Json::object();
  j["format"] = "morvik-capture";
  j["formatVersion"] = r.formatVersion;
  j["kind"] = r.kind;
  j["program"] = r.program;
  j["programVersion"] = r.programVersion;
  j["time"] = r.time;
  j["number"] = r.number;
  // The reference points into the vector that holds the members of j, so finish with it before j
  // gains another member, which can move them all. The same goes for the other references taken
  // below.
  Json& source = j["source"] = Json::object();
  source["text"] = r.sourceText;
  source["name"] = r.sourceName;
  source["reportedWidth"] = r.reportedWidth;
  source["reportedHeight"] = r.reportedHeight;
  source["reportedRate"] = r.reportedRate;
  source["reportedFormat"] = r.reportedFormat;
  source["frameColorModel"] = r.frameColorModel;
  if (r.cameraControls) {
    Json& controls = source["controls"] = Json::array();
    for (const ControlValue& c : *r.cameraControls) {
      Json entry = Json::object();
      entry["name"] = c.name;
      entry["id"] = c.id;
      entry["class"] = c.group;
      entry["kind"] = c.kind;
      // The variant's type picks the JSON type: a number is written bare and a text as a string,
      // which is how ReadControlValues tells them apart.
      std::visit([&entry](const auto& value) { entry["value"] = value; }, c.value);
      if (!c.label.empty()) entry["label"] = c.label;
      controls.push_back(std::move(entry));
    }
  }
  j["workingWidth"] = r.workingWidth;
  j["workingHeight"] = r.workingHeight;
  j["colorFormat"] = r.colorFormat;
  j["modelCode"] = r.modelCode;
  j["modelName"] = r.modelName;
  j["detector"] = r.detector;
  j["differencePercent"] = r.differencePercent;
  j["sobelX"] = r.sobelX;
  j["sobelY"] = r.sobelY;
  j["crosshair"] = r.crosshair;
  j["cpuPath"] = r.cpuPath;
  j["threads"] = r.threads;
  if (!r.frameFile.empty()) j["frameFile"] = r.frameFile;
  // A recording without a source digest leaves "images" out; for other kinds it is written even
  // with empty digests, because the parser requires it there.
  if (r.kind != "recording" || !r.source.sha256.empty()) {
    Json& images = j["images"] = Json::object();
    images["source"] = DigestJson(r.source);
    images["color"] = DigestJson(r.color);
    images["edge"] = DigestJson(r.edge);
  }
  if (!r.frames.empty()) {
    Json& frames = j["frames"] = Json::array();
    for (const FrameDigests& f : r.frames) {
      Json entry = Json::object();
      entry["frame"] = f.frame;
      entry["source"] = f.source.sha256;
      entry["color"] = f.color.sha256;
      entry["edge"] = f.edge.sha256;
      frames.push_back(std::move(entry));
    }
  }
  if (r.recording) {
    Json& rec = j["recording"] = Json::object();
    rec["rate"] = r.recording->rate;
    rec["rateOrigin"] = r.recording->rateOrigin;
    rec["framesWritten"] = r.recording->framesWritten;
    rec["framesDropped"] = r.recording->framesDropped;
    rec["stopReason"] = r.recording->stopReason;
    rec["complete"] = r.recording->complete;
  }
  Json& files = j["files"] = Json::array();
  for (const FileDigest& f : r.files) {
    Json entry = Json::object();
    entry["name"] = f.name;
    entry["sha256"] = f.sha256;
    files.push_back(std::move(entry));
  }
  // A text that is not UTF-8 (a file name in another encoding) is written with U+FFFD in place
  // of its bad bytes rather than making the record unreadable.
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<CaptureRecord> ParseCaptureRecord(const std::string& text, std::string& error) {
  const std::optional<Json> document = ParseWithinLimits(text, error);
  if (!document) return std::nullopt;
  const Json& j = *document;
  const auto format = j.is_object() ? j.find("format") : j.end();
  if (!j.is_object() || format == j.end() || !format->is_string() ||
      format->get_ref<const std::string&>() != "morvik-capture") {
    error = "not a capture record (no \"format\": \"morvik-capture\")";
    return std::nullopt;
  }
  CaptureRecord r;
  std::string missing;
  Reader read(missing);
  const std::string top;
  read.Whole(j, top, "formatVersion", r.formatVersion, true, 1);
  // A newer version is refused before the other members are read, so that the reason given is the
  // version and not some member that has changed. The check needs `missing` to be empty, because a
  // failed read has not set the version.
  if (missing.empty() && r.formatVersion > kCaptureRecordVersion) {
    error = "the record has format version " + std::to_string(r.formatVersion) +
            "; this program reads versions up to " + std::to_string(kCaptureRecordVersion);
    return std::nullopt;
  }
  read.Text(j, top, "kind", r.kind);
  read.Text(j, top, "program", r.program, false);
  read.Text(j, top, "programVersion", r.programVersion, false);
  read.Text(j, top, "time", r.time, false);
  read.Whole(j, top, "number", r.number, false);
  if (const Json* source = read.Member(j, top, "source", Json::value_t::object, true)) {
    ReadSourceFacts(read, *source, r);
  }
  read.Whole(j, top, "workingWidth", r.workingWidth);
  read.Whole(j, top, "workingHeight", r.workingHeight);
  read.Text(j, top, "colorFormat", r.colorFormat);
  read.Whole(j, top, "modelCode", r.modelCode);
  read.Text(j, top, "modelName", r.modelName, false);
  read.Text(j, top, "detector", r.detector, false);
  read.Whole(j, top, "differencePercent", r.differencePercent);
  // The Sobel values may be negative, so the lower limit is widened from the default 0.
  read.Whole(j, top, "sobelX", r.sobelX, true, std::numeric_limits<int>::min());
  read.Whole(j, top, "sobelY", r.sobelY, true, std::numeric_limits<int>::min());
  read.Flag(j, top, "crosshair", r.crosshair);
  read.Text(j, top, "cpuPath", r.cpuPath, false);
  read.Whole(j, top, "threads", r.threads, false);
  read.Text(j, top, "frameFile", r.frameFile, false);
  // Depends on "kind" having been read above: a recording may lack "images", another kind may not.
  if (const Json* images =
          read.Member(j, top, "images", Json::value_t::object, r.kind != "recording")) {
    read.Digest(*images, "images.", "source", r.source);
    read.Digest(*images, "images.", "color", r.color);
    read.Digest(*images, "images.", "edge", r.edge);
  }
  if (const Json* frames = read.Member(j, top, "frames", Json::value_t::array, false)) {
    ReadFrameDigests(read, *frames, r.frames);
  }
  if (const Json* rec = read.Member(j, top, "recording", Json::value_t::object, false)) {
    r.recording = ReadRecordingSummary(read, *rec);
  }
  if (const Json* files = read.Member(j, top, "files", Json::value_t::array, true)) {
    ReadFileDigests(read, *files, r.files);
  }
  // The reads above carry on after a refusal; here the first one kept decides, and no part of the
  // record is returned.
  if (!missing.empty()) {
    error = missing;
    return std::nullopt;
  }
  return r;
}

std::string RecordTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // The time is taken in UTC, which the trailing Z states. gmtime_r fills the local struct, where
  // gmtime would use one shared by the process.
  gmtime_r(&now, &utc);
  // A four-digit year gives 20 characters and the terminator, well within the 32.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Works on bytes, not characters: byte 0xc3 becomes \xc3, as its upper half, 12, picks c and its
// lower half, 3, picks 3. A backslash is escaped as well, to \x5c, so that an escape in the result
// cannot be confused with a text that held those same characters.
std::string PrintableText(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      shown.push_back(ch);
    } else {
      shown += "\\x";
      shown.push_back(kHex[c >> 4]);
      shown.push_back(kHex[c & 15]);
    }
  }
  return shown;
}

}  // namespace morvik
