// The start of the desktop program: the application object opens the main window on the
// command line's targets, with the pickers in the first target's folder.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/tarnel_app.h"
#include "ui/tarnel_dlg.h"

namespace tarnel {
namespace {

TEST(InitInstance, OpensTheMainWindowOnTheCommandLineTargets) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string first = dir.path().toStdString() + "/一.txt";
  const std::string second = dir.path().toStdString() + "/sub";
  std::ofstream(first, std::ios::binary) << "1";
  QDir().mkpath(QString::fromStdString(second));
  CTarnelApp app({"/usr/bin/tarnel", first, "-h", second}, 0);

  bool opened = false;
  QTimer::singleShot(0, [&] {
    auto* dlg = qobject_cast<CTarnelDlg*>(QApplication::activeModalWidget());
    if (dlg == nullptr) return;  // opened stays false; the test fails below
    opened = true;
    ASSERT_EQ(dlg->m_listTargets.count(), 2);
    EXPECT_EQ(dlg->TargetBytes(0), first);
    EXPECT_EQ(dlg->TargetBytes(1), second);
    EXPECT_EQ(dlg->m_strInitialFolder, dir.path().toStdString());
    dlg->reject();
  });
  QTimer::singleShot(10000, [] {
    // Never left open: a window that did not close would hang the test.
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  EXPECT_FALSE(app.InitInstance());
  EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace tarnel
