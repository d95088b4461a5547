#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace morvik::panel {

// The base units of a dialog font, in pixels: a dialog unit is x / 4 pixels across and y / 8
// pixels down.
struct BaseUnits {
  double x = 0;
  double y = 0;
};

// The 8-point sans font that dialogs are laid out in.
QFont DialogFont();

// The base units of a font on the screen it is measured for: y is the font's height in pixels
// (which follows the screen's logical density), x is 6 / 13 of it. The dialog templates were drawn
// for base units of 6 x 13, so they keep their proportions with every font and density.
BaseUnits BaseUnitsOf(const QFont& font);

// The base units of a font whose height is `height` pixels.
BaseUnits BaseUnitsForHeight(int height);

// Converts dialog units to pixels: x * bx / 4 and y * by / 8, rounded half away from zero.
int DluToPixelsX(int dluX, BaseUnits units);
int DluToPixelsY(int dluY, BaseUnits units);

// A rectangle in dialog units (x, y, width, height) in pixels. Each of the four is converted on
// its own, as dialog templates are: a 197-unit width is 296 pixels with base units 6 x 13.
QRect DluRect(int x, int y, int width, int height, BaseUnits units);

}  // namespace morvik::panel
