// The desktop program: the application object parses the command line and builds the code
// tables, then shows the main window until it is closed.
#include <QApplication>
#include <QLocale>

#include <string>
#include <vector>

#include "app/qt_translations.h"
#include "app/tarnel_app.h"

int main(int argc, char** argv) {
  // The command line is ours: Qt gets only the program name, so that options such as
  // -reverse are not taken as Qt's own. (QT_QPA_PLATFORM and the like still work.)
  const std::vector<std::string> args(argv, argv + argc);
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  tarnel::InstallQtTranslations(application, QLocale::system());
  const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
  tarnel::CTarnelApp app(args, tarnel::KeyFlags(keys & Qt::ShiftModifier, keys & Qt::ControlModifier));
  app.InitInstance();
  return app.ExitInstance();
}
