#include "ui/dialog_layout.h"

#include <QFontMetrics>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace tarnel {
namespace {

int Share(Follow follow, int delta) { return delta * static_cast<int>(follow) / 2; }

}  // namespace

QRect FollowRect(const QRect& base, const Anchors& anchors, const QSize& delta) {
  const int left = base.left() + Share(anchors.left, delta.width());
  const int top = base.top() + Share(anchors.top, delta.height());
  // Right and bottom as exclusive edges, so that neighbours sharing an edge keep sharing it.
  const int right = base.left() + base.width() + Share(anchors.right, delta.width());
  const int bottom = base.top() + base.height() + Share(anchors.bottom, delta.height());
  return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

QSize FitOnScreen(const QSize& wanted, const QSize& minimum, const QSize& available) {
  return QSize(std::max(minimum.width(), std::min(wanted.width(), available.width())),
               std::max(minimum.height(), std::min(wanted.height(), available.height())));
}

void CDialogLayout::SetTemplate(const DialogBaseUnits& units, int width, int height, int shrinkWidth,
                                int shrinkHeight) {
  m_units = units;
  m_templateSize = DialogUnitsToSize(units, width, height);
  m_minimumSize = DialogUnitsToSize(units, width - shrinkWidth, height - shrinkHeight);
}

void CDialogLayout::Add(QWidget* widget, int x, int y, int width, int height, Anchors anchors) {
  m_items.push_back({widget, DialogUnitsToRect(m_units, x, y, width, height), anchors});
}

void CDialogLayout::Apply(const QSize& windowSize) const {
  const QSize delta = windowSize - m_templateSize;
  for (const Item& item : m_items) item.widget->setGeometry(FollowRect(item.base, item.anchors, delta));
}

QSize CDialogLayout::DefaultSizeOn(const QWidget& window) const {
  const QScreen* screen = window.screen();
  if (screen == nullptr) return m_templateSize;
  // The frame is the window manager's and unknown before the window shows: leave room for
  // a title bar of two text lines and thin borders.
  const int line = QFontMetrics(window.font()).height();
  const QSize frame(line, 2 * line + line / 2);
  return FitOnScreen(m_templateSize, m_minimumSize, screen->availableGeometry().size() - frame);
}

}  // namespace tarnel
