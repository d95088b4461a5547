#pragma once

#include <functional>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "panel/exchange.h"
#include "stream/controls.h"
#include "pass/settings.h"

namespace morvik::panel::testing {

// The record field a numeric control is transferred into; none for other controls.
inline std::optional<double> NumericRecordField(const StreamSettings& s, int id) {
  switch (id) {
    case control::kCameraHeight:
      return s.cameraHeight;
    case control::kCameraWidth:
      return s.cameraWidth;
    case control::kFramesPerSecond:
      return s.framesPerSecond;
    case control::kImageHeight:
      return s.imageHeight;
    case control::kImageWidth:
      return s.imageWidth;
    case control::kDifferencePercent:
      return s.differencePercent;
    case control::kSobelX:
      return s.sobelX;
    case control::kSobelY:
      return s.sobelY;
  }
  return std::nullopt;
}

// Controls as plain texts and lists, recording the warnings and the focus requests.
class FakeFields : public FieldAccess {
 public:
  struct List {
    std::vector<std::string> entries;
    int selection = -1;
  };

  std::map<int, std::string> texts;
  std::map<int, List> lists;
  std::vector<std::string> warnings;
  int focused = 0;
  bool selectedAll = false;
  // Runs while a warning is showing, as the event loop of a message box would.
  std::function<void()> duringWarning;
  // When set, reading this control's text fails for lack of memory.
  int failingReadId = 0;

  std::string Text(int id) override {
    if (id == failingReadId) throw std::bad_alloc();
    return texts[id];
  }
  void SetText(int id, const std::string& text) override { texts[id] = text; }
  std::vector<std::string> ListEntries(int id) override { return lists[id].entries; }
  void InsertListEntry(int id, int position, const std::string& text) override {
    auto& entries = lists[id].entries;
    entries.insert(entries.begin() + position, text);
  }
  int ListSelection(int id) override { return lists[id].selection; }
  void SelectListEntry(int id, int position) override {
    lists[id].selection = position;
    texts[id] = lists[id].entries.at(size_t(position));
  }
  void FocusAndSelectAll(int id) override {
    focused = id;
    selectedAll = true;
  }
  void ShowWarning(const std::string& text) override {
    warnings.push_back(text);
    if (duringWarning) duringWarning();
  }
};

}  // namespace morvik::panel::testing
