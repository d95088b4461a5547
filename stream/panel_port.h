#pragma once

#include <opencv2/core.hpp>
#include <string>

namespace morvik {

// What the stream needs of the panel. The Qt panel implements it with widgets; tests implement it
// with a recording fake. Every call happens on the panel's thread.
class PanelPort {
 public:
  virtual ~PanelPort() = default;

  // The data exchange: save (panel into settings, with range checks and their messages) or load
  // (settings into panel). Returns whether every step passed.
  virtual bool Transfer(bool save) = 0;
  // Enables or disables a control by its number.
  virtual void EnableControl(int id, bool enabled) = 0;
  // Sets the text of a control (read-only fields 1018 and 1024).
  virtual void SetControlText(int id, const std::string& text) = 0;
  // Sets the short note shown after the status text of field 1018 (" – " and the note; the full
  // note is the field's tooltip). An empty note clears it. The data exchange never sees the note.
  virtual void SetStatusNote(const std::string& note) = 0;
  // The selected position of the color-model list 1025, or -1 when nothing is selected.
  virtual int ColorModelSelection() = 0;
  // Shows a modal message with an OK button and the application's name as title; returns when
  // it is dismissed.
  virtual void ShowMessage(const std::string& text) = 0;
  // The width in pixels of the outer rectangle of a view frame (1001, 1002, 1017).
  virtual int FrameWindowWidth(int frameId) = 0;
  // Places the named view in a frame at the display size.
  virtual void EmbedView(const std::string& viewName, int frameId, cv::Size displaySize) = 0;
  // Shows an image (already at the display size, 8-bit, 1 or 3 channels, BGR order) in a view.
  virtual void ShowView(const std::string& viewName, const cv::Mat& image) = 0;
  // Removes all three views from their frames.
  virtual void DestroyViews() = 0;
  // The wait between two displays of a synchronous run; commands may run inside it.
  virtual void WaitKey(int milliseconds) = 0;
  // Ends the panel with the result 1 (OK) or 2 (cancel).
  virtual void EndPanel(int result) = 0;
};

}  // namespace morvik
