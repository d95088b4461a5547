/*
 * Holds the fixed tables of color formats and models, and the rules that turn a format text into
 * channel counts and those into a detector. It also takes the camera's reported values into the
 * settings. Lookups that find nothing return an empty text or the caller's fallback.
 */
#include "pass/settings.h"

#include <cmath>
#include <limits>

#include "pixel/ops.h"

namespace morvik {

// Names and codes are parallel lists: entry i of one belongs to entry i of the other, so change
// them together.
void StreamSettings::FillTables() {
  colorFormatNames = {kFormat3to1, kFormatGray, kFormatRgb};
  colorModelNames = {"Relative RGB Levels", "Max. of RGB Level", "Min. of RGB Level"};
  colorModelCodes = {kRelativeRgbLevels, kMaxOfRgbLevel, kMinOfRgbLevel};
}

// Built on the first call and shared by reference afterwards.
const StreamSettings& FixedTables() {
  static const StreamSettings tables = [] {
    StreamSettings filled;
    filled.FillTables();
    return filled;
  }();
  return tables;
}

std::string ColorModelName(int code) {
  const StreamSettings& tables = FixedTables();
  for (size_t i = 0; i < tables.colorModelCodes.size() && i < tables.colorModelNames.size(); ++i) {
    if (tables.colorModelCodes[i] == code) return tables.colorModelNames[i];
  }
  return {};
}

ChannelCounts ChannelsForFormat(const std::string& colorFormatText, int frameChannels) {
  if (colorFormatText == kFormat3to1) return {3, 1};
  if (colorFormatText == kFormatGray) return {1, 1};
  if (colorFormatText == kFormatRgb) return {3, 3};
  return {frameChannels, 1};
}

std::string ColorFormatNameFor(ChannelCounts counts) {
  for (const char* name : {kFormat3to1, kFormatGray, kFormatRgb}) {
    // The 0 is never used, because each listed format fixes both counts. {3, 1} finds the first
    // name; {4, 1} matches none.
    const ChannelCounts named = ChannelsForFormat(name, 0);
    if (named.color == counts.color && named.edge == counts.edge) return name;
  }
  return {};
}

bool UsesSobel(int colorChannels, int edgeChannels) {
  return colorChannels == 1 && edgeChannels == 1;
}

std::string StatusTextFor(const std::string& frameColorModel) {
  if (frameColorModel == "RGB" || frameColorModel == "BGR") return kFormatRgb;
  if (frameColorModel == "GRAY") return kFormatGray;
  return kFormat3to1;
}

int ColorModelCodeAt(const StreamSettings& settings, int position, int lastValidCode) {
  if (position < 0 || position >= int(settings.colorModelCodes.size())) return lastValidCode;
  return settings.colorModelCodes[position];
}

namespace {
// Truncates toward zero; values with no 32-bit integer (NaN, out of range) give 0.
int TruncateToInt(double v) {
  // Converting a double that does not fit an int is undefined, hence the check first. The lower
  // limit is one below the smallest int because -2147483648.5 still truncates to a value that
  // fits.
  if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0) return 0;
  return int(v);
}
}  // namespace

void WriteBackCameraReport(StreamSettings& settings, double width, double height, double rate) {
  settings.cameraWidth = TruncateToInt(width);
  settings.cameraHeight = TruncateToInt(height);
  settings.framesPerSecond = rate;
  if (rate <= 0) settings.framesPerSecond = 30.0;
  settings.reported = {true, true, true};
}

}  // namespace morvik
