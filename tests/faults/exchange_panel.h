#pragma once

#include <functional>
#include <string>

#include "panel/exchange.h"
#include "stream/controls.h"
#include "tests/panel/fake_fields.h"
#include "tests/stream/fakes.h"

namespace morvik::testing {

// The recording panel with the real data exchange over plain fields behind its transfers and
// its model list, so that faults can be followed into what the fields show and what a later
// transfer does with it.
class ExchangePanel : public RecordingPanel {
 public:
  explicit ExchangePanel(StreamSettings& settings) : exchange(settings, fields) {
    exchange.InitialiseFields();
  }

  bool Transfer(bool save) override {
    RecordingPanel::Transfer(save);
    return exchange.UpdateData(save);
  }
  int ColorModelSelection() override {
    RecordingPanel::ColorModelSelection();
    return fields.ListSelection(control::kColorModelList);
  }
  void SetControlText(int id, const std::string& text) override {
    RecordingPanel::SetControlText(id, text);
    fields.SetText(id, text);
  }
  void ShowMessage(const std::string& text) override {
    RecordingPanel::ShowMessage(text);
    if (onMessage) onMessage(text);
  }
  // Types a text into a field and leaves it, as the operator does with a detector field.
  void TypeAndLeave(int id, const std::string& text) {
    fields.SetText(id, text);
    exchange.OnDetectorFieldKillFocus();
  }

  panel::testing::FakeFields fields;
  panel::DataExchange exchange;
  // Runs while a message of the stream is open, as the message box's own event loop would.
  std::function<void(const std::string&)> onMessage;
};

}  // namespace morvik::testing
