/*
 * Drives the replace-list editor through its own widgets, reached by control number, and compares
 * rows, fields, messages and saved bytes. A typical test writes a list file, opens the dialog on
 * it without a modal loop, fills the fields, clicks buttons and reads the outcome straight away.
 * Message boxes go to a catcher that the fixture installs, so their texts are taken from
 * m_messages. Files, rows and m_strSearchText hold Shift_JIS bytes while the widgets hold Unicode,
 * which is why expected values appear in both forms.
 */
#include "ui/list_edit_dlg.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "lists/list_row.h"
#include "tests/ui/window_checks.h"
#include "ui/dialog_units.h"
#include "ui/message_box.h"

namespace tarnel {
namespace {

namespace fs = std::filesystem;

// One caught message box. The defaulted comparison lets a test compare the whole list at once,
// which also proves that no further message came.
struct Message {
  QString text;
  QString caption;
  bool operator==(const Message&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Message; otherwise a failed comparison would not print the texts.
void PrintTo(const Message& m, std::ostream* os) {
  *os << m.caption.toStdString() << ": " << m.text.toStdString();
}

// Binary mode keeps CR LF as it is on disk. A file that cannot be opened reads as an empty string.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the dialog reads the file.
  std::ofstream(path, std::ios::binary) << bytes;
}

class ListEditDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name in the path keeps tests that run at the same time in separate processes out
    // of each other's folders.
    m_folder = fs::temp_directory_path() /
               ("tarnel_edit_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that broke off leaves its folder behind, and an old new.txt in it would spoil the test
    // that needs that file to be missing.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    m_file = m_folder / "list.txt";
    // The lambda holds this, so TearDown has to take it out again before the fixture is destroyed.
    SetMessageCatcher([this](const QString& text, const QString& caption) { m_messages.push_back({text, caption}); });
  }
  void TearDown() override {
    SetMessageCatcher(nullptr);
    fs::remove_all(m_folder);
  }

  // Opens the editor on the file as the catalogue does, without a modal loop.
  void Open(const std::string& bytes) {
    WriteBytes(m_file, bytes);
    OpenExisting();
  }
  void OpenExisting() {
    // Path and title are set before OnInitDialog, which loads the file and puts the title into
    // label 1034.
    m_dlg.m_strPath = m_file.string();
    m_dlg.m_strTitle = "list";
    m_dlg.OnInitDialog();
    m_dlg.show();
  }

  // The cast is unchecked: the id must belong to a line edit. ShowsTheTemplate verifies that for
  // 1022, 1015 and 1016.
  QLineEdit* Edit(int id) { return static_cast<QLineEdit*>(m_dlg.GetDlgItem(id)); }
  QListWidget* Rows() { return static_cast<QListWidget*>(m_dlg.GetDlgItem(1017)); }
  // setText fills the widgets only. The dialog's own values, such as m_strSearchText, take over
  // the typed text when a button that reads the fields is clicked.
  void Fields(const QString& number, const QString& search, const QString& replace) {
    Edit(1022)->setText(number);
    Edit(1015)->setText(search);
    Edit(1016)->setText(replace);
  }
  // click() runs the button's handler before it returns, so the result can be checked in the next
  // statement. On a disabled button it does nothing.
  void Click(int id) { static_cast<QPushButton*>(m_dlg.GetDlgItem(id))->click(); }

  // The rows as (number, search, replace), read back from their texts.
  std::vector<ListRow> RowParts() {
    std::vector<ListRow> rows;
    for (int i = 0; i < m_dlg.RowCount(); ++i) rows.push_back(ParseRow(m_dlg.RowText(i)));
    return rows;
  }
  // Every row shows its position, and what each row shows is its text.
  void ExpectNumberedInOrder() {
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(Rows()->count(), m_dlg.RowCount());
    for (int i = 0; i < m_dlg.RowCount(); ++i) {
      const ListRow row = ParseRow(m_dlg.RowText(i));
      EXPECT_EQ(row.number, i + 1) << "row " << i;
      // Building the text again from its parsed parts also catches wrong padding, which comparing
      // the numbers alone would miss.
      EXPECT_EQ(m_dlg.RowText(i), FormatRow(i + 1, row.search, row.replace)) << "row " << i;
    }
  }
  // Emptying the list here means that a later check sees only the messages shown since this one.
  std::vector<Message> TakeMessages() { return std::exchange(m_messages, {}); }

