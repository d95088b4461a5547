#include "record/capture_record.h"

#include <cmath>
#include <ctime>
#include <type_traits>


namespace morvik {

namespace {

Json DigestJson(const ImageDigest& d) {
  Json j = Json::Object();
  j.Set("width", d.width);
  j.Set("height", d.height);
  j.Set("channels", d.channels);
  j.Set("sha256", d.sha256);
  return j;
}

// Reads the members of a record, remembering the first one that is missing or of another type.
class Reader {
 public:
  explicit Reader(std::string& error) : error_(error) {}

  const Json* Member(const Json& object, const char* key, Json::Type type, bool required) {
    const Json* member = object.isObject() ? object.Find(key) : nullptr;
    if (member == nullptr || member->type() != type) {
      if (required && error_.empty()) {
        error_ = std::string(member == nullptr ? "the record has no " : "the record's ") + "\"" +
                 key + "\"" + (member == nullptr ? "" : " is of the wrong type");
      }
      return nullptr;
    }
    return member;
  }
  void Text(const Json& o, const char* key, std::string& out, bool required = true) {
    if (const Json* m = Member(o, key, Json::Type::String, required)) out = m->asString();
  }
  template <typename T>
  void Number(const Json& o, const char* key, T& out, bool required = true) {
    if (const Json* m = Member(o, key, Json::Type::Number, required)) {
      const double v = m->asNumber();
      if constexpr (std::is_integral_v<T>) {
        if (v != std::floor(v) || std::fabs(v) > 9.0e15) {
          if (error_.empty()) error_ = std::string("the record's \"") + key + "\" is not whole";
          return;
        }
      }
      out = static_cast<T>(v);
    }
  }
  void Flag(const Json& o, const char* key, bool& out, bool required = true) {
    if (const Json* m = Member(o, key, Json::Type::Bool, required)) out = m->asBool();
  }
  void Digest(const Json& o, const char* key, ImageDigest& d, bool required = true) {
    const Json* m = Member(o, key, Json::Type::Object, required);
    if (m == nullptr) return;
    Number(*m, "width", d.width);
    Number(*m, "height", d.height);
    Number(*m, "channels", d.channels);
    Text(*m, "sha256", d.sha256);
  }

