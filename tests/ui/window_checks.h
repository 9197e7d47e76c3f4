// Checks shared by the tests of the three windows: what a user would see as a fault of the
// face (a control outside the window, two controls over each other, a cut text), and the
// screenshots the test run leaves in the build folder.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {

// The text as shown: access-key markers removed.
inline QString ShownText(QString text) {
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
  return text;
}

// The width a control's text needs inside it, or 0 for a control without text.
inline int NeededWidth(const QWidget& control) {
  const QFontMetrics metrics(control.font());
  const QStyle* style = control.style();
  if (const auto* box = qobject_cast<const QCheckBox*>(&control)) {
    return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
           style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box) +
           metrics.horizontalAdvance(ShownText(box->text()));
  }
  if (const auto* button = qobject_cast<const QPushButton*>(&control)) {
    if (button->text().isEmpty()) return 0;
    // The label is drawn inside the frame; two pixels more on each side keep it off it.
    const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    return metrics.horizontalAdvance(ShownText(button->text())) + 2 * (frame + 2);
  }
  if (const auto* label = qobject_cast<const QLabel*>(&control)) {
    if (label->text().isEmpty() || label->wordWrap()) return 0;  // a wrapped text needs height
    return metrics.horizontalAdvance(label->text()) + 2 * label->frameWidth();
  }
  return 0;
}

// The visible controls of a window, with the ids they carry.
inline std::vector<std::pair<int, QWidget*>> VisibleControls(QWidget& window) {
  std::vector<std::pair<int, QWidget*>> controls;
  for (QObject* child : window.children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w == nullptr || w->isWindow() || !w->isVisible()) continue;
    controls.emplace_back(w->property("controlId").toInt(), w);
  }
  return controls;
}

// Every visible control inside the window, none over another, no text cut.
inline void ExpectCleanFace(QWidget& window, const std::string& where) {
  SCOPED_TRACE(where);
  const auto controls = VisibleControls(window);
  ASSERT_FALSE(controls.empty());
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const auto& [id, w] = controls[i];
    EXPECT_TRUE(window.rect().contains(w->geometry())) << id << " lies outside the window";
    EXPECT_LE(NeededWidth(*w), w->width()) << id << " cuts its text";
    if (const auto* label = qobject_cast<const QLabel*>(w); label != nullptr && label->wordWrap()) {
      EXPECT_LE(label->heightForWidth(label->width()), label->height()) << id << " cuts its lines";
    }
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      EXPECT_FALSE(w->geometry().intersects(controls[j].second->geometry()))
          << id << " overlaps " << controls[j].first;
    }
  }
}

// The free area of the screen the window shows on, in Qt's units.
inline QRect FreeScreenArea(const QWidget& window) {
  const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
  return screen->availableGeometry();
}

// name_100.png, name_200.png ...: the screen's scale in the name.
inline QString ScreenshotPath(const QString& dir, const QString& name, const QWidget& window) {
  return QStringLiteral("%1/%2_%3.png").arg(dir, name).arg(qRound(window.devicePixelRatioF() * 100));
}

}  // namespace tarnel