  fs::path m_folder;
  fs::path m_file;
  std::vector<Message> m_messages;
  CReplaceListEditDlg m_dlg;
};

// Lines(2) gives "(s1) (r1)" and "(s2) (r2)", each ended by CR LF, so a row's texts tell which
// line of the file it came from.
std::string Lines(int count) {
  std::string bytes;
  for (int i = 1; i <= count; ++i) bytes += "(s" + std::to_string(i) + ") (r" + std::to_string(i) + ")\r\n";
  return bytes;
}

// Runs on a dialog that was never opened: the constructor alone has to create the controls and lay
// them out.
TEST_F(ListEditDlgTest, ShowsTheTemplate) {
  EXPECT_EQ(m_dlg.windowTitle(), QStringLiteral("検索・置換リスト編集"));
  const std::pair<int, const char*> buttons[] = {
      {1023, "全て削除"}, {1012, "削除"}, {2, "中止"},    {1035, "昇順"}, {1036, "降順"}, {1020, "挿入"},
      {1014, "変更"},     {1008, "追加"}, {1, "保存後戻る"}, {1019, "§"},   {1018, "§"},
  };
  for (const auto& [id, text] : buttons) {
    auto* button = qobject_cast<QPushButton*>(m_dlg.GetDlgItem(id));
    ASSERT_NE(button, nullptr) << id;
    // Strips a mnemonic at the end of the caption, such as "(&S)", so that the table holds the
    // bare words. text() returns a copy, so the button keeps its caption.
    EXPECT_EQ(button->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)$"))), QString::fromUtf8(text)) << id;
    EXPECT_EQ(button->isDefault(), id == 1) << id;
  }
  for (int id : {1022, 1015, 1016}) EXPECT_NE(qobject_cast<QLineEdit*>(m_dlg.GetDlgItem(id)), nullptr) << id;
  EXPECT_TRUE(Edit(1022)->alignment() & Qt::AlignRight);
  // Positions keep the template's order: the list below the fields, the replace field right
  // of the search field.
  EXPECT_GT(Rows()->geometry().top(), Edit(1015)->geometry().bottom());
  EXPECT_GT(Edit(1016)->geometry().left(), Edit(1015)->geometry().right());
  // The columns line up only when every byte of a row takes one column: one-byte characters
  // alike, a two-byte character twice as wide.
  const QFontMetrics metrics(Rows()->font());
  // In a proportional font i is far narrower than W, so equal advances for both show a fixed
  // pitch.
  const int column = metrics.horizontalAdvance(QLatin1Char('i'));
  EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('W')), column);
  EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char(' ')), column);
  EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("検")), 2 * column);
  // Half-width ｱ is the single byte 0xB1 in Shift_JIS, hence one column and not two.
  EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("ｱ")), column);
}

TEST_F(ListEditDlgTest, LoadsTheFileAndShowsTheExampleRow) {
  // The blank second line is skipped without a message, and \( and \) in the file stand for
  // parentheses inside a text.
  Open("(abc) (xyz)\r\n\r\n(f\\(x\\)) (g)\r\n(\x8C\x9F\x8D\xF5) (\x92\x75\x8A\xB7)\r\n");
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_EQ(RowParts(), (std::vector<ListRow>{{1, "abc", "xyz"}, {2, "f(x)", "g"}, {3, "\x8C\x9F\x8D\xF5", "\x92\x75\x8A\xB7"}}));
  const std::string d(1, '\x7f');
  // DEL separates the parts of a row. The search text, its closing DEL and the padding make 40
  // bytes: 3 + 1 + 36 for abc, 4 + 1 + 35 for the four bytes of 検索. The replace text therefore
  // starts at the same column in both rows.
  EXPECT_EQ(m_dlg.RowText(0), "  1" + d + " " + d + "abc" + d + std::string(36, ' ') + " " + d + "xyz");
  // The separators show as blanks, so the replace texts line up.
  EXPECT_EQ(Rows()->item(0)->text(), QStringLiteral("  1   abc") + QString(37, ' ') + QStringLiteral("  xyz"));
  EXPECT_EQ(Rows()->item(2)->text(), QStringLiteral("  3   検索") + QString(36, ' ') + QStringLiteral("  置換"));
  EXPECT_EQ(static_cast<QLabel*>(m_dlg.GetDlgItem(1034))->text(), QStringLiteral("list"));
}