 private:
  std::string& error_;
};

}  // namespace

Json CaptureRecordToJson(const CaptureRecord& r) {
  Json j = Json::Object();
  j.Set("format", "morvik-capture");
  j.Set("formatVersion", r.formatVersion);
  j.Set("kind", r.kind);
  j.Set("program", r.program);
  j.Set("programVersion", r.programVersion);
  j.Set("time", r.time);
  j.Set("number", r.number);
  Json& source = j.Set("source", Json::Object());
  source.Set("text", r.sourceText);
  source.Set("name", r.sourceName);
  source.Set("reportedWidth", r.reportedWidth);
  source.Set("reportedHeight", r.reportedHeight);
  source.Set("reportedRate", r.reportedRate);
  source.Set("reportedFormat", r.reportedFormat);
  source.Set("frameColorModel", r.frameColorModel);
  j.Set("workingWidth", r.workingWidth);
  j.Set("workingHeight", r.workingHeight);
  j.Set("colorFormat", r.colorFormat);
  j.Set("modelCode", r.modelCode);
  j.Set("modelName", r.modelName);
  j.Set("detector", r.detector);
  j.Set("differencePercent", r.differencePercent);
  j.Set("sobelX", r.sobelX);
  j.Set("sobelY", r.sobelY);
  j.Set("crosshair", r.crosshair);
  j.Set("cpuPath", r.cpuPath);
  j.Set("threads", r.threads);
  if (!r.frameFile.empty()) j.Set("frameFile", r.frameFile);
  if (r.kind != "recording" || !r.source.sha256.empty()) {
    Json& images = j.Set("images", Json::Object());
    images.Set("source", DigestJson(r.source));
    images.Set("color", DigestJson(r.color));
    images.Set("edge", DigestJson(r.edge));
  }
  if (!r.frames.empty()) {
    Json& frames = j.Set("frames", Json::Array());
    for (const FrameDigests& f : r.frames) {
      Json entry = Json::Object();
      entry.Set("frame", f.frame);
      entry.Set("source", f.source.sha256);
      entry.Set("color", f.color.sha256);
      entry.Set("edge", f.edge.sha256);
      frames.Push(std::move(entry));
    }
  }
  if (r.recording) {
    Json& rec = j.Set("recording", Json::Object());
    rec.Set("rate", r.recording->rate);
    rec.Set("rateOrigin", r.recording->rateOrigin);
    rec.Set("framesWritten", r.recording->framesWritten);
    rec.Set("framesDropped", r.recording->framesDropped);
    rec.Set("stopReason", r.recording->stopReason);
    rec.Set("complete", r.recording->complete);
  }
  Json& files = j.Set("files", Json::Array());
  for (const FileDigest& f : r.files) {
    Json entry = Json::Object();
    entry.Set("name", f.name);
    entry.Set("sha256", f.sha256);
    files.Push(std::move(entry));
  }
  return j;
}

std::optional<CaptureRecord> ParseCaptureRecord(const std::string& text, std::string& error) {
  std::string parseError;
  const std::optional<Json> document = ParseJson(text, parseError);
  if (!document) {
    error = "not a JSON document: " + parseError;
    return std::nullopt;
  }
  const Json& j = *document;
  const Json* format = j.isObject() ? j.Find("format") : nullptr;
  if (format == nullptr || !format->isString() || format->asString() != "morvik-capture") {
    error = "not a capture record (no \"format\": \"morvik-capture\")";
    return std::nullopt;
  }
  CaptureRecord r;
  std::string missing;
  Reader read(missing);
  read.Number(j, "formatVersion", r.formatVersion);
  if (missing.empty() && r.formatVersion > kCaptureRecordVersion) {
    error = "the record has format version " + std::to_string(r.formatVersion) +
            "; this program reads versions up to " + std::to_string(kCaptureRecordVersion);
    return std::nullopt;
  }
  if (missing.empty() && r.formatVersion < 1) missing = "the record's format version is below 1";
  read.Text(j, "kind", r.kind);
  read.Text(j, "program", r.program, false);
  read.Text(j, "programVersion", r.programVersion, false);
  read.Text(j, "time", r.time, false);
  read.Number(j, "number", r.number, false);
  if (const Json* source = read.Member(j, "source", Json::Type::Object, true)) {
    read.Text(*source, "text", r.sourceText, false);
    read.Text(*source, "name", r.sourceName, false);
    read.Number(*source, "reportedWidth", r.reportedWidth, false);
    read.Number(*source, "reportedHeight", r.reportedHeight, false);
    read.Number(*source, "reportedRate", r.reportedRate, false);
    read.Text(*source, "reportedFormat", r.reportedFormat, false);
    read.Text(*source, "frameColorModel", r.frameColorModel, false);
  }
  read.Number(j, "workingWidth", r.workingWidth);
  read.Number(j, "workingHeight", r.workingHeight);
  read.Text(j, "colorFormat", r.colorFormat);
  read.Number(j, "modelCode", r.modelCode);
  read.Text(j, "modelName", r.modelName, false);
  read.Text(j, "detector", r.detector, false);
  read.Number(j, "differencePercent", r.differencePercent);
  read.Number(j, "sobelX", r.sobelX);
  read.Number(j, "sobelY", r.sobelY);
  read.Flag(j, "crosshair", r.crosshair);
  read.Text(j, "cpuPath", r.cpuPath, false);
  read.Number(j, "threads", r.threads, false);
  read.Text(j, "frameFile", r.frameFile, false);
  if (const Json* images = read.Member(j, "images", Json::Type::Object, r.kind != "recording")) {
    read.Digest(*images, "source", r.source);
    read.Digest(*images, "color", r.color);
    read.Digest(*images, "edge", r.edge);
  }
  if (const Json* frames = read.Member(j, "frames", Json::Type::Array, false)) {
    for (const Json& f : frames->items()) {
      FrameDigests d;
      read.Number(f, "frame", d.frame);
      read.Text(f, "source", d.source.sha256);
      read.Text(f, "color", d.color.sha256);
      read.Text(f, "edge", d.edge.sha256);
      r.frames.push_back(std::move(d));
    }
  }
  if (const Json* rec = read.Member(j, "recording", Json::Type::Object, false)) {
    RecordingSummary s;
    read.Number(*rec, "rate", s.rate);
    read.Text(*rec, "rateOrigin", s.rateOrigin, false);
    read.Number(*rec, "framesWritten", s.framesWritten);
    read.Number(*rec, "framesDropped", s.framesDropped);
    read.Text(*rec, "stopReason", s.stopReason);
    read.Flag(*rec, "complete", s.complete);
    r.recording = s;
  }
  if (const Json* files = read.Member(j, "files", Json::Type::Array, true)) {
    for (const Json& f : files->items()) {
      FileDigest d;
      read.Text(f, "name", d.name);
      read.Text(f, "sha256", d.sha256);
      r.files.push_back(std::move(d));
    }
  }
  if (!missing.empty()) {
    error = missing;
    return std::nullopt;
  }
  return r;
}

std::string RecordTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace morvik
