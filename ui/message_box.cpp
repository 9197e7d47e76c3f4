#include "ui/message_box.h"

#include <QMessageBox>

namespace tarnel {
namespace {

MessageCatcher& Catcher() {
  static MessageCatcher catcher;
  return catcher;
}

}  // namespace

int ShowMessage(QWidget* parent, const QString& text, const QString& caption) {
  if (Catcher()) {
    Catcher()(text, caption);
    return 1;
  }
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
  box.exec();
  return 1;
}

void SetMessageCatcher(MessageCatcher catcher) { Catcher() = std::move(catcher); }

}  // namespace tarnel
