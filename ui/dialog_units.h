// Dialog units to pixels, as dialog templates are laid out: a horizontal unit is a quarter
// of the font's average character width, a vertical unit an eighth of its height.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace tarnel {

struct DialogBaseUnits {
  int cx = 0;  // average character width in pixels
  int cy = 0;  // character height in pixels
};

// The average width is that of the 52 Latin letters, rounded to the nearest pixel.
DialogBaseUnits BaseUnitsOf(const QFont& font);
QRect DialogUnitsToRect(const DialogBaseUnits& units, int x, int y, int width, int height);
QSize DialogUnitsToSize(const DialogBaseUnits& units, int width, int height);

// The faces that stand in for the Japanese system fonts of the original dialogs.
QFont FixedPitchDialogFont(int pointSize);
QFont ProportionalDialogFont(int pointSize);

}  // namespace tarnel
