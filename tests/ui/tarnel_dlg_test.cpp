/*
 * Drives a CTarnelDlg window with synthetic clicks, keys, drops and menu events, then checks its
 * controls, the files on disk and the run report. The MainWindow fixture gives a test a fresh
 * dialog whose list and run folders lie in a temporary directory, and records message boxes and
 * questions instead of showing them. A replace run starts with a click on Start and goes on after
 * the click returns, so a test calls WaitForRun, which keeps events flowing, before it reads files
 * or the report. Dialogs that block their opener are handled by WhenModal, which has to be armed
 * before the click, key or event that opens them. RunWatcher looks at the window in the middle of
 * a run, and TextRecordingDlg collects the progress texts of one.
 */
#include "ui/tarnel_dlg.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ui/about_dlg.h"
#include "tests/ui/window_checks.h"
#include "ui/dialog_units.h"
#include "ui/message_box.h"
#include "ui/question_box.h"

namespace tarnel {
namespace {

// One message box as the catcher in SetUp received it. Tests check the number of these as well as
// their content, so a second box for the same refusal would be noticed.
struct Message {
  QString text;
  QString caption;
};

// Binary mode keeps CR LF and non-UTF-8 bytes exactly as they are on disk. A file that cannot be
// opened gives an empty string, so a comparison with expected content fails without an exception.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces an existing file but creates no folders, and a failed open goes unreported, so the
// parent folder must exist first. The stream is closed on return, which puts the bytes on disk
// before a run is started.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Runs fn on the next modal window (or pop-up menu) other than `except` as soon as it is
// shown. Gives up after ten seconds, so that no watcher outlives its test.
void WhenModal(QWidget* except, std::function<void(QWidget*)> fn) {
  // The timer has no parent, so it must delete itself on both ways out: after the time limit and
  // after fn has been chosen to run. It ticks inside the nested event loop of the modal window,
  // which is how fn gets control while the code that opened the window is still blocked.
  auto* timer = new QTimer;
  timer->setInterval(5);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  QObject::connect(timer, &QTimer::timeout, [timer, except, fn, giveUp] {
    if (std::chrono::steady_clock::now() > giveUp) {
      ADD_FAILURE() << "no modal window appeared";
      timer->stop();
      timer->deleteLater();
      return;
    }
    // A pop-up menu is looked at only while no modal window is active. A window that is already
    // modal but not yet visible is left for a later tick, so fn never gets a half-opened one.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) modal = QApplication::activePopupWidget();
    if (modal == nullptr || modal == except || !modal->isVisible()) return;
    // Stopped before fn runs, because fn may itself open a window with its own event loop, where
    // another tick would call fn a second time. deleteLater waits until control is back in the
    // event loop that made this call, so the copy of fn held by the connection outlives the call
    // below.
    timer->stop();
    timer->deleteLater();
    fn(modal);
  });
  timer->start();
}

// Holds the dialog and everything its handlers write to. Tests read and set the dialog's members
// directly, but trigger actions through events so that the window's own handlers do the work.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // Both handlers are installed before the dialog is built, so a message from its constructor
    // would be recorded too. They capture this, so TearDown has to remove them before the fixture
    // goes away.
    SetMessageCatcher([this](const QString& text, const QString& caption) { m_messages.push_back({text, caption}); });
    // Closing during a run asks whether to stop it: these tests say no.
    SetQuestionAnswerer([this](const QString& text, const QString&) {
      m_questions.push_back(text);
      return false;
    });
    m_dlg = std::make_unique<CTarnelDlg>();
    // Both folders are redirected before the window is shown. Only the list folder is created
    // here, because the list tests write straight into it and WriteBytes makes no folders.
    m_dlg->m_strListFolder = Path("lists");
    m_dlg->m_strRunsFolder = Path("runs");
    QDir().mkpath(QString::fromStdString(m_dlg->m_strListFolder));
    m_dlg->show();
  }
  // Runs even when the assertion in SetUp failed, which is why WaitForRun checks m_dlg for null.
  // The run is waited for first, then the dialog is destroyed, and only then are the handlers
  // removed, so a message on the way out is still recorded.
  void TearDown() override {
    WaitForRun();
    m_dlg.reset();
    SetMessageCatcher(nullptr);
    SetQuestionAnswerer(nullptr);
    // Qt cannot name files whose names are not UTF-8; the byte-wise removal can.
    std::error_code error;
    // The overload with an error code does not throw, so a leftover that cannot be removed does
    // not fail the test.
    std::filesystem::remove_all(m_dir.path().toStdString(), error);
  }

  // Joins plain bytes and never passes name through QString, so a name in Shift_JIS keeps its
  // bytes.
  std::string Path(const std::string& name) const { return m_dir.path().toStdString() + "/" + name; }

  // Types text key by key (Japanese included, as an input method hands it over).
  void TypeInto(QLineEdit& edit, const QString& text) {
    // Clearing first makes the result independent of the old text, and an empty text simply leaves
    // the edit empty. The key code is 0 and the character travels as the event's text. The loop
    // goes by UTF-16 units, so a character outside the Basic Multilingual Plane would arrive as
    // two separate halves.
    edit.clear();
    for (const QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(&edit, &press);
    }
  }

  // Goes through the edit and the button as a user would. The path is decoded as UTF-8 on the way
  // into the edit, so a name in other bytes cannot be added like this; the drop test covers those.
  void AddTarget(const std::string& path) {
    m_dlg->m_editTarget.setText(QString::fromStdString(path));
    QTest::mouseClick(&m_dlg->m_btnAddTarget, Qt::LeftButton);
  }

  // Asks for the bytes of each row, not its display text, since a legacy name is shown decoded and
  // its text would not give the path back.
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (int i = 0; i < m_dlg->m_listTargets.count(); ++i) targets.push_back(m_dlg->TargetBytes(i));
    return targets;
  }

  // qWait processes events between the checks, so timers and work queued for the window go on
  // while waiting; a plain sleep would hold them back. Reaching the 60 second limit is silent, so
  // tests that depend on the end of the run assert IsRunFinished afterwards.
  void WaitForRun() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_dlg && !m_dlg->IsRunFinished() && std::chrono::steady_clock::now() < limit) {
      QTest::qWait(2);
    }
  }

  // The order of these members matters: destruction goes in reverse, so the dialog would go before
  // the vectors its handlers fill and before the directory it works in, even without the reset in
  // TearDown.
  QTemporaryDir m_dir;
  std::vector<Message> m_messages;
  std::vector<QString> m_questions;
  std::unique_ptr<CTarnelDlg> m_dlg;
};

// One expected control. className is compared with the meta object's name and so includes the
// namespace for the window's own classes. text is read from labels and buttons only; for other
// kinds the text found stays empty, so their rows must hold an empty string.
struct ControlCase {
  int id;
  const char* className;
  QString text;
};

// A button's or check box's text without its access key: "開始(&S)" is "開始".
QString WithoutAccessKey(QString text) {
  // The pattern is tied to the end of the text. "開始(&S)" loses its key, while "除外など(&X)..." keeps
  // it because dots follow, which is why the control table spells that one out in full.
  static const QRegularExpression key(QStringLiteral("\\(&.\\)$"));
  return text.remove(key);
}

