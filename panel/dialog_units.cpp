/*
 * Turns dialog units into pixels, starting from a font's pixel height. That height yields both
 * base units, and every conversion then passes through one rounding helper, with divisor 4 across
 * and 8 down.
 */
#include "panel/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <cmath>

namespace morvik::panel {

namespace {

// The base units the templates were drawn for.
constexpr double kTemplateX = 6.0;
constexpr double kTemplateY = 13.0;

// units * base / divisor rounded half away from zero.
int Scale(int units, double base, int divisor) {
  // The division is done in double, so nothing is cut off before rounding: 7 units across at base
  // 6 give 10.5, hence 11.
  return int(std::lround(double(units) * base / divisor));
}

}  // namespace

QFont DialogFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(8);
  return font;
}

BaseUnits BaseUnitsOf(const QFont& font) {
  return BaseUnitsForHeight(QFontMetrics(font).height());
}

BaseUnits BaseUnitsForHeight(int height) {
  return {height * kTemplateX / kTemplateY, double(height)};
}

int DluToPixelsX(int dluX, BaseUnits units) {
  return Scale(dluX, units.x, 4);
}

int DluToPixelsY(int dluY, BaseUnits units) {
  return Scale(dluY, units.y, 8);
}

QRect DluRect(int x, int y, int width, int height, BaseUnits units) {
  return QRect(DluToPixelsX(x, units), DluToPixelsY(y, units), DluToPixelsX(width, units),
               DluToPixelsY(height, units));
}

}  // namespace morvik::panel
