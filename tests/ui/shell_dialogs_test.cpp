/*
 * Checks the folder and file pickers by running them for real and answering them from inside their
 * own modal event loop. Each test first arms a polling timer, then makes the call, which blocks
 * until the timer's callback has accepted or rejected the dialog. The callback copies what it sees
 * into locals, and the expectations read them once the call has returned.
 */
#include "ui/shell_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tarnel {
namespace {

// Runs fn on the picker as soon as it is shown.
void WhenPickerShown(std::function<void(QFileDialog&)> fn) {
  // On the heap because it must outlive this function: it fires only later, when an event loop
  // runs.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, fn] {
    auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // With no modal widget yet, or one of another type, the cast gives null and the next tick
    // tries again.
    if (picker == nullptr || !picker->isVisible()) return;
    // Stopped before fn, so events handled inside fn can't run it twice; deleteLater because the
    // timer is still emitting its signal here.
    timer->stop();
    timer->deleteLater();
    fn(*picker);
  });
  timer->start();
}

std::string Bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

class Pickers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("フォルダ/下")));
    QFile file(m_dir.path() + QStringLiteral("/Makefile"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QTemporaryDir m_dir;
};

TEST_F(Pickers, FolderPickerStartsInTheInitialFolderAndReturnsTheChoice) {
  const QString initial = m_dir.path() + QStringLiteral("/フォルダ");
  QString title;
  QString startedIn;
  bool native = false;
  WhenPickerShown([&](QFileDialog& picker) {
    title = picker.windowTitle();
    startedIn = picker.directory().absolutePath();
    native = !picker.testOption(QFileDialog::DontUseNativeDialog);
    picker.selectFile(initial + QStringLiteral("/下"));
    // accept() is protected in QFileDialog but public in QDialog; the call is virtual, so
    // QFileDialog's version still runs.
    static_cast<QDialog&>(picker).accept();
  });
  std::string out = "untouched";
  EXPECT_EQ(BrowseForFolder(nullptr, Bytes(initial), out), PICK_OK);
  EXPECT_EQ(title, QStringLiteral("フォルダを選択して下さい。"));
  EXPECT_EQ(startedIn, initial);
  EXPECT_EQ(out, Bytes(initial + QStringLiteral("/下")));  // full path, no trailing separator
  EXPECT_TRUE(native);  // the desktop's dialog wherever the platform has one

  WhenPickerShown([](QFileDialog& picker) { picker.reject(); });
  // Reset, so that the check after the cancel proves out was not written.
  out = "untouched";
  EXPECT_EQ(BrowseForFolder(nullptr, Bytes(initial), out), PICK_CANCEL);
  EXPECT_EQ(out, "untouched");
}

TEST_F(Pickers, FilePickerCarriesTitleAndOneFilterForEveryFile) {
  QString title;
  QString startedIn;
  QStringList filters;
  bool native = false;
  WhenPickerShown([&](QFileDialog& picker) {
    title = picker.windowTitle();
    startedIn = picker.directory().absolutePath();
    filters = picker.nameFilters();
    native = !picker.testOption(QFileDialog::DontUseNativeDialog);
    // A bare name, resolved against the picker's folder, yet out must hold the full path.
    picker.selectFile(QStringLiteral("Makefile"));
    static_cast<QDialog&>(picker).accept();
  });
  std::string out;
  EXPECT_EQ(BrowseForFile(nullptr, Bytes(m_dir.path()), out, "ファイルを選択して下さい。"), PICK_OK);
  EXPECT_EQ(title, QStringLiteral("ファイルを選択して下さい。"));
  EXPECT_EQ(startedIn, m_dir.path());
  EXPECT_EQ(out, Bytes(m_dir.path() + QStringLiteral("/Makefile")));
  EXPECT_TRUE(native);
  // Fatal, as filters[0] is read next.
  ASSERT_EQ(filters.size(), 1);
  EXPECT_TRUE(filters[0].startsWith(QStringLiteral("全てのファイル")));
  // The filter's pattern lets a name without an extension through.
  const QString patterns = filters[0].section(QLatin1Char('('), 1).chopped(1);
  bool matches = false;
  // A filter ending in "(*)" leaves "*", which matches "Makefile"; "*.*" would not, as it needs a
  // dot.
  for (const QString& pattern : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    matches |= QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)).match(QStringLiteral("Makefile")).hasMatch();
  }
  EXPECT_TRUE(matches) << patterns.toStdString();

  WhenPickerShown([](QFileDialog& picker) { picker.reject(); });
  out = "untouched";
  EXPECT_EQ(BrowseForFile(nullptr, Bytes(m_dir.path()), out, "x"), PICK_CANCEL);
  EXPECT_EQ(out, "untouched");
}

}  // namespace
}  // namespace tarnel