TEST_F(MainWindow, HasEveryControlOfTheTemplate) {
  const ControlCase cases[] = {
      {2, "QPushButton", "閉じる"},        {3, "QPushButton", "開始"},
      {1030, "QLabel", "検索文字"},        {1031, "QLabel", "置換文字"},
      {1014, "QLabel", "0"},               {1000, "QLineEdit", ""},  // 0 targets at start
      {1001, "QLineEdit", ""},             {1002, "QLineEdit", ""},
      {1007, "QListWidget", ""},           {1011, "tarnel::CTextProgressCtrl", ""},
      {1009, "QCheckBox", "正規表現"},     {1005, "QCheckBox", "ファイル名"},
      {1003, "QCheckBox", "サブディレクトリ"}, {1004, "QCheckBox", "ファイル内容"},
      {1015, "QCheckBox", "検索・置換リスト"}, {1008, "QPushButton", "対象追加"},
      {1029, "QPushButton", "..."},        {1010, "QPushButton", "ファイル"},
      {1006, "QPushButton", "フォルダ"},   {1012, "QPushButton", "対象削除"},
      {1013, "QPushButton", "全て削除"},   {1032, "QLineEdit", ""},
      {1033, "QLabel", "置換リスト名"},   {1040, "QPushButton", "プレビュー"},
      {1041, "QPushButton", "除外など(&X)..."}, {1042, "QLabel", ""},
      {1043, "QPushButton", "元に戻す"},
  };
  for (const auto& c : cases) {
    QWidget* w = m_dlg->GetDlgItem(c.id);
    ASSERT_NE(w, nullptr) << c.id;
    EXPECT_STREQ(w->metaObject()->className(), c.className) << c.id;
    QString text;
    if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) text = WithoutAccessKey(button->text());
    EXPECT_EQ(text, c.text) << c.id;
  }
  EXPECT_EQ(m_dlg->windowTitle(), QStringLiteral("Tarnel"));
  EXPECT_EQ(m_dlg->m_progress.GetWindowText(), QStringLiteral("Progress1"));
  // The statics without an id, the help lines among them, with their ideographic spaces.
  std::set<QString> statics;
  for (const QLabel& label : m_dlg->m_stStatics) statics.insert(label.text());
  EXPECT_TRUE(statics.count(QStringLiteral("対象数")));
  EXPECT_TRUE(statics.count(QStringLiteral("対象")));
  EXPECT_TRUE(statics.count(QStringLiteral("正規表現は、検索文字にのみ使用できます。")));
  EXPECT_TRUE(statics.count(QStringLiteral("?\u3000\u3000 任意の１文字")));
  EXPECT_TRUE(statics.count(QStringLiteral("*\u3000   任意の文字列")));
}

// Only the list-name group lies over the search/replace group.
TEST_F(MainWindow, NothingOverlapsButTheTwoGroups) {
  // Hidden controls are compared as well, since visibility is not checked below. The two groups
  // share their place because only one of them is shown at a time, so an overlap is accepted only
  // when one control comes from each group.
  const std::set<int> listGroup = {1033, 1032, 1029};
  const std::set<int> searchGroup = {1030, 1000, 1031, 1001};
  std::vector<std::pair<int, QWidget*>> all;
  for (QObject* child : m_dlg->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    // Leaves out children that are not widgets and child windows with a frame of their own, as
    // neither takes up room in this window's layout.
    if (w == nullptr || w->isWindow()) continue;
    // A widget without this property gives 0. That is in neither group, so an overlap with such a
    // widget is reported as a failure.
    all.emplace_back(w->property("controlId").toInt(), w);
  }
  // The row below the bar counts four controls, 1040 to 1043: 23 + 4 + 8 = 35. A new control in
  // the window has to be added to this sum.
  ASSERT_EQ(all.size(), 35u);  // 23 controls with an id, 8 statics and the row below the bar
  int overlaps = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_TRUE(m_dlg->rect().contains(all[i].second->geometry())) << all[i].first;
    // Starting at i + 1 meets each pair once and never compares a control with itself. Which group
    // comes first depends on the order of the children, so the pair is tested both ways round.
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      if (!all[i].second->geometry().intersects(all[j].second->geometry())) continue;
      const bool groups = (listGroup.count(all[i].first) && searchGroup.count(all[j].first)) ||
                          (listGroup.count(all[j].first) && searchGroup.count(all[i].first));
      EXPECT_TRUE(groups) << all[i].first << " overlaps " << all[j].first;
      ++overlaps;
    }
  }
  EXPECT_GT(overlaps, 0);  // the two groups do lie over each other
}

TEST_F(MainWindow, StartsWithTheDefaultOptionsAndSwitchesListMode) {
  EXPECT_TRUE(m_dlg->m_chkContents.isChecked());
  EXPECT_TRUE(m_dlg->m_chkNames.isChecked());
  EXPECT_TRUE(m_dlg->m_chkSubfolders.isChecked());
  EXPECT_TRUE(m_dlg->m_chkRegex.isChecked());
  EXPECT_FALSE(m_dlg->m_chkUseList.isChecked());

  struct Visible {
    bool search;
    bool list;
  };
  // Works out for each group whether all of its controls are visible and whether any is, and
  // expects the same answer. If only the label of the search text stayed visible, search would be
  // false and anySearch true, and the check would fail; a half-switched group cannot pass as
  // hidden.
  auto shown = [this] {
    const bool search = m_dlg->m_editSearch.isVisible() && m_dlg->m_editReplace.isVisible() &&
                        m_dlg->m_stSearchLabel.isVisible() && m_dlg->m_stReplaceLabel.isVisible();
    const bool list = m_dlg->m_editListName.isVisible() && m_dlg->m_btnPickList.isVisible() &&
                      m_dlg->m_stListNameLabel.isVisible();
    const bool anySearch = m_dlg->m_editSearch.isVisible() || m_dlg->m_editReplace.isVisible() ||
                           m_dlg->m_stSearchLabel.isVisible() || m_dlg->m_stReplaceLabel.isVisible();
    const bool anyList = m_dlg->m_editListName.isVisible() || m_dlg->m_btnPickList.isVisible() ||
                         m_dlg->m_stListNameLabel.isVisible();
    EXPECT_EQ(search, anySearch);
    EXPECT_EQ(list, anyList);
    return Visible{search, list};
  };
  EXPECT_TRUE(shown().search);
  EXPECT_FALSE(shown().list);

  // A real click, so that the switch runs through the check box's own handling; the member and the
  // visible group are both expected to follow without a call to UpdateData.
  QTest::mouseClick(&m_dlg->m_chkUseList, Qt::LeftButton);
  EXPECT_EQ(m_dlg->m_bUseList, 1);
  EXPECT_FALSE(shown().search);
  EXPECT_TRUE(shown().list);

  QTest::mouseClick(&m_dlg->m_chkUseList, Qt::LeftButton);
  EXPECT_EQ(m_dlg->m_bUseList, 0);
  EXPECT_TRUE(shown().search);
  EXPECT_FALSE(shown().list);
}

