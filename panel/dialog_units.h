#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace morvik::panel {

// The base units of a dialog font: the average character width and the character height, in
// pixels.
struct BaseUnits {
  int x = 0;
  int y = 0;
};

// The 8-point sans font that dialogs are laid out in.
QFont DialogFont();

// The base units of a font: x is the average width of "A".."Z" and "a".."z" rounded to the
// nearest pixel, y is the font's height.
BaseUnits BaseUnitsOf(const QFont& font);

// Converts dialog units to pixels: x * bx / 4 and y * by / 8, rounded to the nearest pixel.
int DluToPixelsX(int dluX, BaseUnits units);
int DluToPixelsY(int dluY, BaseUnits units);

// A rectangle in dialog units (x, y, width, height) in pixels.
QRect DluRect(int x, int y, int width, int height, BaseUnits units);

}  // namespace morvik::panel
