/*
 * Drives the catalogue of replace lists through its controls and compares what it shows, reports
 * and writes with the files in a temporary folder. The fixture owns a main window, and the
 * catalogue under test is that window's member, opened either directly by Open or by a click on
 * the main window's button. Message boxes are caught in a vector, which TakeMessages empties, so
 * each step sees only its own messages. Where a click starts a modal loop, OnNextModal has to be
 * called first, because the click returns only when the dialog closes.
 */
#include "ui/catalog_dlg.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/ui/window_checks.h"
#include "ui/dialog_units.h"
#include "ui/message_box.h"
#include "ui/tarnel_dlg.h"

namespace tarnel {
namespace {

namespace fs = std::filesystem;

// The defaulted comparison lets a whole vector be checked at once, so text, caption, number and
// order of the messages must all agree.
struct Message {
  QString text;
  QString caption;
  bool operator==(const Message&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Message's namespace;
// without it a failure would not show the readable text.
void PrintTo(const Message& m, std::ostream* os) {
  *os << m.caption.toStdString() << ": " << m.text.toStdString();
}

// Binary mode keeps \r\n as it is on disk. A file that cannot be opened also reads as "", so an
// empty result does not prove that the file exists.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces an existing file but does not make its folder. The temporary stream closes at the end
// of the statement, so the bytes are on file before the dialog looks.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs action on the next modal window once the modal loop that is about to start runs.
void OnNextModal(std::function<void(QWidget*)> action) {
  // The timer fires after OnNextModal has returned, so the lambda must own the action and not
  // refer to the parameter.
  QTimer::singleShot(0, [action = std::move(action)] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    action(modal);
  });
}

// The catalogue as the main window holds it, on a list folder of the test's own.
class CatalogDlgTest : public ::testing::Test {
 protected:
  // The folder carries the test's name, so tests do not disturb each other's files, and leftovers
  // of an earlier run are removed first. m_folder is only named here: MakeLists makes it, or the
  // dialog does on opening.
  void SetUp() override {
    m_root = fs::temp_directory_path() /
             ("tarnel_catalog_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(m_root);
    fs::create_directories(m_root);
    m_folder = m_root / "GREP_REPS";
    m_main.m_strListFolder = m_folder.string();
    m_main.m_strListName = "chosen";
    SetMessageCatcher([this](const QString& text, const QString& caption) { m_messages.push_back({text, caption}); });
  }
  void TearDown() override {
    // The catcher holds this fixture's pointer, so it has to be taken out before the fixture is
    // destroyed.
    SetMessageCatcher(nullptr);
    fs::remove_all(m_root);
  }

  CReplaceListCatalogDlg& Cat() { return m_main.m_catalogDlg; }
  // Opens the catalogue as the main window's "..." does.
  bool Open() {
    // Folder and name must be set before OnInitDialog, which works from them. The dialog is then
    // shown without a modal loop, so a test can go on clicking from its own code.
    Cat().m_strListFolder = m_main.m_strListFolder;
    Cat().m_strName = m_main.m_strListName;
    const bool opened = Cat().OnInitDialog();
    if (opened) Cat().show();
    return opened;
  }
  void MakeLists(std::initializer_list<const char*> names) {
    fs::create_directories(m_folder);
    // Each file holds its own name as content, which shows later where a list went: after a
    // rename, 新名.txt still reads "old".
    for (const char* name : names) WriteBytes(m_folder / (std::string(name) + ".txt"), name);
  }
  // Controls are reached by number and cast without a check, so the number must belong to a
  // control of that type.
  QLineEdit* NameField() { return static_cast<QLineEdit*>(Cat().GetDlgItem(1026)); }
  QListWidget* Names() { return static_cast<QListWidget*>(Cat().GetDlgItem(1017)); }
  // The numbers used are 1 for OK, 2 for cancel, 1008 add, 1012 delete, 1014 rename, 1025 edit
  // contents and 1033 redisplay. click() runs the handler before it returns, so results can be
  // checked on the next line.
  void Click(int id) { static_cast<QPushButton*>(Cat().GetDlgItem(id))->click(); }
  void Type(const QString& name) { NameField()->setText(name); }
  std::vector<QString> Entries() {
    std::vector<QString> entries;
    for (int i = 0; i < Names()->count(); ++i) entries.push_back(Names()->item(i)->text());
    return entries;
  }
  // Sorts by character code, whatever order the dialog chose, so that a test can check which names
  // are listed without depending on the locale.
  std::vector<QString> SortedEntries() {
    std::vector<QString> entries = Entries();
    std::sort(entries.begin(), entries.end());
    return entries;
  }
  std::vector<Message> TakeMessages() { return std::exchange(m_messages, {}); }

  fs::path m_root;
  fs::path m_folder;
  std::vector<Message> m_messages;
  // Declared last and so destroyed first, while the message vector and the paths still exist.
  CTarnelDlg m_main;
};

TEST_F(CatalogDlgTest, ShowsTheTemplate) {
  EXPECT_EQ(Cat().windowTitle(), QStringLiteral("検索・置換リスト一覧"));
  const std::pair<int, const char*> buttons[] = {
      {2, "中止"}, {1033, "再表示"}, {1012, "削除"}, {1025, "内容の編集"}, {1014, "変更"}, {1, "取込後閉じる"}, {1008, "追加"}, {1013, "§"},
  };
  for (const auto& [id, text] : buttons) {
    auto* button = qobject_cast<QPushButton*>(Cat().GetDlgItem(id));
    ASSERT_NE(button, nullptr) << id;
    // Takes off a mnemonic at the end of the caption, so that a text like 削除(&D) compares as 削除.
    EXPECT_EQ(button->text().remove(QRegularExpression(QStringLiteral("\\(&.\\)$"))), QString::fromUtf8(text)) << id;
    EXPECT_EQ(button->isDefault(), id == 1) << id;
  }
  EXPECT_GT(Names()->geometry().top(), NameField()->geometry().bottom());
  // 187 by 284 are dialog units, converted with the dialog's own font, so the expected pixels
  // follow the font in use.
  EXPECT_EQ(Cat().size(), DialogUnitsToSize(BaseUnitsOf(Cat().font()), 187, 284));
  Cat().show();
  ExpectCleanFace(Cat(), "template size");
}

TEST_F(CatalogDlgTest, OpeningMakesTheFolderAndTakesTheMainWindowsName) {
  ASSERT_TRUE(Open());
  // SetUp did not make this folder, so its presence shows that opening did.
  EXPECT_TRUE(fs::is_directory(m_folder));
  EXPECT_TRUE(Entries().empty());
  EXPECT_EQ(NameField()->text(), QStringLiteral("chosen"));  // named by no list, shown all the same
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(CatalogDlgTest, OpeningFailsWhereAFileStandsInTheFoldersPlaceOrNoFolderIsGiven) {
  // A plain file with the folder's name keeps the folder from being made.
  WriteBytes(m_folder, "not a folder");
  EXPECT_FALSE(Open());
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{QStringLiteral("リスト登録ディレクトリの作成に失敗しました。"), QStringLiteral("使用できません")}}));
  EXPECT_EQ(Cat().DoModal(), 2);  // closes as cancelled without a modal loop
  // Drops what DoModal reported, so that the next check sees only the message of the dialog
  // without a main window.
  TakeMessages();