TEST_F(MainWindow, DataExchangeGoesBothWays) {
  TypeInto(m_dlg->m_editSearch, QStringLiteral("検索"));
  TypeInto(m_dlg->m_editReplace, QStringLiteral("置換"));
  m_dlg->m_chkNames.setChecked(false);
  // true carries the controls into the members, false below carries the members into the controls.
  // The texts are expected as UTF-8, since they are compared with plain literals here.
  m_dlg->UpdateData(true);
  EXPECT_EQ(m_dlg->m_strSearch, "検索");
  EXPECT_EQ(m_dlg->m_strReplace, "置換");
  EXPECT_EQ(m_dlg->m_bNames, 0);
  EXPECT_EQ(m_dlg->m_bContents, 1);

  m_dlg->m_strListName = "リスト";
  m_dlg->m_bRegex = 0;
  m_dlg->m_bUseList = 1;
  // Setting m_bUseList in code must also swap the visible group, not just tick the box, because no
  // click takes place here.
  m_dlg->UpdateData(false);
  EXPECT_EQ(m_dlg->m_editListName.text(), QStringLiteral("リスト"));
  EXPECT_FALSE(m_dlg->m_chkRegex.isChecked());
  EXPECT_TRUE(m_dlg->m_editListName.isVisible());
  EXPECT_FALSE(m_dlg->m_editSearch.isVisible());
}

// Follows the count label through adding and deleting. Only the add button refreshes it, so the
// label and the real number of rows are checked separately at each step.
TEST_F(MainWindow, AddsAndDeletesTargets) {
  const std::string a = Path("a.txt");
  WriteBytes(a, "x");
  AddTarget(a);
  AddTarget(a);  // no duplicate check
  EXPECT_EQ(Targets(), (std::vector<std::string>{a, a}));
  EXPECT_EQ(m_dlg->m_stCount.text(), QStringLiteral("2"));
  EXPECT_EQ(m_dlg->m_editTarget.text(), QString::fromStdString(a));  // the edit keeps its text

  AddTarget("");  // adds nothing, the count is refreshed all the same
  EXPECT_EQ(Targets().size(), 2u);
  EXPECT_EQ(m_dlg->m_stCount.text(), QStringLiteral("2"));

  // Clears both the selection and the current row, so that neither can tell the delete button
  // which row to take.
  m_dlg->m_listTargets.clearSelection();
  m_dlg->m_listTargets.setCurrentRow(-1);
  QTest::mouseClick(&m_dlg->m_btnDeleteTarget, Qt::LeftButton);  // nothing selected
  EXPECT_EQ(Targets().size(), 2u);

  m_dlg->m_listTargets.setCurrentRow(1);
  QTest::mouseClick(&m_dlg->m_btnDeleteTarget, Qt::LeftButton);
  EXPECT_EQ(Targets().size(), 1u);
  EXPECT_EQ(m_dlg->m_stCount.text(), QStringLiteral("2"));  // not refreshed by deleting

  // The list grows from one row to two, so the label agrees with it again. Delete all then empties
  // the list and leaves the label at 2.
  AddTarget(Path("missing"));  // a path that does not exist is still a target
  EXPECT_EQ(m_dlg->m_stCount.text(), QStringLiteral("2"));
  QTest::mouseClick(&m_dlg->m_btnDeleteAll, Qt::LeftButton);
  EXPECT_EQ(m_dlg->m_listTargets.count(), 0);
  EXPECT_EQ(m_dlg->m_stCount.text(), QStringLiteral("2"));
  EXPECT_TRUE(m_messages.empty());
}

TEST_F(MainWindow, DroppedFilesArriveInDropOrderAsTheirBytes) {
  // The hex escapes must be followed by something that is not a hex digit, since C++ would
  // otherwise take it into the last escape. The dot of the extension ends it here.
  const std::string legacy = Path("\x8C\x9F\x8D\xF5.txt");  // 検索.txt in Shift_JIS bytes
  const std::string japanese = Path("日本語 名前.txt");
  const std::string folder = Path("sub");
  WriteBytes(legacy, "1");
  WriteBytes(japanese, "2");
  QDir().mkpath(QString::fromStdString(folder));

  QMimeData data;
  QList<QUrl> urls;
  // The names start with the bytes E6, 8C and 73, which is neither sorted order nor the order of
  // creation. Only a window that keeps the order of the drop gives the list expected below.
  for (const std::string& path : {japanese, legacy, folder}) {
    // Encodes the raw bytes, so the Shift_JIS name travels as %8C%9F%8D%F5.txt, and the slashes
    // are left alone to keep the path's structure. Building the URL from a QString path would lose
    // bytes that are not UTF-8.
    urls << QUrl(QStringLiteral("file://") + QString::fromLatin1(QByteArray::fromStdString(path).toPercentEncoding("/")));
  }
  urls << QUrl(QStringLiteral("https://example.com/x.txt"));  // not a local file: ignored
  data.setUrls(urls);
  // The window accepts the drag, then takes the drop.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(m_dlg.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(m_dlg.get(), &drop);

  EXPECT_EQ(Targets(), (std::vector<std::string>{japanese, legacy, folder}));
  EXPECT_EQ(m_dlg->m_stCount.text(), QStringLiteral("3"));
  ASSERT_EQ(m_dlg->m_listTargets.count(), 3);
  // The legacy name is shown decoded from Shift_JIS.
  EXPECT_EQ(m_dlg->m_listTargets.item(1)->text(), m_dir.path() + QStringLiteral("/検索.txt"));
}

// In a QDialog, Enter normally clicks the default button. A target and a search text are filled in
// first, so that a Start set off by Enter would not stop at those two refusals but show up as a
// run.
TEST_F(MainWindow, EnterDoesNothing) {
  AddTarget(Path("a"));
  TypeInto(m_dlg->m_editSearch, QStringLiteral("abc"));
  for (QWidget* w : {static_cast<QWidget*>(&m_dlg->m_editSearch), static_cast<QWidget*>(&m_dlg->m_editReplace),
                     static_cast<QWidget*>(&m_dlg->m_listTargets), static_cast<QWidget*>(&m_dlg->m_chkRegex),
                     static_cast<QWidget*>(&m_dlg->m_btnFolder)}) {
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Return);
    QTest::keyClick(w, Qt::Key_Enter);
  }
  EXPECT_TRUE(m_dlg->isVisible());
  EXPECT_FALSE(m_dlg->IsRunning());
  EXPECT_EQ(m_dlg->m_listTargets.count(), 1);
  EXPECT_TRUE(m_messages.empty());
}

