#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "stream/controller.h"
#include "stream/panel_port.h"
#include "stream/source_session.h"
#include "pass/settings.h"
#include "source/source.h"

namespace morvik::testing {

// A panel that records every call as one line of text and answers from its fields.
class RecordingPanel : public PanelPort {
 public:
  std::vector<std::string> calls;
  bool transferResult = true;
  int selection = -1;
  int frameWidth = 296;
  int waits = 0;
  std::vector<cv::Mat> shown;  // images of the "show" calls, in order
  // Runs inside WaitKey with the number of the wait (from 1), where commands are pressed.
  std::function<void(int)> onWait;

  bool Transfer(bool save) override {
    calls.push_back(save ? "save" : "load");
    return transferResult;
  }
  void EnableControl(int id, bool enabled) override {
    calls.push_back((enabled ? "enable " : "disable ") + std::to_string(id));
  }
  void SetControlText(int id, const std::string& text) override {
    calls.push_back("text " + std::to_string(id) + " " + text);
  }
  void SetStatusNote(const std::string& note) override { calls.push_back("note " + note); }
  int ColorModelSelection() override {
    calls.push_back("selection");
    return selection;
  }
  void ShowMessage(const std::string& text) override { calls.push_back("message " + text); }
  int FrameWindowWidth(int frameId) override {
    calls.push_back("width " + std::to_string(frameId));
    return frameWidth;
  }
  void EmbedView(const std::string& view, int frameId, cv::Size size) override {
    calls.push_back("embed " + view + " " + std::to_string(frameId) + " " + SizeText(size));
  }
  void ShowView(const std::string& view, const cv::Mat& image) override {
    calls.push_back("show " + view + " " + SizeText(image.size()));
    shown.push_back(image.clone());
  }
  void DestroyViews() override { calls.push_back("destroy"); }
  void WaitKey(int ms) override {
    calls.push_back("wait " + std::to_string(ms));
    ++waits;
    if (onWait) onWait(waits);
  }
  void EndPanel(int result) override { calls.push_back("end " + std::to_string(result)); }

  static std::string SizeText(cv::Size s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height);
  }
  // How many calls start with `prefix`.
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& c : calls) n += c.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
  // The calls from the first one that starts with `prefix` on (all calls when none does).
  std::vector<std::string> From(const std::string& prefix) const {
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].rfind(prefix, 0) == 0) return {calls.begin() + long(i), calls.end()};
    }
    return calls;
  }
};

// Keeps the session's choices in memory and counts the saves.
class MemoryStore : public SettingsStore {
 public:
  KeptSettings kept;
  int saves = 0;
  KeptSettings Load() override { return kept; }
  void Save(const KeptSettings& k) override {
    kept = k;
    ++saves;
  }
};

// What one request to a scripted source gives.
struct ScriptedFrame {
  ScriptedFrame(FrameStatus s, cv::Mat m = {}, int o = 0, std::string model = {})
      : status(s), samples(std::move(m)), origin(o), colorModel(std::move(model)) {}
  FrameStatus status = FrameStatus::Ready;
  cv::Mat samples;
  int origin = 0;
  std::string colorModel;  // empty: the default text for the channel count
};

// A source that hands out a fixed list of answers and reports fixed properties.
class ScriptedSource : public FrameSource {
 public:
  ScriptedSource(std::deque<ScriptedFrame> script, double width, double height, double rate)
      : script_(std::move(script)), width_(width), height_(height), rate_(rate) {}

  std::vector<std::string>* requests = nullptr;  // records Set calls when given

  bool Set(SourceProperty property, double value) override {
    if (requests) requests->push_back(Name(property) + " " + std::to_string(value));
    return false;
  }
  double Get(SourceProperty property) override {
    switch (property) {
      case SourceProperty::FrameWidth:
        return width_;
      case SourceProperty::FrameHeight:
        return height_;
      case SourceProperty::FramesPerSecond:
        return rate_;
    }
    return 0;
  }
  FrameStatus Take(std::chrono::milliseconds) override {
    if (script_.empty()) {
      current_.reset();
      return FrameStatus::Ended;
    }
    ScriptedFrame next = std::move(script_.front());
    script_.pop_front();
    if (next.status != FrameStatus::Ready) {
      if (next.status == FrameStatus::Ended) current_.reset();
      return next.status;
    }
    current_ = WrapImage(next.samples, next.origin);
    if (!next.colorModel.empty()) current_->colorModel = MakeHeaderText(next.colorModel);
    return FrameStatus::Ready;
  }
  const Image* frame() const override { return current_.get(); }
  std::string endReason() const override { return {}; }

 private:
  static std::string Name(SourceProperty p) {
    switch (p) {
      case SourceProperty::FrameWidth:
        return "width";
      case SourceProperty::FrameHeight:
        return "height";
      case SourceProperty::FramesPerSecond:
        return "fps";
    }
    return "";
  }
  std::deque<ScriptedFrame> script_;
  double width_, height_, rate_;
  ImagePtr current_;
};

// An opener that hands out one prepared source, then none. The opener owns the source: an open
// left to finish on its own may call it after the test has ended.
inline StreamController::SourceOpener OpenerOf(std::unique_ptr<FrameSource> source) {
  auto held = std::make_shared<std::unique_ptr<FrameSource>>(std::move(source));
  return [held](const std::string&, std::string& error) {
    if (!*held) error = "no source";
    return std::move(*held);
  };
}

// An open grace longer than any open a test's opener answers at once takes, however loaded the
// machine: "Open Video" then returns with the source open, as it does on an idle machine. Tests of
// the stream once open set it; those of a slow open keep the panel's own grace.
inline constexpr std::chrono::seconds kUnhurriedOpen{20};

// A clock that advances by `step` seconds at every reading, starting at `start`.
inline std::function<double()> SteppingClock(double start, double step) {
  auto now = std::make_shared<double>(start - step);
  return [now, step] { return *now += step; };
}

// Settings as the panel leaves them after its initialisation.
inline StreamSettings InitialisedSettings() {
  StreamSettings s;
  s.FillTables();
  s.colorModelText = "Relative RGB Levels";
  s.statusText = kClosedText;
  return s;
}

}  // namespace morvik::testing