TEST_F(ListEditDlgTest, AMissingFileOpensEmptyAndSavingCreatesIt) {
  m_dlg.m_strPath = (m_folder / "new.txt").string();
  m_dlg.OnInitDialog();
  EXPECT_EQ(m_dlg.RowCount(), 0);
  EXPECT_TRUE(TakeMessages().empty());
  // Add takes no position from the number field, so 0 does no harm here; it only has to be an
  // integer.
  Fields("0", QStringLiteral("検索"), QStringLiteral("置換"));
  Click(1008);
  Click(1);
  EXPECT_EQ(m_dlg.result(), QDialog::Accepted);
  EXPECT_EQ(ReadBytes(m_folder / "new.txt"), "(\x8C\x9F\x8D\xF5) (\x92\x75\x8A\xB7)\r\n");
}

TEST_F(ListEditDlgTest, LinesThatHoldNoPairAreNotShownAndTheUserIsTold) {
  Open("(abc)\r\n(a) (b)\r\nno fields\r\n(x\x7fy) (z)\r\n(q) (r)\r\n");
  EXPECT_EQ(RowParts(), (std::vector<ListRow>{{1, "a", "b"}, {2, "q", "r"}}));
  const std::vector<Message> messages = TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].caption, QStringLiteral("読込不良"));
  EXPECT_TRUE(messages[0].text.startsWith(QStringLiteral("1、3、4行目は"))) << messages[0].text.toStdString();
  // Leaving without saving keeps them.
  Click(2);
  EXPECT_EQ(ReadBytes(m_file), "(abc)\r\n(a) (b)\r\nno fields\r\n(x\x7fy) (z)\r\n(q) (r)\r\n");
}

TEST_F(ListEditDlgTest, AddRefusesEmptyDuplicateAndUnkeepableTexts) {
  Open("(abc) (xyz)\r\n");
  struct Case {
    const char* name;
    QString search;
    QString replace;
    QString message;  // empty: the pair is added
  };
  // The cases build on each other, since an accepted pair stays in the list. Only both texts
  // together make a duplicate: abc with an empty replace text is accepted beside abc with xyz. ソ
  // is 0x83 0x5C in Shift_JIS, so the backslash check has to look at characters and not at the
  // last byte. The literal with DEL is split before b because b is a hexadecimal digit and would
  // be read as part of the escape.
  const Case cases[] = {
      {"empty search text", "", "x", QStringLiteral("検索文字が空です。")},
      {"duplicate", "abc", "xyz", QStringLiteral("検索文字abc\r\n置換文字xyz\r\nは存在します。")},
      {"same search, other replace", "abc", "", ""},
      {"empty replace text", "def", "", ""},
      {"search ends with a backslash", "a\\", "x", QStringLiteral("検索文字の末尾に \\ は置けません（リストに保存すると読み戻せません）。")},
      {"replace ends with a backslash", "a", "x\\", QStringLiteral("置換文字の末尾に \\ は置けません（リストに保存すると読み戻せません）。")},
      {"ソ ends with 0x5C but is no backslash", QStringLiteral("ソ"), "x", ""},
      {"DEL in the search text", QStringLiteral("a\x7f" "b"), "x", QStringLiteral("検索文字に制御文字 DEL (0x7F) は使えません。")},
      {"DEL in the replace text", "a", QStringLiteral("\x7f"), QStringLiteral("置換文字に制御文字 DEL (0x7F) は使えません。")},
      {"no Shift_JIS code", QStringLiteral("a😀"), "x", QStringLiteral("検索文字の「😀」は Shift_JIS (JIS X 0213) にない文字なので使えません。")},
  };
  int rows = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The number is 1 in each case, yet an accepted pair lands at the end of the list.
    Fields("1", c.search, c.replace);
    Click(1008);
    if (c.message.isEmpty()) {
      ++rows;
      EXPECT_TRUE(TakeMessages().empty());
      ASSERT_EQ(m_dlg.RowCount(), rows);
      EXPECT_EQ(m_dlg.m_nNumber, rows);  // the new row is in hand and selected
      EXPECT_EQ(Edit(1022)->text(), QString::number(rows));
      EXPECT_EQ(Rows()->currentRow(), rows - 1);
    } else {
      EXPECT_EQ(TakeMessages(), (std::vector<Message>{{c.message, QStringLiteral("追加不可")}}));
      EXPECT_EQ(m_dlg.RowCount(), rows);
      EXPECT_EQ(Edit(1015)->text(), c.search);  // the fields hold what was typed
    }
  }
  ExpectNumberedInOrder();
}

