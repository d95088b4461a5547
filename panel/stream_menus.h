#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "stream/source_list.h"
#include "stream/source_session.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace morvik::panel {

// The commands of the "&Source" and "&Capture" menus. Cameras and Recent are the places where
// the camera list and the recent sources go when the menu opens.
enum class StreamMenuCommand {
  Cameras,
  OpenFile,
  TestPattern,
  Pipeline,
  Recent,
  Loop,
  CaptureFolder,
  LosslessCopies,
  Record,
};

// One entry of the menus: its menu, its text (none for a place of entries made when the menu
// opens), its command, its shortcut and whether it is a check item.
struct StreamMenuEntry {
  const char* menu;
  const char* text;
  StreamMenuCommand command;
  const char* shortcut;
  bool checkable;
};

// The "&Source" and "&Capture" menus in menu-bar order.
const std::vector<StreamMenuEntry>& StreamMenuTable();

// The text of a source entry: the source's name with its ampersands doubled, numbered from 1
// for the recent ones ("&2 walk.avi").
QString SourceEntryText(const std::string& name, int number = 0);

// The filter of the file dialog: the images and videos OpenCV reads, then all files.
QString SourceFileFilter();

// What the panel lends the menus: whether a command may start now, and what runs after a
// command that may have started a stream (the panel schedules its frame loop).
struct MenuHooks {
  std::function<bool()> accepting;
  std::function<void()> afterCommand;
};

// The "&Source" and "&Capture" menus over a SourceSession: they are added to the menu bar from
// the table, the camera list is read each time "&Source" opens, the file dialog and the pipeline
// box never hold up the stream, and every entry's state comes from UpdateStates.
class StreamMenus : public QObject {
  Q_OBJECT

 public:
  // Adds the two menus to `bar` (before any menu added later). `sourceView` is the frame whose
  // tooltip names the source; `dialogParent` owns the dialogs.
  StreamMenus(QMenuBar* bar, QWidget* sourceView, QWidget* dialogParent, StreamController& controller,
              PanelPort& port, SettingsStore& store, MenuHooks hooks);
  ~StreamMenus() override;

  // The session the menus drive.
  SourceSession& session() { return *session_; }
  // The action of a fixed entry, or null.
  QAction* action(StreamMenuCommand command) const;
  // The menus, by title ("&Source", "&Capture").
  QMenu* menu(const std::string& title) const;
  // Replaces where the camera list comes from (tests give a fake device folder).
  void SetCameraLister(std::function<std::vector<CameraEntry>()> lister);
  // Fills the dynamic entries of "&Source" (the menu does this as it opens).
  void RefreshSourceMenu();
  // Sets every entry's enabled and checked state from the session and the stream: the one place.
  void UpdateStates();

  // The commands, as the entries give them.
  void ChooseSource(const std::string& sourceText, const std::string& name);
  void OpenFileDialog();
  void OpenPipelineBox();
  void OpenCaptureFolderDialog();
  void OnCommand(StreamMenuCommand command);

 private:
  void ShowSourceName();

  QMenuBar* bar_;
  QPointer<QWidget> sourceView_;
  QWidget* dialogParent_;
  std::unique_ptr<SourceSession> session_;
  MenuHooks hooks_;
  std::map<std::string, QMenu*> menus_;
  std::map<StreamMenuCommand, QAction*> actions_;
  std::vector<QAction*> sourceEntries_;  // the cameras and recent sources, remade on opening
  std::map<QAction*, std::string> entrySources_;
  std::function<std::vector<CameraEntry>()> listCameras_;
  QTimer stateTimer_;
};

}  // namespace morvik::panel
