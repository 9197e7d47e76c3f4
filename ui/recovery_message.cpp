/*
 * Turns recovery outcomes into one text, a paragraph per outcome, and shows it in a single box; an
 * empty list gives an empty text and so no box.
 */
#include "ui/recovery_message.h"

#include <cstring>

#include "ui/message_box.h"
#include "ui/path_text.h"

namespace tarnel {
namespace {

QString Shown(const std::string& path) { return QString::fromStdString(PathToDisplay(path)); }

}  // namespace

QString RecoveryMessageText(const std::vector<RecoveryOutcome>& outcomes) {
  QString text;
  for (const RecoveryOutcome& o : outcomes) {
    // The blank line goes in front of a paragraph, not behind it, so the text neither starts nor
    // ends with one.
    if (!text.isEmpty()) text += QStringLiteral("\n\n");
    switch (o.result) {
      case RecoveryResult::Restored:
        text += QStringLiteral("前回の実行が書き込みの途中で終わったため、元の内容に戻しました:\n") + Shown(o.path);
        break;
      case RecoveryResult::Changed:
        text += QStringLiteral("前回の実行が書き込みの途中で終わりましたが、その後ファイルが置き換えられたため"
                               "戻していません:\n") +
                Shown(o.path) + QStringLiteral("\n元の内容の保存先: ") + Shown(o.keptCopy);
        break;
      case RecoveryResult::Failed:
        text += QStringLiteral("元の内容に戻せませんでした (") + QString::fromLocal8Bit(std::strerror(o.error)) +
                QStringLiteral("):\n") + Shown(o.path);
        // keptCopy can be empty after a failure; its line is then left out, so that no label
        // stands without a path.
        if (!o.keptCopy.empty()) text += QStringLiteral("\n元の内容の保存先: ") + Shown(o.keptCopy);
        break;
    }
  }
  return text;
}

void ShowRecoveryOutcomes(QWidget* parent, const std::vector<RecoveryOutcome>& outcomes) {
  const QString text = RecoveryMessageText(outcomes);
  if (!text.isEmpty()) ShowMessage(parent, text, QStringLiteral("復元"));
}

}  // namespace tarnel