  CReplaceListCatalogDlg orphan;
  EXPECT_FALSE(orphan.OnInitDialog());
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{QStringLiteral("親ウィンドウの取得に失敗しました。"), QStringLiteral("使用できません")}}));
  EXPECT_EQ(orphan.GetListFilePath("a"), "");
}

TEST_F(CatalogDlgTest, ListsTheTitlesOfTheListFiles) {
  MakeLists({"a.b", "x", "ABC"});
  // A folder named like a list, an upper-case extension and another extension are all left out of
  // the list. Only the last extension is cut from a title, so a.b.txt is listed as a.b.
  fs::create_directories(m_folder / "folder.txt");
  WriteBytes(m_folder / "upper.TXT", "");
  WriteBytes(m_folder / "notes.md", "");
  ASSERT_TRUE(Open());
  EXPECT_EQ(SortedEntries(), (std::vector<QString>{"ABC", "a.b", "x"}));
  EXPECT_EQ(Cat().GetListFilePath("a.b"), (m_folder / "a.b.txt").string());

  // A list made behind the catalogue's back shows after "再表示"; the selection stays out.
  WriteBytes(m_folder / "later.txt", "");
  EXPECT_EQ(Entries().size(), 3u);
  Click(1033);
  EXPECT_EQ(SortedEntries(), (std::vector<QString>{"ABC", "a.b", "later", "x"}));

  // Deleting goes by the name in the field; no row has been selected here.
  Type("a.b");
  Click(1012);
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_FALSE(fs::exists(m_folder / "a.b.txt"));
}

