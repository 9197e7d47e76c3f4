// Every message the desktop program shows goes through here: a message box with an OK
// button, the message text and a short caption naming the refused action. Tests put a
// catcher in place so that no modal box stops them.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace tarnel {

using MessageCatcher = std::function<void(const QString& text, const QString& caption)>;

// Shows the box modally (or hands it to the catcher). Returns 1 (OK).
int ShowMessage(QWidget* parent, const QString& text, const QString& caption);
// Replaces the box by catcher until it is reset with an empty function.
void SetMessageCatcher(MessageCatcher catcher);

}  // namespace tarnel