TEST_F(ListEditDlgTest, InsertChangeAndDeleteCheckTheNumber) {
  Open(Lines(3));
  struct Case {
    int button;
    const char* caption;
  };
  const Case cases[] = {{1020, "挿入不良"}, {1014, "変更不良"}, {1012, "削除不良"}};
  for (const Case& c : cases) {
    // With three rows the valid numbers are 1 to 3. Insert refuses 4 as well: it puts a row before
    // an existing one and does not append.
    for (const char* number : {"0", "-1", "4", "32767"}) {
      SCOPED_TRACE(std::string(c.caption) + " " + number);
      Fields(number, "new", "pair");
      Click(c.button);
      EXPECT_EQ(TakeMessages(), (std::vector<Message>{{QStringLiteral("番号が不正です。"), QString::fromUtf8(c.caption)}}));
      EXPECT_EQ(m_dlg.RowCount(), 3);
    }
    SCOPED_TRACE(c.caption);
    Fields("1", "", "x");
    Click(c.button);
    if (c.button != 1012) {
      EXPECT_EQ(TakeMessages(), (std::vector<Message>{{QStringLiteral("検索文字が空です。"), QString::fromUtf8(c.caption)}}));
      // The pair belongs to row 1 while the number says 2, so the search for duplicates covers the
      // list and not just the row named.
      Fields("2", "s1", "r1");
      Click(c.button);
      EXPECT_EQ(TakeMessages(), (std::vector<Message>{{QStringLiteral("検索文字s1\r\n置換文字r1\r\nは存在します。"),
                                                        QString::fromUtf8(c.caption)}}));
      EXPECT_EQ(m_dlg.RowCount(), 3);
    } else {
      Open(Lines(3));  // the empty search text does not matter to Delete: row 1 went
      TakeMessages();
    }
  }
}

TEST_F(ListEditDlgTest, ChangingARowToThePairItHoldsIsRefused) {
  Open(Lines(3));
  // Row 2 itself counts as the duplicate: Change makes no exception for the row it is about to
  // overwrite.
  Fields("2", "s2", "r2");
  Click(1014);
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{QStringLiteral("検索文字s2\r\n置換文字r2\r\nは存在します。"), QStringLiteral("変更不良")}}));
  Fields("2", "s2", "other");
  Click(1014);
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_EQ(RowParts(), (std::vector<ListRow>{{1, "s1", "r1"}, {2, "s2", "other"}, {3, "s3", "r3"}}));
  EXPECT_EQ(Rows()->currentRow(), 1);
}

