// A question with two answers (the first is the default), asked modally. Tests put an
// answerer in place so that no modal box stops them.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace tarnel {

using QuestionAnswerer = std::function<bool(const QString& text, const QString& caption)>;

// True when the user chose yesText.
bool AskQuestion(QWidget* parent, const QString& text, const QString& caption, const QString& yesText,
                 const QString& noText);
// Replaces the box by answerer until it is reset with an empty function.
void SetQuestionAnswerer(QuestionAnswerer answerer);

}  // namespace tarnel
