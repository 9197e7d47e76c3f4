#include "ui/message_box.h"

#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tarnel {
namespace {

// A short message under a caption: the box is wide enough for the caption in its title bar
// beside the frame's icon and buttons (at least five text lines of room), never only as wide
// as its text.
TEST(MessageBox, IsWideEnoughForItsWholeCaption) {
  for (const QString& caption : {QStringLiteral("追加不可"), QStringLiteral("使用できません"),
                                 QStringLiteral("リスト登録ディレクトリの作成")}) {
    const std::unique_ptr<QMessageBox> box = CreateMessageBox(nullptr, QStringLiteral("x"), caption);
    box->show();
    QFont bold = box->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    EXPECT_GE(box->width(), metrics.horizontalAdvance(caption) + 5 * metrics.height()) << caption.toStdString();
    EXPECT_EQ(box->windowTitle(), caption);
    EXPECT_EQ(box->text(), QStringLiteral("x"));
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButton(box->buttons().front()), QMessageBox::Ok);
    box->close();
  }
}

}  // namespace
}  // namespace tarnel