TEST_F(MainWindow, EnterInTheTargetEditAddsItAndDeleteRemovesTheSelectedTarget) {
  const std::string a = Path("a.txt");
  const std::string b = Path("b.txt");
  WriteBytes(a, "1");
  m_dlg->m_editTarget.setFocus();
  for (const std::string& path : {a, b}) {
    TypeInto(m_dlg->m_editTarget, QString::fromStdString(path));
    QTest::keyClick(&m_dlg->m_editTarget, Qt::Key_Return);
  }
  // The edit still holds b, so this adds it a second time and gives a, b, b. The file b is never
  // created, as a target need not exist.
  QTest::keyClick(&m_dlg->m_editTarget, Qt::Key_Enter);  // the keypad's Enter too
  EXPECT_EQ(Targets(), (std::vector<std::string>{a, b, b}));
  EXPECT_EQ(m_dlg->m_stCount.text(), QStringLiteral("3"));
  EXPECT_TRUE(m_dlg->isVisible());
  EXPECT_FALSE(m_dlg->IsRunning());

  m_dlg->m_listTargets.setCurrentRow(0);
  QTest::keyClick(&m_dlg->m_listTargets, Qt::Key_Delete);
  EXPECT_EQ(Targets(), (std::vector<std::string>{b, b}));
  // Clears the selection but does not reset the current row, so Delete is expected to go by what
  // is selected.
  m_dlg->m_listTargets.clearSelection();
  QTest::keyClick(&m_dlg->m_listTargets, Qt::Key_Delete);  // nothing selected: nothing removed
  EXPECT_EQ(Targets().size(), 2u);
  EXPECT_TRUE(m_messages.empty());
}

// The access keys of the window: one letter each, and Alt with it works the control.
TEST_F(MainWindow, AccessKeysWorkTheirControls) {
  // Access keys reach only the active window, so the test makes the dialog active and waits for
  // that before it sends any.
  QApplication::setActiveWindow(m_dlg.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
  std::set<QChar> keys;
  // Direct children only, so buttons inside child dialogs do not count. The "..." button is passed
  // over because it has no key.
  for (QAbstractButton* button : m_dlg->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (button->text() == QStringLiteral("...")) continue;
    const QString text = button->text();
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    ASSERT_GE(at, 0) << button->objectName().toStdString() << " has no access key";
    // insert reports false for a key already in the set. Upper case is used because Alt with "a"
    // and Alt with "A" are the same key press.
    EXPECT_TRUE(keys.insert(text.at(at + 1).toUpper()).second) << text.toStdString() << " repeats a key";
  }
  // Five check boxes and ten push buttons, the "..." button left out.
  EXPECT_EQ(keys.size(), 15u);

  // A button pressed by its key is released (clicked) a moment later.
  auto press = [this](Qt::Key key) {
    QTest::keyClick(m_dlg.get(), key, Qt::AltModifier);
    QTest::qWait(250);
  };
  const std::string a = Path("a.txt");
  m_dlg->m_editTarget.setText(QString::fromStdString(a));
  press(Qt::Key_A);  // 対象追加(&A)
  EXPECT_EQ(Targets(), (std::vector<std::string>{a}));
  press(Qt::Key_R);  // 正規表現(&R)
  EXPECT_FALSE(m_dlg->m_chkRegex.isChecked());
  m_dlg->m_listTargets.setCurrentRow(0);
  press(Qt::Key_D);  // 対象削除(&D)
  EXPECT_TRUE(Targets().empty());
  press(Qt::Key_S);  // 開始(&S): refused, nothing to search
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0].caption, QStringLiteral("開始不可"));
}

TEST_F(MainWindow, TabVisitsTheControlsInReadingOrder) {
  QApplication::setActiveWindow(m_dlg.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_dlg.get()));
  // Notes the focused control before each Tab and once more after the last, so visit(19) gives 20
  // ids. The last one is 1000 again, which shows that the chain closes. Each Tab goes to whichever
  // widget has the focus at that moment.
  auto visit = [this](int steps) {
    std::vector<int> ids;
    m_dlg->m_editSearch.setFocus();
    for (int i = 0; i < steps; ++i) {
      ids.push_back(QApplication::focusWidget()->property("controlId").toInt());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ids.push_back(QApplication::focusWidget()->property("controlId").toInt());
    return ids;
  };
  // Texts, options, the button row left to right, the target, the list, the row below the
  // bar, Start, Close.
  EXPECT_EQ(visit(19), (std::vector<int>{1000, 1001, 1009, 1005, 1003, 1004, 1015, 1013, 1012, 1006, 1010, 1002,
                                         1008, 1007, 1040, 1041, 1043, 3, 2, 1000}));
  QTest::mouseClick(&m_dlg->m_chkUseList, Qt::LeftButton);  // the list name and "..." instead
  m_dlg->m_editListName.setFocus();
  QTest::keyClick(&m_dlg->m_editListName, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), &m_dlg->m_btnPickList);
  QTest::keyClick(&m_dlg->m_btnPickList, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), &m_dlg->m_chkRegex);
}

TEST_F(MainWindow, ResizesWithTheListsAndEditsStretching) {
  // The template with the row below the progress bar.
  const QSize face = DialogUnitsToSize(BaseUnitsOf(m_dlg->font()), 327, 257);
  EXPECT_EQ(m_dlg->size(), face);  // the template size on a screen that takes it
  EXPECT_LT(m_dlg->minimumHeight(), face.height());
  EXPECT_LT(m_dlg->minimumWidth(), face.width());
  EXPECT_GT(m_dlg->maximumHeight(), face.height());
  ExpectCleanFace(*m_dlg, "template size");

  // Taken at the template size, before the window grows, because the checks below describe each
  // control as its old place plus the change.
  const QRect list = m_dlg->m_listTargets.geometry();
  const QRect search = m_dlg->m_editSearch.geometry();
  const QRect target = m_dlg->m_editTarget.geometry();
  const QRect start = m_dlg->m_btnStart.geometry();
  const QRect progress = m_dlg->m_progress.geometry();
  const QRect count = m_dlg->m_stCount.geometry();
  m_dlg->resize(face + QSize(300, 200));
  // adjusted moves single edges: here the left and top edges stay, and the right and bottom edges
  // follow the window by 300 and 200.
  EXPECT_EQ(m_dlg->m_listTargets.geometry(), list.adjusted(0, 0, 300, 200));
  EXPECT_EQ(m_dlg->m_editSearch.geometry(), search.adjusted(0, 0, 300, 0));
  EXPECT_EQ(m_dlg->m_editTarget.geometry(), target.adjusted(0, 0, 300, 0));
  EXPECT_EQ(m_dlg->m_btnStart.geometry(), start.translated(300, 0));
  // Top and bottom both move by 200, so the bar goes down with the lower edge at the same height
  // and only its width grows. Start above keeps its size and moves right instead.
  EXPECT_EQ(m_dlg->m_progress.geometry(), progress.adjusted(0, 200, 300, 200));
  EXPECT_EQ(m_dlg->m_stCount.geometry(), count);
  ExpectCleanFace(*m_dlg, "larger");

  // The smallest size still has to give the list three lines of text and must fit both groups, so
  // list mode is checked at this size as well.
  m_dlg->resize(m_dlg->minimumSize());
  ExpectCleanFace(*m_dlg, "smallest");
  EXPECT_GE(m_dlg->m_listTargets.height(), 3 * m_dlg->fontMetrics().height());
  QTest::mouseClick(&m_dlg->m_chkUseList, Qt::LeftButton);
  ExpectCleanFace(*m_dlg, "smallest, list mode");
}