TEST_F(ListEditDlgTest, RowsOfOneHundredAndBeyondKeepTheirPositions) {
  Open(Lines(105));
  ASSERT_EQ(m_dlg.RowCount(), 105);
  // Row 1 starts with two blanks, 1 and DEL, but row 100 with one blank, 100 and DEL. The number
  // part grows from three to four bytes, so a row cannot be cut at fixed offsets.
  EXPECT_EQ(m_dlg.RowText(99).substr(0, 5), " 100\x7f");
  ExpectNumberedInOrder();

  Fields("1", "first", "row");
  Click(1020);  // insert before row 1
  EXPECT_TRUE(TakeMessages().empty());
  ASSERT_EQ(m_dlg.RowCount(), 106);
  EXPECT_EQ(ParseRow(m_dlg.RowText(0)), (ListRow{1, "first", "row"}));
  // Inserting at the top moved s100 from index 99 to index 100, and its number went from 100 to
  // 101.
  EXPECT_EQ(ParseRow(m_dlg.RowText(100)), (ListRow{101, "s100", "r100"}));
  EXPECT_EQ(Rows()->currentRow(), 0);
  ExpectNumberedInOrder();

  // After the insert, row 50 holds s49. Deleting it moves s50 to row 50, so from there on text and
  // number agree again.
  Fields("50", "", "");
  Click(1012);  // delete row 50: the fields take the row that moved into its place
  ASSERT_EQ(m_dlg.RowCount(), 105);
  EXPECT_EQ(m_dlg.m_strSearchText, "s50");
  EXPECT_EQ(Edit(1015)->text(), QStringLiteral("s50"));
  EXPECT_EQ(Edit(1022)->text(), QStringLiteral("50"));
  ExpectNumberedInOrder();

  Fields("105", "", "");
  Click(1012);  // delete the last row: the new last row is selected and in hand
  ASSERT_EQ(m_dlg.RowCount(), 104);
  EXPECT_EQ(Rows()->currentRow(), 103);
  EXPECT_EQ(Edit(1015)->text(), QStringLiteral("s104"));
  EXPECT_EQ(Edit(1022)->text(), QStringLiteral("104"));
  ExpectNumberedInOrder();
}

TEST_F(ListEditDlgTest, DeletingTheOnlyRowLeavesTheFields) {
  Open("(a) (b)\r\n");
  Fields("1", "typed", "text");
  Click(1012);
  // No row is left to move into the fields, so the typed texts and even the number 1 stay.
  EXPECT_EQ(m_dlg.RowCount(), 0);
  EXPECT_EQ(Edit(1015)->text(), QStringLiteral("typed"));
  EXPECT_EQ(Edit(1022)->text(), QStringLiteral("1"));
}

TEST_F(ListEditDlgTest, SelectingAndClearing) {
  Open(Lines(3));
  Fields("9", "typed", "typed");
  // Setting the current row from code takes the same path as a user's choice, as the refilled
  // fields show.
  Rows()->setCurrentRow(1);  // the user picks row 2: what was typed is replaced
  EXPECT_EQ(Edit(1022)->text(), QStringLiteral("2"));
  EXPECT_EQ(Edit(1015)->text(), QStringLiteral("s2"));
  EXPECT_EQ(Edit(1016)->text(), QStringLiteral("r2"));
  Edit(1016)->setText("typed");
  Click(1019);  // clears the search text; the replace field goes back to its field value
  EXPECT_EQ(Edit(1015)->text(), QString());
  EXPECT_EQ(Edit(1016)->text(), QStringLiteral("r2"));
  Click(1018);
  EXPECT_EQ(Edit(1016)->text(), QString());
}

