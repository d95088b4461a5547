#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "stream/controller.h"
#include "pass/inspector.h"
#include "pass/level_counter.h"
#include "pass/probe.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabBar;

namespace morvik {

class HistogramView;
class ImageCanvas;

// The window's title.
inline constexpr const char* kInspectorTitle = "Inspector - morvik_zi1";

// The inspector: one stage of the live stream large, the probe's readout, the histograms of the
// source and color images, and all three models side by side. It shows what the stream and the
// logic classes compute, and forwards "Pause" and "Step" to the panel's commands.
class InspectorWindow : public QWidget {
  Q_OBJECT

 public:
  // `command` runs a panel command by its number (pause, step).
  InspectorWindow(StreamController& controller, std::function<void(int)> command,
                  QWidget* parent);
  // Takes the probe's marker off the panel's views.
  ~InspectorWindow() override;

  // Shows a stage (tabs, keys 1, 2, 3).
  void SetStage(Stage stage);
  Stage stage() const { return stage_; }
  // Called after every pass and rerun of the stream and when its images are released.
  void OnPass();
  // The state of the pause and step commands, as the panel derives it.
  void SetCommandStates(bool pauseEnabled, bool paused, bool stepEnabled);

  // The probed pixel and its probe of the last pass.
  const ProbePoint& probePoint() const { return point_; }
  const Probe& probe() const { return probe_; }
  // The histograms' counts of the last pass they were made for.
  const PassCounts& counts() const { return counts_; }
  // How many counts the histograms have shown, and whether one is under way.
  int countsShown() const { return countsShown_; }
  bool counting() const { return counter_.busy(); }
  // The images of the "All models" tab (empty until it was shown).
  const AllModelImages& allModels() const { return allModels_; }
  ImageCanvas* canvas() const { return canvas_; }
  // The readout's text.
  QString readoutText() const;

  // Fit (0) or a fixed level of screen pixels per image pixel.
  void SetLevel(int level);
  // F11; Esc leaves full screen or closes the window.
  void ToggleFullScreen();
  void EscapePressed();

  // Ctrl+C: the probe as one line of tab-separated fields; Ctrl+Shift+C: the shown stage.
  void CopyProbe();
  void CopyImage();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Shown again or no longer minimized: the histograms and models catch up.
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  // P, N, 1, 2, 3, the arrows, Home, Ctrl+C, Ctrl+Shift+C, F11 and Esc.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildLayout();
  // Points the canvas at the stage's image of the pass.
  void ShowStage();
  // The probe, the readout and the marker for the probed pixel.
  void UpdateProbe();
  // Starts counting the levels of the pass beside the stream (at once while paused).
  void UpdateHistograms();
  void ShowCounts(const PassCounts& counts);
  // Whether the window can be seen: hidden or minimized, it computes only the probe.
  bool Seen() const;
  void UpdateAllModels();
  void UpdateStatusLine();
  void MoveProbe(int dx, int dy);

  StreamController& controller_;
  std::function<void(int)> command_;
  Stage stage_ = Stage::Source;
  ProbePoint point_;
  Probe probe_;
  PassCounts counts_;
  int countsShown_ = 0;
  AllModelImages allModels_;
  bool allModelsCurrent_ = false;

  QTabBar* tabs_ = nullptr;
  QComboBox* zoomBox_ = nullptr;
  QPushButton* pauseButton_ = nullptr;
  QPushButton* stepButton_ = nullptr;
  QCheckBox* logBox_ = nullptr;
  ImageCanvas* canvas_ = nullptr;
  QPlainTextEdit* readout_ = nullptr;
  HistogramView* sourceHistogram_ = nullptr;
  HistogramView* colorHistogram_ = nullptr;
  QLabel* statusLine_ = nullptr;
  // The histograms and the models run off the frame loop's hot path, at most this often.
  QTimer histogramTimer_, modelsTimer_;
  // The stream's own counter: it reads the stream's samples, which the stream moves off before
  // it writes them, also once this window is gone.
  LevelCounter& counter_;
  QTimer countPoll_;
};

}  // namespace morvik