// Run at 100% and, by the test main_window_at_200_percent, at 200%: the window opens no
// larger than the screen's free area leaves room for (a title bar included), uncut, and
// leaves its screenshots.
TEST_F(MainWindow, OpensOnScreenUncut) {
  const QRect free = FreeScreenArea(*m_dlg);
  // An estimate from the font, needed because height() leaves out the window frame.
  const int titleBar = 2 * m_dlg->fontMetrics().height();
  EXPECT_LE(m_dlg->width(), free.width());
  EXPECT_LE(m_dlg->height() + titleBar, free.height());
  EXPECT_GE(m_dlg->m_listTargets.height(), 3 * m_dlg->fontMetrics().height());
  ExpectCleanFace(*m_dlg, "opened");
  AddTarget(Path("一覧の対象.txt"));
  AddTarget(Path("sub/フォルダ"));
  m_dlg->m_editSearch.setText(QStringLiteral("検索"));
  m_dlg->m_editReplace.setText(QStringLiteral("置換"));
  // The macro has to be a string literal, as QStringLiteral accepts nothing else. Saving creates
  // no folders, so the screenshot folder must exist or the check fails.
  EXPECT_TRUE(m_dlg->grab().save(ScreenshotPath(QStringLiteral(TARNEL_SCREENSHOT_DIR), QStringLiteral("main_window"), *m_dlg)));
  QTest::mouseClick(&m_dlg->m_chkUseList, Qt::LeftButton);
  ExpectCleanFace(*m_dlg, "list mode");
  EXPECT_TRUE(m_dlg->grab().save(
      ScreenshotPath(QStringLiteral(TARNEL_SCREENSHOT_DIR), QStringLiteral("main_window_list_mode"), *m_dlg)));
}

TEST_F(MainWindow, EscapeAndCloseEndTheWindowWhenNoRunExists) {
  QTest::keyClick(&m_dlg->m_editSearch, Qt::Key_Escape);
  EXPECT_FALSE(m_dlg->isVisible());
  EXPECT_EQ(m_dlg->result(), QDialog::Rejected);
  // Escape hides the dialog without destroying it, so it can be shown again to try the Close
  // button.
  m_dlg->show();
  QTest::mouseClick(&m_dlg->m_btnClose, Qt::LeftButton);
  EXPECT_FALSE(m_dlg->isVisible());
}

// One attempt to start. An empty message means that the exact wording is not compared; the
// caption, the single box and the absence of a run are still checked.
struct RefusalCase {
  bool listMode;
  QString listName;
  QString search;
  bool withTarget;
  const char* listFile;  // written under the list name when not null
  QString message;
};

TEST_F(MainWindow, StartRefusesInOrder) {
  const QString noName = QStringLiteral("置換リスト名が指定されていません。");
  const QString noSearch = QStringLiteral("検索文字が指定されていません。");
  const QString noTarget = QStringLiteral("対象の指定が有りません。");
  // Rows with two things wrong fix the order of the checks. With neither list name nor target the
  // name is reported, with neither search text nor target the search text is, and a list that does
  // not exist together with no target reports the target. So the text or name comes first, then
  // the targets, then the list file.
  const RefusalCase cases[] = {
      {true, "", "abc", false, nullptr, noName},
      {true, "", "", true, nullptr, noName},
      {false, "名前", "", false, nullptr, noSearch},  // the list name does not count outside list mode
      {false, "", "abc", false, nullptr, noTarget},
      {true, "無い", "", false, nullptr, noTarget},
      {true, "無い", "", true, nullptr, QStringLiteral("置換リスト無いは、ありません。")},
      {true, "../escape", "", true, nullptr, QString()},  // refused, with its own message
      {false, "", "😀", true, nullptr, QString()},         // no Shift_JIS code
  };
  for (const auto& c : cases) {
    // Messages and targets are emptied for each row, so that the count of one box and the missing
    // target belong to this row alone.
    m_messages.clear();
    m_dlg->m_listTargets.clear();
    if (c.withTarget) AddTarget(Path("target"));
    m_dlg->m_chkUseList.setChecked(c.listMode);
    m_dlg->m_editListName.setText(c.listName);
    m_dlg->m_editSearch.setText(c.search);
    QTest::mouseClick(&m_dlg->m_btnStart, Qt::LeftButton);
    ASSERT_EQ(m_messages.size(), 1u) << c.message.toStdString() << c.search.toStdString();
    EXPECT_EQ(m_messages[0].caption, QStringLiteral("開始不可"));
    if (!c.message.isEmpty()) {
      EXPECT_EQ(m_messages[0].text, c.message);
    }
    EXPECT_FALSE(m_dlg->IsRunning());
  }
  // The character without a code is named in the message.
  EXPECT_TRUE(m_messages.back().text.contains(QStringLiteral("😀")));
}

TEST_F(MainWindow, StartRefusesAReplaceTextWithoutShiftJisCode) {
  AddTarget(Path("target"));
  m_dlg->m_editSearch.setText(QStringLiteral("abc"));
  m_dlg->m_editReplace.setText(QStringLiteral("x\u0E01y"));  // Thai: not in JIS X 0213
  QTest::mouseClick(&m_dlg->m_btnStart, Qt::LeftButton);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0].caption, QStringLiteral("開始不可"));
  EXPECT_TRUE(m_messages[0].text.contains(QStringLiteral("置換文字")));
  EXPECT_FALSE(m_dlg->IsRunning());
  EXPECT_TRUE(m_dlg->m_btnStart.isEnabled());
}

