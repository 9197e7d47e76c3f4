/*
 * Turns template coordinates into pixels, using a font's measured character size, and supplies the
 * two dialog fonts.
 */
#include "ui/dialog_units.h"

#include <QFontMetrics>

namespace tarnel {
namespace {

// Rounded a * b / c, as the system's MulDiv.
int MulDiv(int a, int b, int c) {
  // 64 bits keep the product from overflowing. Half of c is then added away from zero: 17 * 7 / 4
  // becomes 121 / 4, giving 30.
  const long long product = static_cast<long long>(a) * b;
  return static_cast<int>((product + (product >= 0 ? c / 2 : -c / 2)) / c);
}

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  DialogBaseUnits units;
  // letters / 26 is twice the average width, so adding 1 and halving rounds it: 390 pixels give
  // 15, then 8.
  units.cx = (letters / 26 + 1) / 2;
  units.cy = metrics.height();
  return units;
}

QRect DialogUnitsToRect(const DialogBaseUnits& units, int x, int y, int width, int height) {
  const int left = MulDiv(x, units.cx, 4);
  const int top = MulDiv(y, units.cy, 8);
  // The far edge is converted, not the width, so neighbours keep a shared edge: with cx 6, x 1 and
  // width 1 give edges 2 and 3.
  const int right = MulDiv(x + width, units.cx, 4);
  const int bottom = MulDiv(y + height, units.cy, 8);
  return QRect(left, top, right - left, bottom - top);
}

QSize DialogUnitsToSize(const DialogBaseUnits& units, int width, int height) {
  return QSize(MulDiv(width, units.cx, 4), MulDiv(height, units.cy, 8));
}

QFont FixedPitchDialogFont(int pointSize) {
  QFont font(QStringLiteral("Noto Sans Mono CJK JP"), pointSize);
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

QFont ProportionalDialogFont(int pointSize) {
  QFont font(QStringLiteral("Noto Sans CJK JP"), pointSize);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace tarnel
