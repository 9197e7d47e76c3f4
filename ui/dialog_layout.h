// Resizable dialogs laid out from a template: each control keeps its template rectangle at
// the template's size, and each of its edges follows the window by a share of the size
// difference (none, half, or all of it). Lists and edits stretch; the buttons beside them
// move with the window's right or bottom edge.
#pragma once

#include <QRect>
#include <QSize>

#include <vector>

#include "ui/dialog_units.h"

class QWidget;

namespace tarnel {

// How far an edge follows a change of the window's size: not at all, by half, or fully.
enum class Follow { None = 0, Half = 1, Full = 2 };

struct Anchors {
  Follow left = Follow::None;
  Follow top = Follow::None;
  Follow right = Follow::None;
  Follow bottom = Follow::None;
};

// The usual cases.
inline constexpr Anchors kStay{};
inline constexpr Anchors kStretchRight{Follow::None, Follow::None, Follow::Full, Follow::None};
inline constexpr Anchors kMoveRight{Follow::Full, Follow::None, Follow::Full, Follow::None};
inline constexpr Anchors kStretchBoth{Follow::None, Follow::None, Follow::Full, Follow::Full};
inline constexpr Anchors kBottomStretchRight{Follow::None, Follow::Full, Follow::Full, Follow::Full};
inline constexpr Anchors kBottomLeft{Follow::None, Follow::Full, Follow::None, Follow::Full};
inline constexpr Anchors kBottomRight{Follow::Full, Follow::Full, Follow::Full, Follow::Full};

// The rectangle of a control laid out at `base` (its template place at the template size)
// in a window `delta` larger (or smaller) than the template.
QRect FollowRect(const QRect& base, const Anchors& anchors, const QSize& delta);

// The size a window opens with: `wanted`, made smaller where the screen's free area (less
// room for the window frame) cannot take it, and never smaller than `minimum`.
QSize FitOnScreen(const QSize& wanted, const QSize& minimum, const QSize& available);

class CDialogLayout {
 public:
  // The template's size in dialog units, and how much (in dialog units) the window may
  // shrink below it in each direction without controls running into each other.
  void SetTemplate(const DialogBaseUnits& units, int width, int height, int shrinkWidth, int shrinkHeight);
  // Places a control at its template rectangle (dialog units) and keeps it there.
  void Add(QWidget* widget, int x, int y, int width, int height, Anchors anchors);
  // Lays every control out for a window of the given size.
  void Apply(const QSize& windowSize) const;

  QSize TemplateSize() const { return m_templateSize; }
  QSize MinimumSize() const { return m_minimumSize; }
  // The template size, fitted onto the free area of the screen the window will show on.
  QSize DefaultSizeOn(const QWidget& window) const;

 private:
  struct Item {
    QWidget* widget;
    QRect base;
    Anchors anchors;
  };
  DialogBaseUnits m_units;
  QSize m_templateSize;
  QSize m_minimumSize;
  std::vector<Item> m_items;
};

}  // namespace tarnel
