// Qt's own texts in the user's language: the buttons of message boxes and the labels and
// buttons of Qt's file dialogs ("キャンセル", not "Cancel", under a Japanese locale).
#pragma once

class QCoreApplication;
class QLocale;

namespace tarnel {

// Loads Qt's translations for locale from Qt's translations folder and installs them in app
// (which owns them). False when none exists for the locale (English texts stay).
bool InstallQtTranslations(QCoreApplication& app, const QLocale& locale);

}  // namespace tarnel
