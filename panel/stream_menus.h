#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "panel/menu_table.h"
#include "source/source_list.h"
#include "stream/source_session.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace morvik::panel {

// The text of a source entry: the source's name with its ampersands doubled, numbered from 1
// for the recent ones ("&2 walk.avi").
QString SourceEntryText(const std::string& name, int number = 0);

// The filter of the file dialog: the images and videos OpenCV reads, then all files.
QString SourceFileFilter();

// What the panel lends the source menus: whether a command may start now, what runs after a
// command that may have started a stream (the panel schedules its frame loop), the action the
// menu table made for a command, and the panel's one update of the menu states.
struct MenuHooks {
  std::function<bool()> accepting;
  std::function<void()> afterCommand;
  std::function<QAction*(int command)> action;
  std::function<void()> updateStates;
};

// The "&Source" and "&Capture" commands over a SourceSession. The panel builds their entries
// from the menu table; these fill the table's places when "&Source" opens (the camera list is
// read then, the recent sources after it), run the commands, and keep the file dialog and the
// pipeline box from holding up the stream.
class StreamMenus : public QObject {
  Q_OBJECT

 public:
  // `bar` holds the menus the table made; `sourceView` is the frame whose tooltip names the
  // source; `dialogParent` owns the dialogs.
  StreamMenus(QMenuBar* bar, QWidget* sourceView, QWidget* dialogParent,
              StreamController& controller, PanelPort& port, SettingsStore& store,
              MenuHooks hooks);
  ~StreamMenus() override;

  // The session the menus drive.
  SourceSession& session() { return *session_; }
  // The action the table made for a command, or null.
  QAction* action(int command) const;
  // A menu of the bar by its title ("&Source"), or null.
  QMenu* menu(const std::string& title) const;
  // Replaces where the camera list comes from (tests give a fake device folder).
  void SetCameraLister(std::function<std::vector<CameraEntry>()> lister);
  // Remakes "&Source" from the table with the cameras and the recent sources (on opening).
  void RefreshSourceMenu();
  // Adds the session's choices to the facts the menu states come from.
  void AddFacts(MenuFacts& facts) const;

  // Uses a source (the entries of the cameras and the recent sources).
  void ChooseSource(const std::string& sourceText, const std::string& name);
  // Runs a command of the two menus; false for a command that is not theirs.
  bool OnCommand(int command);

 private:
  void OpenFileDialog();
  void OpenPipelineBox();
  void OpenCaptureFolderDialog();
  void OpenCameraControls();
  void ShowSourceName();
  void UpdateStates();

  QMenuBar* bar_;
  QPointer<QWidget> sourceView_;
  QPointer<class CameraControlsWindow> cameraControls_;  // made on first use
  QWidget* dialogParent_;
  std::unique_ptr<SourceSession> session_;
  MenuHooks hooks_;
  std::vector<QAction*> sourceEntries_;  // the cameras and recent sources, remade on opening
  std::map<QAction*, std::string> entrySources_;
  std::function<std::vector<CameraEntry>()> listCameras_;
  QTimer stateTimer_;
};

}  // namespace morvik::panel
