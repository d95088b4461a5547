#pragma once

// Numbers of the panel's controls and commands, and the names of the three views.
namespace morvik::control {

inline constexpr int kExit = 1;    // "Exit", the default button (OK ending)
inline constexpr int kCancel = 2;  // the cancel command: Esc, closing the window
inline constexpr int kOpenVideo = 1000;
inline constexpr int kSourceFrame = 1001;
inline constexpr int kColorFrame = 1002;
inline constexpr int kColorFormatList = 1003;
inline constexpr int kCloseVideo = 1004;
inline constexpr int kEdgeFrame = 1017;
inline constexpr int kStatus = 1018;
inline constexpr int kCameraHeight = 1019;
inline constexpr int kCameraWidth = 1020;
inline constexpr int kImageHeight = 1021;
inline constexpr int kImageWidth = 1022;
inline constexpr int kFramesPerSecond = 1023;
inline constexpr int kMeasuredFps = 1024;
inline constexpr int kColorModelList = 1025;
inline constexpr int kDifferencePercent = 1026;
inline constexpr int kCapture = 1027;
inline constexpr int kSobelX = 1028;
inline constexpr int kSobelY = 1029;
inline constexpr int kAboutMenu = 32772;
inline constexpr int kSysAbout = 16;
// The "&View" menu: the inspector window, pausing the stream, one step while paused.
inline constexpr int kInspectorMenu = 32780;
inline constexpr int kPauseMenu = 32781;
inline constexpr int kStepMenu = 32782;
// The "&Source" and "&Capture" menus: the places where the camera list and the recent sources go
// when the menu opens, and the commands.
inline constexpr int kCameraListPlace = 32790;
inline constexpr int kOpenFileMenu = 32791;
inline constexpr int kTestPatternMenu = 32792;
inline constexpr int kPipelineMenu = 32793;
inline constexpr int kRecentSourcesPlace = 32794;
inline constexpr int kLoopMenu = 32795;
inline constexpr int kCaptureFolderMenu = 32796;
inline constexpr int kLosslessCopiesMenu = 32797;
inline constexpr int kRecordMenu = 32798;
inline constexpr int kCameraControlsMenu = 32799;

inline constexpr const char* kSourceView = "MVWndSrcCameraRE";
inline constexpr const char* kColorView = "MVWndSrcExper";
inline constexpr const char* kEdgeView = "MVWndRAD";

}  // namespace morvik::control
