/*
 * Opens the version dialog, checks its texts, default button and layout, then saves a picture and
 * closes it through OK, expecting DoModal to return 1.
 */
#include "ui/about_dlg.h"

#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(CAboutDlg, ShowsTheVersionAndClosesWithOk) {
  CAboutDlg about;
  EXPECT_EQ(about.windowTitle(), QStringLiteral("Tarnelのﾊﾞｰｼﾞｮﾝ情報"));
  EXPECT_EQ(about.m_stVersion.text(), QStringLiteral("Tarnel Version 1.09"));
  EXPECT_FALSE(about.m_stBuild.text().isEmpty());
  EXPECT_EQ(about.m_btnOk.text(), QStringLiteral("OK"));
  EXPECT_TRUE(about.m_btnOk.isDefault());
  EXPECT_FALSE(about.m_icon.pixmap().isNull());

  // Nothing overlaps: icon, the two lines and the button each have their own place.
  const QWidget* parts[] = {&about.m_icon, &about.m_stVersion, &about.m_stBuild, &about.m_btnOk};
  for (const QWidget* a : parts) {
    EXPECT_TRUE(about.rect().contains(a->geometry())) << a->metaObject()->className();
    for (const QWidget* b : parts) {
      // A rectangle intersects itself, so a part is not compared with itself.
      if (a != b) {
        EXPECT_FALSE(a->geometry().intersects(b->geometry()));
      }
    }
  }

  // Queued before DoModal, which blocks until the dialog closes; the timer fires once the modal
  // loop runs.
  QTimer::singleShot(0, &about, [&] {
    about.grab().save(QStringLiteral(TARNEL_SCREENSHOT_DIR "/about_dialog.png"));
    QTest::mouseClick(&about.m_btnOk, Qt::LeftButton);
  });
  EXPECT_EQ(about.DoModal(), 1);
}

}  // namespace
}  // namespace tarnel
