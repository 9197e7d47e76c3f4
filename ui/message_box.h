// Every message the desktop program shows goes through here: a message box with an OK
// button, the message text and a short caption naming the refused action. Tests put a
// catcher in place so that no modal box stops them.
#pragma once

#include <QFont>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace tarnel {

using MessageCatcher = std::function<void(const QString& text, const QString& caption)>;

// Shows the box modally (or hands it to the catcher). Returns 1 (OK).
int ShowMessage(QWidget* parent, const QString& text, const QString& caption);
// The box ShowMessage shows, not yet shown: wide enough for its whole caption.
std::unique_ptr<QMessageBox> CreateMessageBox(QWidget* parent, const QString& text, const QString& caption);
// The width a box needs for its caption in the title bar (the caption and the frame's icon
// and buttons), for a window in the given font.
int CaptionRoom(const QString& caption, const QFont& font);
// Replaces the box by catcher until it is reset with an empty function.
void SetMessageCatcher(MessageCatcher catcher);

}  // namespace tarnel