TEST_F(CatalogDlgTest, AddCreatesAnEmptyListAndRefusesWhatExists) {
  MakeLists({"ABC"});
  ASSERT_TRUE(Open());
  struct Case {
    const char* name;
    QString typed;
    QString message;  // empty: added
  };
  // The cases run in order on one open dialog. The list that the third case adds stays, which is
  // why the count is taken afresh for each case.
  const Case cases[] = {
      {"empty name", "", QStringLiteral("置換リスト名が空です。")},
      {"listed in other letter case", "abc", QStringLiteral("abcは存在します。")},
      {"new list", QStringLiteral("新しい"), ""},
      {"slash", "a/b", QStringLiteral("a/bは置換リスト名に使えません。「/」「\\」を含む名前と「.」「..」は使えません。")},
      {"backslash", "a\\b", QStringLiteral("a\\bは置換リスト名に使えません。「/」「\\」を含む名前と「.」「..」は使えません。")},
      {"dot", ".", QStringLiteral(".は置換リスト名に使えません。「/」「\\」を含む名前と「.」「..」は使えません。")},
      {"dot dot", "..", QStringLiteral("..は置換リスト名に使えません。「/」「\\」を含む名前と「.」「..」は使えません。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = Names()->count();
    Type(c.typed);
    Click(1008);
    if (c.message.isEmpty()) {
      EXPECT_TRUE(TakeMessages().empty());
      ASSERT_EQ(Names()->count(), before + 1);
      EXPECT_EQ(Names()->currentRow(), before);  // the new entry, at the end
      EXPECT_EQ(Names()->item(before)->text(), c.typed);
      EXPECT_EQ(NameField()->text(), c.typed);
      EXPECT_EQ(ReadBytes(m_folder / (c.typed.toStdString() + ".txt")), "");
      // An absent file would also read as "", so its existence is checked separately.
      EXPECT_TRUE(fs::is_regular_file(m_folder / (c.typed.toStdString() + ".txt")));
    } else {
      EXPECT_EQ(TakeMessages(), (std::vector<Message>{{c.message, QStringLiteral("追加不可")}}));
      EXPECT_EQ(Names()->count(), before);
    }
  }
  EXPECT_FALSE(fs::exists(m_root / "b.txt"));
  EXPECT_EQ(ReadBytes(m_folder / "ABC.txt"), "ABC");

  // A file made since the last redisplay is not listed, and never emptied.
  WriteBytes(m_folder / "hidden.txt", "(keep) (me)\r\n");
  Type("hidden");
  Click(1008);
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{QStringLiteral("hiddenは存在します。"), QStringLiteral("追加不可")}}));
  EXPECT_EQ(ReadBytes(m_folder / "hidden.txt"), "(keep) (me)\r\n");
}

// Joined to the folder, "../outside" would lead to the real file outside.txt one level up. An
// operation that did not refuse the name could delete or move that file, which the reads at the
// end would show.
TEST_F(CatalogDlgTest, NamesOutsideTheFolderAreRefusedByEveryOperation) {
  MakeLists({"a"});
  WriteBytes(m_root / "outside.txt", "outside");
  ASSERT_TRUE(Open());
  const std::pair<int, const char*> operations[] = {{1012, "削除不可"}, {1025, "編集不可"}, {1014, "変更不可"}};
  for (const auto& [id, caption] : operations) {
    for (const char* name : {"../outside", "..\\outside", ".", ".."}) {
      SCOPED_TRACE(std::string(caption) + " " + name);
      // Selecting a row also writes its name into the field, so the name under test has to be
      // typed afterwards.
      Names()->setCurrentRow(0);  // a source for the rename
      Type(QString::fromUtf8(name));
      Click(id);
      const std::vector<Message> messages = TakeMessages();
      // Exactly one message means that the operation stopped at the name check and reported
      // nothing further.
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].caption, QString::fromUtf8(caption));
      EXPECT_TRUE(messages[0].text.contains(QStringLiteral("は置換リスト名に使えません。"))) << messages[0].text.toStdString();
    }
  }
  EXPECT_EQ(ReadBytes(m_root / "outside.txt"), "outside");
  EXPECT_EQ(ReadBytes(m_folder / "a.txt"), "a");
}

