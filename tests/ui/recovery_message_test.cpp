// The main window restores what a killed run left written in place, and says so at start.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QString>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/recovery_store.h"
#include "tests/support/temp_folder.h"
#include "ui/message_box.h"
#include "ui/tarnel_dlg.h"

namespace tarnel {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

TEST(MainWindowStartUp, RestoresAWriteAKilledRunLeftAndSaysSo) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  const std::string state = tmp / "state";
  setenv("XDG_STATE_HOME", state.c_str(), 1);
  const std::string path = tmp / "文書.txt";
  ASSERT_TRUE(WriteFile(path, "original"));
  ASSERT_EQ(link(path.c_str(), (tmp / "other").c_str()), 0);
  {
    // An in-place write begun and cut short, as a killed run leaves it.
    const int dirFd = open(tmp.Path().c_str(), O_RDONLY | O_DIRECTORY);
    const int fd = OpenLockedForRewrite(dirFd, "文書.txt");
    ASSERT_GE(fd, 0);
    CRecoveryStore store;
    ASSERT_TRUE(store.Open(CRecoveryStore::DefaultFolder()));
    CInPlaceWrite write;
    ASSERT_TRUE(store.BeginInPlaceWrite(dirFd, "文書.txt", fd, write));
    ASSERT_TRUE(WriteFile(tmp / "other", "HALF"));
    store.Release(write);
    close(fd);
    close(dirFd);
  }
  std::vector<QString> messages;
  SetMessageCatcher([&](const QString& text, const QString&) { messages.push_back(text); });
  {
    CTarnelDlg dlg;
  }
  {
    CTarnelDlg again;  // told once: the record is gone
  }
  SetMessageCatcher(nullptr);
  unsetenv("XDG_STATE_HOME");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].contains(QString::fromStdString(path))) << messages[0].toStdString();
  EXPECT_TRUE(messages[0].contains(QStringLiteral("元の内容に戻しました"))) << messages[0].toStdString();
  EXPECT_EQ(ReadFile(path), "original");
  EXPECT_EQ(ReadFile(tmp / "other"), "original");
}

}  // namespace
}  // namespace tarnel
