#include "ui/message_box.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>

namespace tarnel {
namespace {

MessageCatcher& Catcher() {
  static MessageCatcher catcher;
  return catcher;
}

}  // namespace

int CaptionRoom(const QString& caption, const QFont& font) {
  // The window manager draws the caption in its own, often bold, face beside an icon and
  // three buttons; a bold measure and three text lines of room each leave it uncut.
  QFont bold = font;
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  return metrics.horizontalAdvance(caption) + 8 * metrics.height();
}

std::unique_ptr<QMessageBox> CreateMessageBox(QWidget* parent, const QString& text, const QString& caption) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, parent);
  // A short text makes a narrow box whose title bar cuts the caption ("追… 可"): a spacer
  // across the box's grid keeps it wide enough. (QMessageBox sizes itself to its text and
  // ignores a minimum width set on it.)
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
    grid->addItem(new QSpacerItem(CaptionRoom(caption, box->font()), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  return box;
}

int ShowMessage(QWidget* parent, const QString& text, const QString& caption) {
  if (Catcher()) {
    Catcher()(text, caption);
    return 1;
  }
  CreateMessageBox(parent, text, caption)->exec();
  return 1;
}

void SetMessageCatcher(MessageCatcher catcher) { Catcher() = std::move(catcher); }

}  // namespace tarnel