TEST_F(CatalogDlgTest, DeleteSelectsTheNeighbourAndRefusesUnlistedNames) {
  MakeLists({"one"});
  ASSERT_TRUE(Open());
  // Added lists go to the end, so the entries are one, two, three; last is "three" and middle is
  // "two".
  for (const char* name : {"two", "three"}) {
    Type(name);
    Click(1008);
  }
  ASSERT_EQ(Entries().size(), 3u);
  const QString last = Entries()[2];
  const QString middle = Entries()[1];

  // Adding compares names without regard to letter case, but deleting needs the exact name.
  Type("ONE");  // only "one" is listed: the file whose name is exactly the name is addressed
  Click(1012);
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{QStringLiteral("ONEは存在しません。"), QStringLiteral("削除不可")}}));
  Type("");
  Click(1012);
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{QStringLiteral("置換リスト名が空です。"), QStringLiteral("削除不可")}}));

  // With row 2 gone, rows 0 and 1 remain, so row 1, "two", is selected and its name goes into both
  // the field and m_strName.
  Type(last);  // the last entry: the new last one is selected and named
  Click(1012);
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_FALSE(fs::exists(m_folder / (last.toStdString() + ".txt")));
  ASSERT_EQ(Names()->count(), 2);
  EXPECT_EQ(Names()->currentRow(), 1);
  EXPECT_EQ(NameField()->text(), middle);
  EXPECT_EQ(Cat().m_strName, middle.toStdString());

  // "one" leaves row 0 and "two" moves up into it.
  Type(Entries()[0]);  // the first entry: the one that moved into its place is selected
  Click(1012);
  ASSERT_EQ(Names()->count(), 1);
  EXPECT_EQ(NameField()->text(), middle);

  Type(middle);  // the only entry: the list is empty and the field keeps the name
  Click(1012);
  EXPECT_EQ(Names()->count(), 0);
  EXPECT_EQ(NameField()->text(), middle);
  EXPECT_TRUE(fs::is_empty(m_folder));
}

// The checks come in a fixed order: first a selected row, then a name that is not empty, then the
// rename itself. The selected row gives the old name and the field the new one.
TEST_F(CatalogDlgTest, RenameNeedsASelectionAndNeverReplacesAList) {
  MakeLists({"old", "taken"});
  ASSERT_TRUE(Open());
  Type("");
  Click(1014);  // no selection: refused before the empty name is looked at
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{QStringLiteral("変更対象がありません。"), QStringLiteral("変更不可")}}));

  // The row is looked up, so the test does not depend on which of the two names sorts first.
  const int oldRow = Entries()[0] == QStringLiteral("old") ? 0 : 1;
  Names()->setCurrentRow(oldRow);
  EXPECT_EQ(NameField()->text(), QStringLiteral("old"));
  Type("");
  Click(1014);
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{QStringLiteral("置換リスト名が空です。"), QStringLiteral("変更不可")}}));
  // The target file exists, so the rename fails; the message names the list being renamed, not the
  // typed name, and both files keep their contents.
  Type("taken");
  Click(1014);
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{QStringLiteral("oldの変更に失敗しました。"), QStringLiteral("変更不可")}}));
  EXPECT_EQ(ReadBytes(m_folder / "old.txt"), "old");
  EXPECT_EQ(ReadBytes(m_folder / "taken.txt"), "taken");

  Type(QStringLiteral("新名"));
  Click(1014);
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_FALSE(fs::exists(m_folder / "old.txt"));
  EXPECT_EQ(ReadBytes(m_folder / "新名.txt"), "old");
  // The renamed entry keeps its row and its selection; the list is not sorted again.
  EXPECT_EQ(Names()->item(oldRow)->text(), QStringLiteral("新名"));
  EXPECT_EQ(Names()->currentRow(), oldRow);
  EXPECT_EQ(Names()->count(), 2);
}

