/*
 * Asks a yes/no question in a modal box, or lets an installed answerer decide without one.
 */
#include "ui/question_box.h"

#include <QMessageBox>
#include <QPushButton>

#include <utility>

#include "ui/message_box.h"

namespace tarnel {
namespace {

QuestionAnswerer& Answerer() {
  static QuestionAnswerer answerer;
  return answerer;
}

}  // namespace

bool AskQuestion(QWidget* parent, const QString& text, const QString& caption, const QString& yesText,
                 const QString& noText) {
  if (Answerer()) return Answerer()(text, caption);
  // The box ShowMessage shows (its caption never cut), with the two answers.
  const std::unique_ptr<QMessageBox> box = CreateMessageBox(parent, text, caption);
  box->setIcon(QMessageBox::Question);
  // Drops the OK button CreateMessageBox put in, leaving just the two added below.
  box->setStandardButtons(QMessageBox::NoButton);
  QPushButton* yes = box->addButton(yesText, QMessageBox::YesRole);
  QPushButton* no = box->addButton(noText, QMessageBox::NoRole);
  box->setDefaultButton(yes);
  // Escape or closing the window counts as the no answer.
  box->setEscapeButton(no);
  box->exec();
  // Compared by pointer, since exec() returns an opaque value for custom buttons.
  return box->clickedButton() == yes;
}

void SetQuestionAnswerer(QuestionAnswerer answerer) { Answerer() = std::move(answerer); }

}  // namespace tarnel
