#pragma once

#include <string>
#include <vector>

namespace morvik {

// An inclusive range of a numeric setting.
template <typename T>
struct Range {
  T low, high;
  bool contains(T v) const { return v >= low && v <= high; }
};

inline constexpr Range<int> kCameraHeightRange{120, 1080};
inline constexpr Range<int> kCameraWidthRange{160, 1920};
inline constexpr Range<double> kFramesPerSecondRange{1.0, 30.0};
inline constexpr Range<int> kImageHeightRange{120, 1080};
inline constexpr Range<int> kImageWidthRange{160, 1920};
inline constexpr Range<int> kDifferencePercentRange{0, 100};
inline constexpr Range<int> kSobelOrderRange{-100, 100};

inline constexpr const char* kSourceCaption = "Video Source  ->";
inline constexpr const char* kClosedText = "Closed";
inline constexpr const char* kFormat3to1 = "3RGB->1BW 8U";
inline constexpr const char* kFormatGray = "BW 8U";
inline constexpr const char* kFormatRgb = "RGB 8U";

// What the operator sets for the stream and the detectors, the texts shown about the stream and
// the fixed tables of color formats and models. Texts are UTF-8.
struct StreamSettings {
  int cameraHeight = 480;
  int cameraWidth = 640;
  double framesPerSecond = 5.0;
  int imageHeight = 480;
  int imageWidth = 640;
  int differencePercent = 4;
  int sobelX = 1;
  int sobelY = 0;

  std::string colorFormatText;
  std::string colorModelText;
  std::string statusText;
  std::string measuredFpsText;
  std::string sourceCaption = kSourceCaption;

  std::vector<std::string> colorFormatNames;
  std::vector<std::string> colorModelNames;
  std::vector<int> colorModelCodes;

  // The camera values that came from the source rather than from the user: each is exempt from
  // its range check until the user edits its field.
  struct Reported {
    bool cameraWidth = false;
    bool cameraHeight = false;
    bool framesPerSecond = false;
  } reported;

  // Fills the three fixed tables (done once by panel initialisation).
  void FillTables();
};

// The three fixed tables, filled once, for code that has no settings of its own.
const StreamSettings& FixedTables();

// The name of a color-model code ("Relative RGB Levels", ...), empty for an unknown code.
std::string ColorModelName(int code);

// Channel counts of the color and edge images of a stream.
struct ChannelCounts {
  int color, edge;
};

// Channel counts chosen by a color-format text (exact comparison) and the first frame's channels.
ChannelCounts ChannelsForFormat(const std::string& colorFormatText, int frameChannels);

// The color-format text that chooses these channel counts whatever the frame ("BW 8U" for one
// and one); empty for counts no text of the list gives (a four-channel color image).
std::string ColorFormatNameFor(ChannelCounts counts);

// True when the Sobel detector runs for these channel counts, else the difference detector.
bool UsesSobel(int colorChannels, int edgeChannels);

// The status text for a frame's color-model text: "RGB 8U", "BW 8U" or "3RGB->1BW 8U".
std::string StatusTextFor(const std::string& frameColorModel);

// The color-model code at a list position; positions with no entry give the last valid code.
int ColorModelCodeAt(const StreamSettings& settings, int position, int lastValidCode);

// Writes back what the camera reports: sizes truncated toward zero, a rate of 0 or less as 30.
// The three values are then marked as reported.
void WriteBackCameraReport(StreamSettings& settings, double width, double height, double rate);

}  // namespace morvik