TEST_F(CatalogDlgTest, OkHandsTheNameBackThroughTheMainWindow) {
  MakeLists({"listed"});
  // The name is set in the main window's field, from which it must reach the catalogue when the
  // button is clicked.
  static_cast<QLineEdit*>(m_main.GetDlgItem(1032))->setText(QStringLiteral("chosen"));
  // The main window's "..." runs the catalogue; OK with a name that no list has.
  OnNextModal([this](QWidget* modal) {
    ASSERT_EQ(modal, &Cat());
    EXPECT_EQ(NameField()->text(), QStringLiteral("chosen"));
    Type("");
    Click(1);
    EXPECT_EQ(TakeMessages(), (std::vector<Message>{{QStringLiteral("置換リスト名が空です。"), QStringLiteral("戻り不可")}}));
    // OK with an empty name leaves the dialog open, so the same action can go on to type another
    // name. That name is accepted although no list has it.
    EXPECT_TRUE(Cat().isVisible());
    Type(QStringLiteral("unknown"));
    Click(1);
  });
  // Returns only after the queued action has closed the dialog, so the checks below see the final
  // state.
  static_cast<QPushButton*>(m_main.GetDlgItem(1029))->click();
  EXPECT_EQ(m_main.m_strListName, "unknown");
  EXPECT_EQ(static_cast<QLineEdit*>(m_main.GetDlgItem(1032))->text(), QStringLiteral("unknown"));

  // Cancel hands nothing back.
  OnNextModal([this](QWidget*) {
    Type("listed");
    Click(2);
  });
  // Cancelled with "listed" in the field, so the main window must still hold "unknown" from the
  // first round.
  static_cast<QPushButton*>(m_main.GetDlgItem(1029))->click();
  EXPECT_EQ(m_main.m_strListName, "unknown");
}

TEST_F(CatalogDlgTest, EditContentsOpensTheEditorOnTheNamedList) {
  MakeLists({"pairs"});
  // Replaces the content MakeLists wrote with one real pair, which is why the editor is expected
  // to show one row.
  WriteBytes(m_folder / "pairs.txt", "(a) (b)\r\n");
  ASSERT_TRUE(Open());
  Type("nolist");
  Click(1025);
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{QStringLiteral("nolistは存在しません。"), QStringLiteral("編集不可")}}));
  Type("");
  Click(1025);
  EXPECT_EQ(TakeMessages(), (std::vector<Message>{{QStringLiteral("置換リスト名が空です。"), QStringLiteral("編集不可")}}));

  Type("pairs");
  // Queued before the click on 1025 below, which does not return until the editor closes.
  OnNextModal([this](QWidget* modal) {
    ASSERT_EQ(modal, &Cat().m_editDlg);
    EXPECT_EQ(Cat().m_editDlg.m_pCatalogDlg, &Cat());
    EXPECT_EQ(Cat().m_editDlg.m_strTitle, "pairs");
    EXPECT_EQ(Cat().m_editDlg.RowCount(), 1);
    // These controls belong to the editor and are found by object name, "ctl" and the number. The
    // two fields take the new pair, 1008 adds it as a row and 1 closes with OK, after which the
    // file holds both pairs.
    static_cast<QLineEdit*>(modal->findChild<QWidget*>("ctl1015"))->setText("c");
    static_cast<QLineEdit*>(modal->findChild<QWidget*>("ctl1016"))->setText("d");
    static_cast<QPushButton*>(modal->findChild<QWidget*>("ctl1008"))->click();
    static_cast<QPushButton*>(modal->findChild<QWidget*>("ctl1"))->click();
  });
  Click(1025);
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_EQ(ReadBytes(m_folder / "pairs.txt"), "(a) (b)\r\n(c) (d)\r\n");
  EXPECT_EQ(NameField()->text(), QStringLiteral("pairs"));
}