TEST_F(ListEditDlgTest, SortsEqualSearchTextsAsThePairTreeDoes) {
  // b (first row), a, b (third row); a half-width katakana ｱ sorts before a two-byte 亜.
  Open("(b) (1)\r\n(a) (2)\r\n(b) (3)\r\n(\x88\x9F) (4)\r\n(\xB1) (5)\r\n");
  Click(1035);
  // Among equal search texts the later row comes first: b with 3 before b with 1. The codes
  // compare as whole numbers, 0xB1 below 0x889F; comparing byte by byte would put 0x88 first.
  EXPECT_EQ(RowParts(), (std::vector<ListRow>{{1, "a", "2"}, {2, "b", "3"}, {3, "b", "1"}, {4, "\xB1", "5"}, {5, "\x88\x9F", "4"}}));
  Open("(b) (1)\r\n(a) (2)\r\n(b) (3)\r\n");
  Fields("2", "kept", "kept");
  Click(1036);
  // Descending is the exact reverse of the ascending order, equal search texts included: b 1, b 3,
  // a 2.
  EXPECT_EQ(RowParts(), (std::vector<ListRow>{{1, "b", "1"}, {2, "b", "3"}, {3, "a", "2"}}));
  EXPECT_EQ(Edit(1015)->text(), QStringLiteral("kept"));  // sorting leaves the fields alone
  ExpectNumberedInOrder();
}

TEST_F(ListEditDlgTest, SaveWritesTheRowsAndCancelLeavesTheFile) {
  // Covers both uses of the backslash: before a parenthesis it is an escape, in a\b it is plain
  // text. Saving has to reproduce both unchanged.
  const std::string original = "(f\\(x\\)) (g)\r\n(a\\b) ()\r\n";
  Open(original);
  // Deleting all rows empties the list in memory; the file changes only on saving.
  Click(1023);
  EXPECT_EQ(m_dlg.RowCount(), 0);
  Click(2);
  EXPECT_EQ(m_dlg.result(), QDialog::Rejected);
  EXPECT_EQ(ReadBytes(m_file), original);

  // Reads the file as the previous step left it; Open would overwrite it first.
  OpenExisting();
  Fields("1", "new", "");
  Click(1008);
  Click(1);
  EXPECT_EQ(m_dlg.result(), QDialog::Accepted);
  EXPECT_EQ(ReadBytes(m_file), original + "(new) ()\r\n");

  OpenExisting();
  Click(1023);
  Click(1);
  EXPECT_EQ(ReadBytes(m_file), "");
  // Checked once for all three openings: neither deleting all rows nor saving an empty list shows
  // a message.
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(ListEditDlgTest, ASaveThatFailsKeepsTheEditorOpen) {
  // The parent folder does not exist, so the file cannot be created. Opening stays silent, since
  // the failed save accounts for the one message expected below.
  m_dlg.m_strPath = (m_folder / "missing" / "list.txt").string();
  m_dlg.OnInitDialog();
  m_dlg.show();
  Fields("0", "a", "b");
  Click(1008);
  Click(1);
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{QStringLiteral("保存に失敗しました。"), QStringLiteral("書込不良")}}));
  EXPECT_TRUE(m_dlg.isVisible());
  // The row is still there, so the user loses nothing by the failed save.
  EXPECT_EQ(m_dlg.RowCount(), 1);
}

TEST_F(ListEditDlgTest, ANumberFieldWithLettersGoesOnWithTheOldNumber) {
  Open(Lines(3));
  Rows()->setCurrentRow(1);  // number 2 in hand
  // x1 is no integer, so the number in hand stays 2, and Delete goes by that.
  Fields("x1", "s9", "r9");
  Click(1012);  // message, then row 2 is deleted all the same
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{QStringLiteral("整数を入力してください。"), QStringLiteral("Tarnel")}}));
  EXPECT_EQ(RowParts(), (std::vector<ListRow>{{1, "s1", "r1"}, {2, "s3", "r3"}}));

  Edit(1022)->setText("");
  Click(1);  // saved first, then the message, and the editor stays open
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{QStringLiteral("整数を入力してください。"), QStringLiteral("Tarnel")}}));
  EXPECT_EQ(ReadBytes(m_file), "(s1) (r1)\r\n(s3) (r3)\r\n");
  EXPECT_TRUE(m_dlg.isVisible());
  EXPECT_NE(m_dlg.result(), QDialog::Accepted);
}

