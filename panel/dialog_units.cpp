#include "panel/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>

namespace morvik::panel {

namespace {
// a * b / c rounded half away from zero, as dialog-unit mapping rounds.
int MulDivRound(int a, int b, int c) {
  const long long p = static_cast<long long>(a) * b;
  const long long half = c / 2;
  return static_cast<int>(p >= 0 ? (p + half) / c : (p - half) / c);
}
}  // namespace

QFont DialogFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(8);
  return font;
}

BaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int extent = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The extent of the 52 letters over 26, halved with rounding.
  return {(extent / 26 + 1) / 2, metrics.height()};
}

int DluToPixelsX(int dluX, BaseUnits units) {
  return MulDivRound(dluX, units.x, 4);
}

int DluToPixelsY(int dluY, BaseUnits units) {
  return MulDivRound(dluY, units.y, 8);
}

QRect DluRect(int x, int y, int width, int height, BaseUnits units) {
  const int left = DluToPixelsX(x, units);
  const int top = DluToPixelsY(y, units);
  // Width and height come from the mapped corners, so adjacent controls share their edges.
  const int right = DluToPixelsX(x + width, units);
  const int bottom = DluToPixelsY(y + height, units);
  return QRect(left, top, right - left, bottom - top);
}

}  // namespace morvik::panel