TEST_F(MainWindow, PicksAFolderIntoTheTargetEdit) {
  QDir().mkpath(m_dir.path() + QStringLiteral("/選択"));
  QString title;
  // Armed before the click, because the click returns only after the picker has closed. That also
  // makes the captured references valid: the callback runs while this function is still waiting in
  // mouseClick.
  WhenModal(m_dlg.get(), [&](QWidget* w) {
    auto* picker = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(picker, nullptr);
    title = picker->windowTitle();
    picker->selectFile(m_dir.path() + QStringLiteral("/選択"));
    // accept is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual, so the picker's own accept still runs.
    static_cast<QDialog*>(picker)->accept();
  });
  QTest::mouseClick(&m_dlg->m_btnFolder, Qt::LeftButton);
  EXPECT_EQ(title, QStringLiteral("フォルダを選択して下さい。"));
  EXPECT_EQ(m_dlg->m_editTarget.text(), m_dir.path() + QStringLiteral("/選択"));
  EXPECT_EQ(m_dlg->m_listTargets.count(), 0);  // the user adds it with 対象追加

  WhenModal(m_dlg.get(), [](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  QTest::mouseClick(&m_dlg->m_btnFolder, Qt::LeftButton);
  EXPECT_EQ(m_dlg->m_editTarget.text(), m_dir.path() + QStringLiteral("/選択"));  // cancel changes nothing
}

TEST_F(MainWindow, PicksAFileWithoutAnExtension) {
  WriteBytes(Path("Makefile"), "all:\n");
  QString title;
  QStringList filters;
  WhenModal(m_dlg.get(), [&](QWidget* w) {
    auto* picker = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(picker, nullptr);
    title = picker->windowTitle();
    filters = picker->nameFilters();
    // The directory is set first, as the bare file name is then looked up in it.
    picker->setDirectory(m_dir.path());
    picker->selectFile(QStringLiteral("Makefile"));
    static_cast<QDialog*>(picker)->accept();
  });
  QTest::mouseClick(&m_dlg->m_btnFile, Qt::LeftButton);
  EXPECT_EQ(title, QStringLiteral("ファイルを選択して下さい。"));
  // The picker offers a single filter, and it has to let through a name without a dot. The path
  // chosen lands in the target edit.
  ASSERT_EQ(filters.size(), 1);
  EXPECT_TRUE(filters[0].startsWith(QStringLiteral("全てのファイル")));
  EXPECT_EQ(m_dlg->m_editTarget.text(), m_dir.path() + QStringLiteral("/Makefile"));
}

TEST_F(MainWindow, VersionDialogOpensFromF1AndTheWindowMenu) {
  bool opened = false;
  WhenModal(m_dlg.get(), [&](QWidget* w) {
    opened = qobject_cast<CAboutDlg*>(w) != nullptr;
    static_cast<QDialog*>(w)->accept();
  });
  QTest::keyClick(&m_dlg->m_editSearch, Qt::Key_F1);
  EXPECT_TRUE(opened);

  QString item;
  // Reset so that the check after the menu cannot pass on the result of the F1 part.
  opened = false;
  WhenModal(m_dlg.get(), [&](QWidget* w) {
    auto* menu = qobject_cast<QMenu*>(w);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    item = menu->actions().front()->text();
    // The second watcher must be armed before trigger, which returns only when the version dialog
    // has closed. The menu is passed as the window to skip, since it may still be open at that
    // time.
    WhenModal(menu, [&](QWidget* about) {
      opened = qobject_cast<CAboutDlg*>(about) != nullptr;
      static_cast<QDialog*>(about)->accept();
    });
    menu->actions().front()->trigger();
    // Ends the menu's own event loop, so that the sendEvent which opened it can return.
    menu->close();
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), m_dlg->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(m_dlg.get(), &event);
  EXPECT_EQ(item, QStringLiteral("Tarnel のﾊﾞｰｼﾞｮﾝ情報(&A)..."));
  EXPECT_TRUE(opened);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // nothing left open
}

TEST_F(MainWindow, ListPickerFillsTheNameOnlyOnOk) {
  QTest::mouseClick(&m_dlg->m_chkUseList, Qt::LeftButton);
  m_dlg->m_editListName.setText(QStringLiteral("前の名前"));
  WhenModal(m_dlg.get(), [](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  QTest::mouseClick(&m_dlg->m_btnPickList, Qt::LeftButton);
  EXPECT_EQ(m_dlg->m_editListName.text(), QStringLiteral("前の名前"));

  WhenModal(m_dlg.get(), [this](QWidget* w) {
    // The picker is the dialog's own catalogue member, not a window made for the occasion.
    EXPECT_EQ(w, &m_dlg->m_catalogDlg);
    // OK takes the name in the catalogue's name field.
    w->findChild<QLineEdit*>(QStringLiteral("ctl1026"))->setText(QStringLiteral("選んだリスト"));
    static_cast<QDialog*>(w)->accept();
  });
  QTest::mouseClick(&m_dlg->m_btnPickList, Qt::LeftButton);
  EXPECT_EQ(m_dlg->m_editListName.text(), QStringLiteral("選んだリスト"));
  // SetUp changed the list folder after the dialog was built, so this also shows that the
  // catalogue follows the new folder and not the one it started with.
  EXPECT_EQ(m_dlg->m_catalogDlg.GetListFilePath("x"), m_dlg->m_strListFolder + "/x.txt");
}


// Watches the controls while a run goes: when the worker has disabled them, every way of closing the
// window is tried and must be refused.
class RunWatcher : public QObject {
 public:
  // The "..." button is the last control the worker disables.
  explicit RunWatcher(CTarnelDlg& dlg) : m_dlg(dlg) { dlg.m_btnPickList.installEventFilter(this); }

  // Takes its readings at the moment the last control goes from enabled to disabled, and returns
  // false throughout so that the event goes on to the button.
  bool eventFilter(QObject*, QEvent* event) override {
    // Qt sends EnabledChange after the state has changed, so isEnabled gives the new state. The
    // change back to enabled at the end of the run is passed over here.
    if (event->type() != QEvent::EnabledChange || m_dlg.m_btnPickList.isEnabled()) return false;
    sawDisabledWhileRunning = m_dlg.IsRunning();
    enabledDuringRun = 0;
    // Start stays enabled: during a run it stops it.
    startStops = m_dlg.m_btnStart.isEnabled() && m_dlg.m_btnStart.text() == QStringLiteral("中止(&S)");
    // The list and the progress bar are not among these ids because they stay enabled, which is
    // checked separately below. Start is checked above.
    for (int id : {1040, 1041, 1043, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1008, 1009, 1010, 1012, 1013, 1015, 1029, 1032, 2}) {
      if (m_dlg.GetDlgItem(id)->isEnabled()) ++enabledDuringRun;
    }
    listEnabled = m_dlg.m_listTargets.isEnabled() && m_dlg.m_progress.isEnabled();
    // The worker walks the list by index: the Delete key must not take a target away now.
    m_dlg.m_listTargets.setCurrentRow(0);
    // A row has just been made current, so a list that keeps its one target shows that the key was
    // refused, not that nothing was selected.
    QTest::keyClick(&m_dlg.m_listTargets, Qt::Key_Delete);
    targetsAfterDelete = m_dlg.m_listTargets.count();
    // Three separate ways of closing, and the source of the three questions the test counts. The
    // handler from SetUp answers no to each, so the window must still be visible afterwards.
    m_dlg.close();
    QTest::keyClick(&m_dlg, Qt::Key_Escape);
    m_dlg.reject();
    stayedOpen = m_dlg.isVisible();
    return false;
  }

  // Each of these starts with a value that the test rejects, so a filter that never ran cannot
  // look like a success.
  bool sawDisabledWhileRunning = false;
  int enabledDuringRun = -1;
  bool listEnabled = false;
  int targetsAfterDelete = -1;
  bool stayedOpen = false;
  bool startStops = false;

 private:
  // The dialog must outlive the watcher. In the test the watcher is a local and the dialog lives
  // until TearDown; Qt drops the event filter by itself when the watcher is destroyed.
  CTarnelDlg& m_dlg;
};

// Two bytes for each character. The second byte of 置 is 75, the code of the ASCII letter u, so
// bytes of these texts cannot be told from plain letters without their neighbours.
const std::string kSjisSearch = "\x8C\x9F\x8D\xF5";   // 検索
const std::string kSjisReplace = "\x92\x75\x8A\xB7";  // 置換

// One search text has to match in files of two encodings, and each file must keep its own: the
// UTF-8 file gets 置換 in UTF-8, the Shift_JIS file gets the four bytes of kSjisReplace.
TEST_F(MainWindow, StartRunsTheWorkerOverATreeAndRefusesToCloseMeanwhile) {
  const std::string tree = Path("tree");
  QDir().mkpath(QString::fromStdString(tree + "/sub"));
  WriteBytes(tree + "/a.txt", "前検索後\n");                          // UTF-8
  WriteBytes(tree + "/sub/b.txt", "x" + kSjisSearch + "y\r\n");  // Shift_JIS
  WriteBytes(tree + "/検索名.txt", "nothing to replace\n");
  WriteBytes(tree + "/other.txt", "untouched\n");

  // Installed before Start is clicked, so that it is in place when the controls are disabled.
  RunWatcher watcher(*m_dlg);
  AddTarget(tree);
  TypeInto(m_dlg->m_editSearch, QStringLiteral("検索"));
  TypeInto(m_dlg->m_editReplace, QStringLiteral("置換"));
  QTest::mouseClick(&m_dlg->m_btnStart, Qt::LeftButton);
  EXPECT_TRUE(m_dlg->IsRunning());
  WaitForRun();

  ASSERT_TRUE(m_dlg->IsRunFinished());
  EXPECT_TRUE(m_messages.empty());
  EXPECT_TRUE(watcher.sawDisabledWhileRunning);
  EXPECT_EQ(watcher.enabledDuringRun, 0);
  EXPECT_TRUE(watcher.startStops);
  // Each way of closing asked whether to stop; the answer was no.
  EXPECT_EQ(m_questions.size(), 3u);
  EXPECT_TRUE(watcher.listEnabled);
  EXPECT_EQ(watcher.targetsAfterDelete, 1);
  EXPECT_TRUE(watcher.stayedOpen);
  EXPECT_TRUE(m_dlg->isVisible());

  for (int id : {3, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1008, 1009, 1010, 1012, 1013, 1015, 1029, 1032, 2}) {
    EXPECT_TRUE(m_dlg->GetDlgItem(id)->isEnabled()) << id;
  }
  EXPECT_EQ(m_dlg->m_progress.GetDisplayText(), QString());
  EXPECT_EQ(ReadBytes(tree + "/a.txt"), "前置換後\n");
  EXPECT_EQ(ReadBytes(tree + "/sub/b.txt"), "x" + kSjisReplace + "y\r\n");
  EXPECT_EQ(ReadBytes(tree + "/置換名.txt"), "nothing to replace\n");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(tree + "/検索名.txt")));
  EXPECT_EQ(ReadBytes(tree + "/other.txt"), "untouched\n");
  // Only 検索名.txt has the search text in its name. The files with changed contents do not count
  // here.
  EXPECT_EQ(m_dlg->m_report.Tally().namesChanged, 1u);

  // Once the run is over the window closes again.
  QTest::mouseClick(&m_dlg->m_btnClose, Qt::LeftButton);
  EXPECT_FALSE(m_dlg->isVisible());
}

TEST_F(MainWindow, ConversionOperatorConvertsContentsAndNamesThroughStart) {
  const std::string tree = Path("conv");
  QDir().mkpath(QString::fromStdString(tree));
  // A Shift_JIS file with a Shift_JIS name, and a file already in UTF-8 that must stay so.
  WriteBytes(tree + "/" + kSjisSearch + ".txt", "x" + kSjisSearch + "y\r\n");
  // Plain ASCII has the same bytes in Shift_JIS and UTF-8, so converting this file must leave it
  // as it is.
  WriteBytes(tree + "/plain.txt", "abc\n");

  AddTarget(tree);
  m_dlg->m_chkRegex.setChecked(true);
  TypeInto(m_dlg->m_editSearch, QStringLiteral("[:sjis2utf:]"));
  TypeInto(m_dlg->m_editReplace, QString());
  QTest::mouseClick(&m_dlg->m_btnStart, Qt::LeftButton);
  WaitForRun();

  ASSERT_TRUE(m_dlg->IsRunFinished());
  EXPECT_TRUE(m_messages.empty());
  // The two characters grow from four bytes to six in the name and in the contents, while the CR
  // LF stays.
  EXPECT_EQ(ReadBytes(tree + "/検索.txt"), "x検索y\r\n");
  EXPECT_FALSE(QFile::exists(QString::fromStdString(tree + "/" + kSjisSearch + ".txt")));
  EXPECT_EQ(ReadBytes(tree + "/plain.txt"), "abc\n");
  EXPECT_EQ(m_dlg->m_report.Tally().namesChanged, 1u);
  EXPECT_EQ(m_dlg->m_progress.GetDisplayText(), QString());
  EXPECT_TRUE(m_dlg->m_btnStart.isEnabled());
}

TEST_F(MainWindow, OptionsAndEscapesReachTheRun) {
  const std::string tree = Path("opts");
  QDir().mkpath(QString::fromStdString(tree + "/sub"));
  WriteBytes(tree + "/a b.txt", "a b [x] a\tb\n");
  WriteBytes(tree + "/sub/a b.txt", "[x]\n");
  AddTarget(tree);
  // The runs build on each other: each one works on the files as the run before left them, and
  // check boxes keep their state until a test step changes them.
  auto run = [this](const QString& search, const QString& replace) {
    TypeInto(m_dlg->m_editSearch, search);
    TypeInto(m_dlg->m_editReplace, replace);
    QTest::mouseClick(&m_dlg->m_btnStart, Qt::LeftButton);
    WaitForRun();
  };

  // Patterns off: "[x]" is literal; the replace text's escape is decoded.
  m_dlg->m_chkRegex.setChecked(false);
  m_dlg->m_chkNames.setChecked(false);
  // Two characters, a backslash and a t, reach the edit, and the run turns them into one tab. Read
  // as a pattern, "[x]" would match only the x and leave the brackets behind.
  run(QStringLiteral("[x]"), QStringLiteral("\\t"));
  EXPECT_EQ(ReadBytes(tree + "/a b.txt"), "a b \t a\tb\n");
  EXPECT_EQ(ReadBytes(tree + "/sub/a b.txt"), "\t\n");

  // The search text's escapes are decoded too; names off keeps "a b.txt" as it is.
  m_dlg->m_chkRegex.setChecked(true);
  // The first line holds both "a b" and "a", tab, "b", and only the first is expected to change.
  // So \s stands for a space here, not for any white space; the tab is reached by \t in the next
  // run.
  run(QStringLiteral("a\\sb"), QStringLiteral("Z"));
  EXPECT_EQ(ReadBytes(tree + "/a b.txt"), "Z \t a\tb\n");
  run(QStringLiteral("a\\tb"), QStringLiteral("T"));
  EXPECT_EQ(ReadBytes(tree + "/a b.txt"), "Z \t T\n");

  // Subfolders off: the folder target's entries are not walked.
  m_dlg->m_chkSubfolders.setChecked(false);
  // Z is in the file, so an unchanged file shows that the folder was not walked, not that the text
  // was missing.
  run(QStringLiteral("Z"), QStringLiteral("Q"));
  EXPECT_EQ(ReadBytes(tree + "/a b.txt"), "Z \t T\n");
  EXPECT_TRUE(m_messages.empty());
}

TEST_F(MainWindow, ListModeTakesThePairsFromTheListFile) {
  const std::string tree = Path("listed");
  QDir().mkpath(QString::fromStdString(tree));
  WriteBytes(tree + "/f.txt", "abc def abc (q)\n");
  // CR LF line ends, an empty line, an escaped parenthesis.
  WriteBytes(m_dlg->m_strListFolder + "/置換表.txt", "(abc)\t(xyz)\r\n\r\n(\\(q\\))\t(Q)\r\n");

  AddTarget(tree);
  QTest::mouseClick(&m_dlg->m_chkUseList, Qt::LeftButton);
  m_dlg->m_editSearch.setText(QStringLiteral("ignored in list mode"));
  TypeInto(m_dlg->m_editListName, QStringLiteral("置換表"));
  QTest::mouseClick(&m_dlg->m_btnStart, Qt::LeftButton);
  WaitForRun();
  EXPECT_TRUE(m_messages.empty());
  // Parentheses enclose the two halves of a pair in the list file, so literal ones are escaped
  // there. The first pair turns both abc into xyz, the second turns "(q)" into Q, and the empty
  // line between them adds no pair.
  EXPECT_EQ(ReadBytes(tree + "/f.txt"), "xyz def xyz Q\n");
}

TEST_F(MainWindow, ListFileThatCannotBeOpenedIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root opens every file";
  AddTarget(Path("t"));
  const std::string list = m_dlg->m_strListFolder + "/locked.txt";
  WriteBytes(list, "(a)(b)\n");
  // The file exists but may not be read, which gives a different message from a list that is not
  // there.
  QFile::setPermissions(QString::fromStdString(list), QFileDevice::WriteOwner);
  QTest::mouseClick(&m_dlg->m_chkUseList, Qt::LeftButton);
  TypeInto(m_dlg->m_editListName, QStringLiteral("locked"));
  QTest::mouseClick(&m_dlg->m_btnStart, Qt::LeftButton);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_EQ(m_messages[0].text, QStringLiteral("置換リストlocked開くことは出来ませんでした。"));
  EXPECT_FALSE(m_dlg->IsRunning());
}

TEST_F(MainWindow, RefreshTimerRunsOnlyWhileARunExists) {
  AddTarget(Path("nothing-here"));
  ASSERT_EQ(Targets(), (std::vector<std::string>{Path("nothing-here")}));
  TypeInto(m_dlg->m_editSearch, QStringLiteral("x"));
  QTest::mouseClick(&m_dlg->m_btnStart, Qt::LeftButton);
  WaitForRun();
  // The timer dies out after the run: a tick now stops it for good.
  m_dlg->OnTimer(REFRESH_TIMER_ID);
  // Lets events run a little longer, so that a tick still on its way would be handled before the
  // state is checked.
  QTest::qWait(60);
  EXPECT_FALSE(m_dlg->IsRunning());
  // The report of the run keeps the missing target, its reason and its error.
  const std::vector<ReportEntry> entries = m_dlg->m_report.EntriesFrom(0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, ReportEntry::Kind::Skipped);
  EXPECT_EQ(entries[0].path, Path("nothing-here"));
  EXPECT_EQ(entries[0].reason, SkipReason::CannotRead);
  // The system's error number is kept next to the general reason, so the report can tell a missing
  // path from one without permission.
  EXPECT_EQ(entries[0].error, ENOENT);
  // A skipped target does not change how the run ends: it went through its targets and counts as
  // finished.
  EXPECT_EQ(m_dlg->m_report.GetEnd(), CRunReport::End::Finished);
}

}  // namespace
}  // namespace tarnel

namespace tarnel {
namespace {

// Builds the dialog with arguments and without the fixture, so messages and questions are not
// intercepted here.
TEST(MainWindowStartUp, TakesItsInitialTargetsAndOpensPickersInItsFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string first = dir.path().toStdString() + "/一.txt";
  const std::string second = dir.path().toStdString() + "/sub";
  WriteBytes(first, "1");
  QDir().mkpath(QString::fromStdString(second));
  // Each initial target ends with a zero byte and one more ends the list. The zero bytes are
  // appended as characters, because a string literal converted to std::string would stop at the
  // first one.
  CTarnelDlg dlg(first + '\0' + second + '\0' + '\0', dir.path().toStdString());
  dlg.show();
  ASSERT_EQ(dlg.m_listTargets.count(), 2);
  EXPECT_EQ(dlg.TargetBytes(0), first);
  EXPECT_EQ(dlg.TargetBytes(1), second);
  EXPECT_EQ(dlg.m_stCount.text(), QStringLiteral("2"));

  QString startedIn;
  WhenModal(&dlg, [&](QWidget* w) {
    auto* picker = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(picker, nullptr);
    // Read inside the callback, while the picker still exists. Rejecting it afterwards lets the
    // click return.
    startedIn = picker->directory().absolutePath();
    picker->reject();
  });
  QTest::mouseClick(&dlg.m_btnFile, Qt::LeftButton);
  EXPECT_EQ(startedIn, dir.path());
}

}  // namespace
}  // namespace tarnel

namespace tarnel {
namespace {

// The main window, with a record of every progress text the worker sets.
class TextRecordingDlg : public CTarnelDlg {
 public:
  // The lock covers only the push and is released before the base class is called. A thread in
  // Texts therefore never has to wait for whatever the base class does with the text.
  void SetProgressText(const std::string& text) override {
    {
      const std::lock_guard<std::mutex> lock(m_lock);
      m_texts.push_back(text);
    }
    CTarnelDlg::SetProgressText(text);
  }
  // Returns a copy made under the lock, so the caller can go through it while further texts are
  // being added.
  std::vector<std::string> Texts() {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_texts;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_texts;
};

TEST(MainWindowProgress, ASingleFileTargetShowsItsName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string file = dir.path().toStdString() + "/報告書.txt";
  WriteBytes(file, "検索\n");
  // Declared after dir, so the dialog is destroyed before the directory that holds its files is
  // removed.
  TextRecordingDlg dlg;
  dlg.m_strRunsFolder = dir.path().toStdString() + "/runs";
  dlg.show();
  dlg.m_editTarget.setText(QString::fromStdString(file));
  QTest::mouseClick(&dlg.m_btnAddTarget, Qt::LeftButton);
  dlg.m_editSearch.setText(QStringLiteral("検索"));
  dlg.m_editReplace.setText(QStringLiteral("置換"));
  QTest::mouseClick(&dlg.m_btnStart, Qt::LeftButton);
  // The same wait as the fixture's WaitForRun, which is not available to a plain TEST.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!dlg.IsRunFinished() && std::chrono::steady_clock::now() < limit) QTest::qWait(2);
  ASSERT_TRUE(dlg.IsRunFinished());
  EXPECT_EQ(ReadBytes(file), "置換\n");
  const std::vector<std::string> texts = dlg.Texts();
  // The bare file name is expected, without its folder. The search goes through the whole record
  // because the text has been cleared again by the time the run is over.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "報告書.txt"), texts.end());
  EXPECT_EQ(dlg.m_progress.GetDisplayText(), QString());  // cleared when the run is over
}

}  // namespace
}  // namespace tarnel
