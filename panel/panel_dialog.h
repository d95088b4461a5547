#pragma once

#include <QDialog>
#include <QPointer>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "panel/dialog_units.h"
#include "panel/exchange.h"
#include "panel/message_sink.h"
#include "stream/controller.h"
#include "pass/inspector.h"
#include "stream/panel_port.h"
#include "pass/settings.h"

class QAction;
class QLabel;
class QMenuBar;

namespace morvik {

namespace panel {
class QtSettingsStore;
class StreamMenus;
}  // namespace panel

class InspectorWindow;

// Caption of the main panel and name of the application.
inline constexpr const char* kApplicationName = "morvik_zi1";

// The main panel: the commands, the configuration fields, the two lists and the three views. It
// owns the settings and the stream, and drives the stream's frame loop from its event loop.
class Cmorvik_zi1Dlg : public QDialog, public PanelPort, private panel::FieldAccess {
  Q_OBJECT

 public:
  // sourceText names the stream's source ("0" is camera 0).
  explicit Cmorvik_zi1Dlg(const std::string& sourceText = "0", QWidget* parent = nullptr);
  // Stops the frame loop and releases the stream before the widgets go.
  ~Cmorvik_zi1Dlg() override;

  // Replaces where messages go (tests catch them here); null restores the message boxes.
  void setMessageSink(panel::MessageSink* sink);
  // What "&About" (and the system-menu entry) runs, with the panel as parent.
  void setAboutHandler(std::function<void(QWidget*)> handler);

  // The control with this number (buttons, fields, lists, frames), or null.
  QWidget* control(int id) const;
  // The working controls in tab order.
  QList<QWidget*> tabOrder() const;
  // The display area of a view while it is in its frame, else null.
  QLabel* view(const std::string& viewName) const;
  // The settings record the panel owns.
  StreamSettings& settings() { return settings_; }
  // The stream the panel drives.
  StreamController& controller() { return *controller_; }
  // The "&Source" and "&Capture" menus and the choices they make.
  panel::StreamMenus& streamMenus() { return *streamMenus_; }
  // Whether stopped recordings still hash their videos for their records (the program waits for
  // them as it ends).
  bool RecordsPending();
  // The data exchange between the fields and the settings.
  const panel::DataExchange& exchange() const { return exchange_; }
  // The base units of the panel's font, for its dialog-unit geometry.
  panel::BaseUnits baseUnits() const { return units_; }
  // How many modal boxes of the panel are open now.
  int modalDepth() const { return modalDepth_; }
  // True while the frame loop is scheduled on the event loop.
  bool loopScheduled() const { return loopTimer_.isActive(); }

  // The commands of the panel, as the buttons, keys and menu issue them.
  void OnOpenVideo();
  void OnCloseVideo();
  void OnExit();
  void OnCancelButton();
  void OnCaptureImages();
  void OnAboutMenu();
  void OnColorFormatChange();
  void OnColorModelChange();
  void OnDetectorFieldKillFocus();
  // "&View": the inspector (opened with the source stage, or raised), pause, step.
  void OnInspectorMenu();
  void OnPauseMenu();
  void OnStepMenu();
  // Opens the inspector on a stage, or raises it and shows that stage.
  void OpenInspector(Stage stage);
  // The open inspector, or null.
  InspectorWindow* inspector() const;
  // The menu command's action, or null.
  QAction* menuAction(int command) const;
  // Runs the handler that the command map gives a command number (a button, the cancel command,
  // the About menu item); numbers without an entry do nothing.
  void OnCommand(int id);
  // A system-menu command: 16 to 31 open the About box. Returns whether it was handled.
  bool OnSysCommand(unsigned command);

  // PanelPort.
  bool Transfer(bool save) override;
  void EnableControl(int id, bool enabled) override;
  void SetControlText(int id, const std::string& text) override;
  void SetStatusNote(const std::string& note) override;
  int ColorModelSelection() override;
  void ShowMessage(const std::string& text) override;
  int FrameWindowWidth(int frameId) override;
  void EmbedView(const std::string& viewName, int frameId, cv::Size displaySize) override;
  void ShowView(const std::string& viewName, const cv::Mat& image) override;
  void DestroyViews() override;
  void WaitKey(int milliseconds) override;
  void EndPanel(int result) override;

 public slots:
  // The OK ending is the "Exit" command.
  void accept() override;
  // Esc and the other dialog cancels are the cancel command.
  void reject() override;
  // Ends the panel and stops the frame loop.
  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
#ifdef Q_OS_WIN
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
#endif

 private:
  // FieldAccess.
  std::string Text(int id) override;
  void SetText(int id, const std::string& text) override;
  std::vector<std::string> ListEntries(int id) override;
  void InsertListEntry(int id, int position, const std::string& text) override;
  int ListSelection(int id) override;
  void SelectListEntry(int id, int position) override;
  void FocusAndSelectAll(int id) override;
  void ShowWarning(const std::string& text) override;

  // The panel's window, its controls, frames, labels, notes, picture and icon.
  void BuildLayout();
  // The working controls in tab order, each wired to its command or field.
  void BuildWorkingControls();
  // The three view frames and the placeholder frames.
  void BuildFrames();
  // The static labels, the group boxes, the notes block and the picture.
  void BuildLabelsAndNotes();
  // The menu bar from the menu table.
  void BuildMenus();
  // Derives every menu command's state (and the inspector's buttons) from the stream's.
  void UpdateCommandStates();
  // After every pass, rerun and release of the stream.
  void OnPassDone();
  // While paused, a setting the pass reads has changed: the frozen frame is run again.
  void RerunIfPaused();
  // Tooltips that state the rules of the color models and the detector fields.
  void AddExplanationTips();
  // A double-click on a view frame opens the inspector on its stage.
  bool ViewDoubleClicked(QObject* watched, QEvent* event);
  void OnInitDialog();
  void AddSystemMenuEntry();
  void Message(panel::MessageIcon icon, const std::string& text);
  // True when a notification may start a command now.
  bool Accepting() const;
  // The focus moved on: a detector field whose focus the menu bar held is now left.
  void OnFocusChanged(QWidget* now);
  // Schedules the next step of the frame loop if the loop is active.
  void KickLoop(int delayMs = 0);
  void OnLoopTimer();

  StreamSettings settings_;
  panel::DataExchange exchange_;
  std::unique_ptr<StreamController> controller_;
  std::unique_ptr<panel::QtSettingsStore> keptStore_;
  std::unique_ptr<panel::StreamMenus> streamMenus_;
  panel::BaseUnits units_;
  std::map<int, QWidget*> controls_;
  QList<QWidget*> tabOrder_;
  std::map<std::string, QLabel*> views_;
  QWidget* client_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  std::map<int, QAction*> menuActions_;
  QPointer<InspectorWindow> inspector_;
  panel::MessageBoxSink boxSink_;
  panel::MessageSink* sink_ = &boxSink_;
  std::function<void(QWidget*)> aboutHandler_;
  QTimer loopTimer_;
  std::string statusText_;  // field 1018 without its note
  std::string statusNote_;
  QPointer<QWidget> menuBarHeldField_;  // a detector field whose focus the menu bar holds
  QMetaObject::Connection focusWatch_;  // the application's focus changes
  int modalDepth_ = 0;
  bool advancing_ = false;
  bool ended_ = false;
};

}  // namespace morvik
