// The main window and tarnel-cli refuse the same bad start with the same words: the window
// is driven offscreen, the built tarnel-cli runs as a process under a Japanese locale, and
// the window's message is compared with what the program prints after its caption.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <locale.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ui/message_box.h"
#include "ui/tarnel_dlg.h"

namespace tarnel {
namespace {

bool HasJapaneseLocale() {
  const locale_t ja = newlocale(LC_ALL_MASK, "ja_JP.UTF-8", nullptr);
  if (ja == nullptr) return false;
  freelocale(ja);
  return true;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// One bad start, as typed into the window and as given to tarnel-cli.
struct RefusalCase {
  const char* what;
  bool listMode;
  QString listName;
  QString search;
  QString replace;
  bool withTarget;
  std::vector<std::string> cliArgs;  // the list folder and the target are added
};

class StartRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    QDir().mkpath(QString::fromStdString(Path("lists/folder.txt")));
    WriteBytes(Path("target.txt"), "abc\n");
    // A UTF-8 list whose second line holds a character without a Shift_JIS code.
    WriteBytes(Path("lists/emoji.txt"), "(a)(b)\n(x\xF0\x9F\x98\x80)(y)\n");
    SetMessageCatcher([this](const QString& text, const QString& caption) {
      m_text = text;
      m_caption = caption;
      ++m_shown;
    });
  }
  void TearDown() override { SetMessageCatcher(nullptr); }

  std::string Path(const std::string& name) const { return m_dir.path().toStdString() + "/" + name; }

  // The window's message for the case, or an empty text with a failure when it showed none.
  QString WindowRefusal(const RefusalCase& c) {
    CTarnelDlg dlg;
    dlg.m_strListFolder = Path("lists");
    dlg.m_strRunsFolder = Path("runs");
    dlg.show();
    if (c.withTarget) {
      dlg.m_editTarget.setText(QString::fromStdString(Path("target.txt")));
      QTest::mouseClick(&dlg.m_btnAddTarget, Qt::LeftButton);
    }
    dlg.m_chkUseList.setChecked(c.listMode);
    dlg.m_editListName.setText(c.listName);
    dlg.m_editSearch.setText(c.search);
    dlg.m_editReplace.setText(c.replace);
    m_shown = 0;
    QTest::mouseClick(&dlg.m_btnStart, Qt::LeftButton);
    EXPECT_EQ(m_shown, 1) << c.what;
    EXPECT_EQ(m_caption, QStringLiteral("開始不可")) << c.what;
    EXPECT_FALSE(dlg.IsRunning()) << c.what;
    return m_shown == 1 ? m_text : QString();
  }

  // What tarnel-cli prints after "tarnel-cli: 開始不可: " under a Japanese locale.
  QString CliRefusal(const RefusalCase& c) {
    QStringList args;
    args << QStringLiteral("--list-folder") << QString::fromStdString(Path("lists"));
    for (const std::string& arg : c.cliArgs) args << QString::fromStdString(arg);
    if (c.withTarget) args << QString::fromStdString(Path("target.txt"));
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("ja_JP.UTF-8"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("ja"));
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(TARNEL_CLI_PATH), args);
    EXPECT_TRUE(cli.waitForFinished(30000)) << c.what;
    EXPECT_EQ(cli.exitCode(), 2) << c.what;
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    const QString prefix = QStringLiteral("tarnel-cli: 開始不可: ");
    EXPECT_TRUE(err.startsWith(prefix)) << c.what << ": " << err.toStdString();
    if (!err.startsWith(prefix)) return QString();
    return err.mid(prefix.size()).section(QLatin1Char('\n'), 0, 0);
  }

  QTemporaryDir m_dir;
  QString m_text;
  QString m_caption;
  int m_shown = 0;
};

TEST_F(StartRefusal, WindowAndCliGiveTheSameMessage) {
  if (!HasJapaneseLocale()) GTEST_SKIP() << "the locale ja_JP.UTF-8 is missing (scripts/install-deps.sh makes it)";
  const QString emoji = QStringLiteral("a\U0001F600");
  const RefusalCase cases[] = {
      {"no search text", false, {}, {}, {}, true, {}},
      {"no targets", false, {}, QStringLiteral("abc"), {}, false, {"-s", "abc"}},
      {"no list name", true, {}, {}, {}, true, {"--list", ""}},
      {"no targets before the list", true, QStringLiteral("none"), {}, {}, false, {"--list", "none"}},
      {"list missing", true, QStringLiteral("none"), {}, {}, true, {"--list", "none"}},
      {"list is a folder", true, QStringLiteral("folder"), {}, {}, true, {"--list", "folder"}},
      {"list name leaves the folder", true, QStringLiteral("../target"), {}, {}, true, {"--list", "../target"}},
      {"list line without Shift_JIS code", true, QStringLiteral("emoji"), {}, {}, true, {"--list", "emoji"}},
      {"search text without Shift_JIS code", false, {}, emoji, {}, true, {"-s", emoji.toStdString()}},
      {"replace text without Shift_JIS code", false, {}, QStringLiteral("abc"), QStringLiteral("x\u0E01y"), true,
       {"-s", "abc", "-r", "x\u0E01y"}},
  };
  for (const RefusalCase& c : cases) {
    const QString window = WindowRefusal(c);
    const QString cli = CliRefusal(c);
    EXPECT_FALSE(window.isEmpty()) << c.what;
    EXPECT_EQ(window.toStdString(), cli.toStdString()) << c.what;
  }
}

}  // namespace
}  // namespace tarnel