TEST_F(ListEditDlgTest, FieldsAreKeptBetweenOpenings) {
  Open(Lines(2));
  Fields("2", QStringLiteral("検索"), QStringLiteral("置換"));
  Click(1014);
  Click(2);
  // Point m_file elsewhere before Open, which would otherwise overwrite the first list.
  m_file = m_folder / "other.txt";
  Open("(z) (y)\r\n");
  EXPECT_EQ(Edit(1015)->text(), QStringLiteral("検索"));
  EXPECT_EQ(Edit(1016)->text(), QStringLiteral("置換"));
  // The number stays 2 although the new list has a single row; opening does not bring it into
  // range.
  EXPECT_EQ(Edit(1022)->text(), QStringLiteral("2"));
  EXPECT_EQ(m_dlg.m_strSearchText, "\x8C\x9F\x8D\xF5");
}

TEST_F(ListEditDlgTest, ResizesWithTheFieldsSharingTheRoomAndTheListStretching) {
  Open(Lines(3));
  // The template measures 352 by 176 dialog units. Converting them with the dialog's own font
  // makes the expected size follow font and scale.
  const QSize face = DialogUnitsToSize(BaseUnitsOf(m_dlg.font()), 352, 176);
  EXPECT_EQ(m_dlg.size(), face);
  ExpectCleanFace(m_dlg, "template size");
  const QRect search = Edit(1015)->geometry();
  const QRect replace = Edit(1016)->geometry();
  const QRect rows = Rows()->geometry();
  const QRect ok = m_dlg.GetDlgItem(1)->geometry();
  m_dlg.resize(face + QSize(200, 100));
  // Of the 200 extra pixels each field gets 100. The search field's right edge moves by 100, and
  // so does the replace field's left edge, so the gap between them stays the same.
  EXPECT_EQ(Edit(1015)->geometry(), search.adjusted(0, 0, 100, 0));
  EXPECT_EQ(Edit(1016)->geometry(), replace.adjusted(100, 0, 200, 0));
  EXPECT_EQ(Rows()->geometry(), rows.adjusted(0, 0, 200, 100));
  // The save button keeps its size and its distance from the right edge, and does not move down.
  EXPECT_EQ(m_dlg.GetDlgItem(1)->geometry(), ok.translated(200, 0));
  ExpectCleanFace(m_dlg, "larger");
  m_dlg.resize(m_dlg.minimumSize());
  EXPECT_LT(m_dlg.width(), face.width());
  EXPECT_LT(m_dlg.height(), face.height());
  // Even at the minimum size the list must have room for three lines of text.
  EXPECT_GE(Rows()->height(), 3 * Rows()->fontMetrics().height());
  ExpectCleanFace(m_dlg, "smallest");
}

// Run at 100% and, by the test list_dialogs_at_200_percent, at 200%.
TEST_F(ListEditDlgTest, OpensOnScreenUncut) {
  // The 45 letters overrun the 40 columns meant for the search text, so the picture also shows a
  // row whose replace text is pushed to the right.
  Open("(abc) (xyz)\r\n(f\\(x\\)) (g)\r\n(\x8C\x9F\x8D\xF5) (\x92\x75\x8A\xB7)\r\n(\xB1\xB2\xB3) (\x83\x41\x83\x43\x83\x45)\r\n" +
       std::string("(") + std::string(45, 'L') + ") (long)\r\n" + Lines(3));
  Rows()->setCurrentRow(2);
  const QRect free = FreeScreenArea(m_dlg);
  EXPECT_LE(m_dlg.width(), free.width());
  // height() leaves out the window frame, so two text lines are kept free for it.
  EXPECT_LE(m_dlg.height() + 2 * m_dlg.fontMetrics().height(), free.height());
  ExpectCleanFace(m_dlg, "opened");
  EXPECT_TRUE(m_dlg.grab().save(ScreenshotPath(QStringLiteral(TARNEL_SCREENSHOT_DIR), QStringLiteral("list_edit_dlg"), m_dlg)));
}

}  // namespace
}  // namespace tarnel