TEST_F(CatalogDlgTest, ListsNamesInTheOrderAJapaneseUserExpects) {
  // The default locale applies to the whole process, so the current one is kept and put back at
  // the end. The Japanese one must be set before the dialog opens and sorts.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  MakeLists({"う", "こ", "お", "10", "く", "え", "か", "け", "A", "置換表", "2", "b", "01"});
  ASSERT_TRUE(Open());
  // Digits sort by value, so 2 comes before 10; then come Latin letters, kana and kanji, with
  // hiragana and katakana in one sequence.
  EXPECT_EQ(Entries(), (std::vector<QString>{"01", "2", "10", "A", "b", "う", "え", "お", "か", "く", "け", "こ",
                                             QStringLiteral("置換表")}));
  WriteBytes(m_folder / "あ.txt", "");
  Click(1033);  // 再表示 sorts too
  // Five entries, 01, 2, 10, A and b, come before the kana, so あ lands at index 5, ahead of う.
  EXPECT_EQ(Entries()[5], QStringLiteral("あ"));
  QLocale::setDefault(before);
}

TEST_F(CatalogDlgTest, TabVisitsTheButtonsRowByRowThenTheNameAndTheList) {
  ASSERT_TRUE(Open());
  QApplication::setActiveWindow(&Cat());
  // Qt reports no focus widget while no window of the program is active, so the loop below must
  // wait for activation.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Cat()));
  Cat().GetDlgItem(1033)->setFocus();
  std::vector<int> ids;
  // Ten steps cover the eight buttons, the name field and the list. Each number is noted before
  // Tab is pressed, so the first is the starting button.
  for (int i = 0; i < 10; ++i) {
    ids.push_back(QApplication::focusWidget()->property("controlId").toInt());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  EXPECT_EQ(ids, (std::vector<int>{1033, 1012, 2, 1014, 1025, 1008, 1, 1026, 1013, 1017}));
}

TEST_F(CatalogDlgTest, ResizesWithTheListStretching) {
  ASSERT_TRUE(Open());
  const QSize face = Cat().size();
  const QRect list = Names()->geometry();
  const QRect field = NameField()->geometry();
  const QRect ok = Cat().GetDlgItem(1)->geometry();
  Cat().resize(face + QSize(120, 200));
  // The list takes up all the extra space, the name field only the width, and OK moves right by
  // 120 without moving down.
  EXPECT_EQ(Names()->geometry(), list.adjusted(0, 0, 120, 200));
  EXPECT_EQ(NameField()->geometry(), field.adjusted(0, 0, 120, 0));
  EXPECT_EQ(Cat().GetDlgItem(1)->geometry(), ok.translated(120, 0));
  ExpectCleanFace(Cat(), "larger");
  Cat().resize(Cat().minimumSize());
  EXPECT_LT(Cat().height(), face.height());
  // Even at the smallest size the list must leave room for three lines of text.
  EXPECT_GE(Names()->height(), 3 * Cat().fontMetrics().height());
  ExpectCleanFace(Cat(), "smallest");
}

// Run at 100% and, by the test list_dialogs_at_200_percent, at 200%.
TEST_F(CatalogDlgTest, OpensOnScreenUncut) {
  MakeLists({"置換一覧", "a.b", "日付", "english words", "カタカナ表", "2026年度"});
  m_main.m_strListName = "日付";
  ASSERT_TRUE(Open());
  const QRect free = FreeScreenArea(Cat());
  EXPECT_LE(Cat().width(), free.width());
  // size() leaves out the window frame, so two text heights are allowed for it on top of the
  // dialog's own height.
  EXPECT_LE(Cat().height() + 2 * Cat().fontMetrics().height(), free.height());
  ExpectCleanFace(Cat(), "opened");
  Names()->setCurrentRow(1);
  EXPECT_TRUE(Cat().grab().save(ScreenshotPath(QStringLiteral(TARNEL_SCREENSHOT_DIR), QStringLiteral("list_catalog_dlg"), Cat())));
}

}  // namespace
}  // namespace tarnel
