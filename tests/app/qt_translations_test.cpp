// Qt's own texts under a Japanese locale: this program runs with LANG=ja_JP.UTF-8 (see
// CMakeLists.txt) and installs the translations as the desktop program does at start.
#include "app/qt_translations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

#include "ui/tarnel_dlg.h"

namespace tarnel {
namespace {

// Looks for the file itself, so that a system without the translations skips the test, while a
// failed install of translations that are present still fails it.
bool JapaneseTranslationsInstalled() {
  return QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ja.qm"));
}

// The texts of the buttons and labels of a shown file dialog.
QStringList DialogTexts(QWidget& dialog) {
  QStringList texts;
  for (const QPushButton* button : dialog.findChildren<QPushButton*>()) texts << button->text();
  for (const QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
  return texts;
}

TEST(QtTranslations, NoneForALocaleWithoutThem) {
  EXPECT_FALSE(InstallQtTranslations(*QCoreApplication::instance(), QLocale::c()));
  // translate returns its source text when no installed translator has an entry for it.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

TEST(QtTranslations, TheMainWindowsPickersSpeakJapaneseUnderAJapaneseLocale) {
  if (QLocale::system().language() != QLocale::Japanese) {
    GTEST_SKIP() << "LANG is not Japanese here: " << QLocale::system().name().toStdString();
  }
  if (!JapaneseTranslationsInstalled()) GTEST_SKIP() << "qtbase_ja.qm missing: install qt6-translations-l10n";
  ASSERT_TRUE(InstallQtTranslations(*QCoreApplication::instance(), QLocale::system()));

  CTarnelDlg dlg;
  dlg.show();
  QStringList texts;
  // The timer has to be queued before the click: the picker is modal and the click does not return
  // until it closes, so this lambda is where its texts can be read.
  QTimer::singleShot(0, [&texts] {
    auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // A failed ASSERT leaves only the lambda. texts then stays empty and the check for キャンセル below
    // fails as well.
    ASSERT_NE(picker, nullptr);
    texts = DialogTexts(*picker);
    picker->grab().save(QStringLiteral(TARNEL_SCREENSHOT_DIR "/folder_picker_ja.png"));
    picker->reject();
  });
  QTest::mouseClick(&dlg.m_btnFolder, Qt::LeftButton);
  const std::string all = texts.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("キャンセル"))) << all;
  // A partly translated dialog could pass the check above, so the English texts must also be
  // absent.
  EXPECT_FALSE(texts.contains(QStringLiteral("Cancel"))) << all;
  EXPECT_FALSE(texts.contains(QStringLiteral("Look in:"))) << all;
}

}  // namespace
}  // namespace tarnel
