// The main window's results view, preview, stop, run options and overall count, driven
// through the real window on real temporary trees.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/ui/window_checks.h"
#include "ui/message_box.h"
#include "ui/question_box.h"
#include "ui/results_dlg.h"
#include "ui/run_options_dlg.h"
#include "ui/tarnel_dlg.h"

namespace tarnel {
namespace {

const std::string kSjisSearch = "\x8C\x9F\x8D\xF5";   // 検索
const std::string kSjisReplace = "\x92\x75\x8A\xB7";  // 置換

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Every file below root by its path from there, with its bytes.
std::map<std::string, std::string> TreeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string rel = entry.path().string().substr(root.size());
    tree[rel] = entry.is_regular_file() ? ReadBytes(entry.path().string()) : std::string("<folder>");
  }
  return tree;
}

// Sets or clears a file's immutable flag: not even root may then replace or rename it.
bool SetImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// Takes the URLs the results view asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  std::vector<QUrl> urls;

 public slots:
  void Open(const QUrl& url) { urls.push_back(url); }
};

// Runs fn on the next modal window as soon as it is shown (for ten seconds at most).
void WhenModal(std::function<void(QWidget*)> fn) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  QObject::connect(timer, &QTimer::timeout, [timer, fn, giveUp] {
    QWidget* modal = QApplication::activeModalWidget();
    const bool late = std::chrono::steady_clock::now() > giveUp;
    if (!late && (modal == nullptr || !modal->isVisible())) return;
    timer->stop();
    timer->deleteLater();
    if (late) {
      ADD_FAILURE() << "no modal window appeared";
      return;
    }
    fn(modal);
  });
  timer->start();
}

struct Row {
  QString outcome;
  QString path;
  QString detail;
};

class RunResults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    SetMessageCatcher([this](const QString& text, const QString& caption) { m_messages.push_back(caption + text); });
    SetQuestionAnswerer([this](const QString& text, const QString&) {
      m_questions.push_back(text);
      return m_bAnswerYes;
    });
    m_dlg = std::make_unique<CTarnelDlg>();
    m_dlg->m_strRunsFolder = Path("runs");
    m_dlg->show();
  }
  void TearDown() override {
    WaitForRun();
    m_dlg.reset();
    SetMessageCatcher(nullptr);
    SetQuestionAnswerer(nullptr);
    for (const std::string& path : m_immutable) SetImmutable(path, false);
    std::error_code error;
    std::filesystem::remove_all(m_dir.path().toStdString(), error);
  }

  std::string Path(const std::string& name) const { return m_dir.path().toStdString() + "/" + name; }

  void AddTarget(const std::string& path) {
    m_dlg->m_editTarget.setText(QString::fromStdString(path));
    QTest::mouseClick(&m_dlg->m_btnAddTarget, Qt::LeftButton);
  }

  void SetTexts(const QString& search, const QString& replace) {
    m_dlg->m_editSearch.setText(search);
    m_dlg->m_editReplace.setText(replace);
  }

  // Waits until the run is over and its results are shown.
  void WaitForRun() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_dlg && !m_dlg->IsRunFinished() && std::chrono::steady_clock::now() < limit) QTest::qWait(2);
    QTest::qWait(20);  // the results come in a queued call
  }

  void Click(QAbstractButton& button) { QTest::mouseClick(&button, Qt::LeftButton); }

  CResultsDlg& Results() {
    CResultsDlg* results = m_dlg->Results();
    EXPECT_NE(results, nullptr);
    if (results == nullptr) throw std::runtime_error("no results view");
    return *results;
  }

  std::vector<Row> Rows() {
    std::vector<Row> rows;
    QAbstractItemModel* model = Results().m_view.model();
    for (int r = 0; r < model->rowCount(); ++r) {
      rows.push_back({model->index(r, 0).data().toString(), model->index(r, 1).data().toString(),
                      model->index(r, 2).data().toString()});
    }
    return rows;
  }

  QTemporaryDir m_dir;
  std::vector<QString> m_messages;
  std::vector<QString> m_questions;
  bool m_bAnswerYes = false;
  std::vector<std::string> m_immutable;
  std::unique_ptr<CTarnelDlg> m_dlg;
};

TEST_F(RunResults, ARunShowsItsChangesAndEveryFileItCouldNotChange) {
  const std::string tree = Path("tree");
  QDir().mkpath(QString::fromStdString(tree));
  WriteBytes(tree + "/ok.txt", "前検索後\n");
  WriteBytes(tree + "/bin.dat", std::string("検索\0\0\x01", 9));
  WriteBytes(tree + "/locked.txt", "ここも検索\n");
  const bool locked = SetImmutable(tree + "/locked.txt", true);
  if (locked) m_immutable.push_back(tree + "/locked.txt");
  if (!locked && ::geteuid() == 0) GTEST_SKIP() << "no immutable flag here, and root writes any file";
  if (!locked) ::chmod((tree + "/locked.txt").c_str(), 0);  // unwritable for anyone but root
  const std::string missing = Path("nowhere");

  AddTarget(tree);
  AddTarget(missing);
  SetTexts(QStringLiteral("検索"), QStringLiteral("置換"));
  Click(m_dlg->m_btnStart);
  WaitForRun();

  ASSERT_TRUE(Results().isVisible());
  EXPECT_EQ(Results().windowTitle(), QStringLiteral("実行結果"));
  EXPECT_TRUE(m_messages.empty());
  // Problems first, in the order of the run; then what was left alone; then the changes.
  const struct {
    QString outcome;
    QString path;
    QString detail;
  } expected[] = {
      {"失敗", QString::fromStdString(tree + "/locked.txt"), locked ? "書けません（ファイルは元のままです）（アクセス権がありません）" : "読めません（アクセス権がありません）"},
      {"失敗", QString::fromStdString(missing), "読めません（見つかりません）"},
      {"スキップ", QString::fromStdString(tree + "/bin.dat"), "バイナリーファイル"},
      {"置換 1 件", QString::fromStdString(tree + "/ok.txt"), ""},
  };
  const std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].outcome, expected[i].outcome) << i;
    EXPECT_EQ(rows[i].path, expected[i].path) << i;
    EXPECT_EQ(rows[i].detail, expected[i].detail) << i;
  }
  const QString summary = Results().m_stSummary.text();
  EXPECT_TRUE(summary.startsWith(QStringLiteral("完了しました"))) << summary.toStdString();
  EXPECT_TRUE(summary.contains(QStringLiteral("変更したファイル 1（置換 1 件）"))) << summary.toStdString();
  EXPECT_TRUE(summary.contains(QStringLiteral("スキップ 1"))) << summary.toStdString();
  EXPECT_TRUE(summary.contains(QStringLiteral("失敗 2"))) << summary.toStdString();
  EXPECT_EQ(ReadBytes(tree + "/locked.txt"), "ここも検索\n");
  EXPECT_EQ(ReadBytes(tree + "/ok.txt"), "前置換後\n");
  // Files done of files found: the three files of the tree were all looked at.
  EXPECT_EQ(m_dlg->m_stFilesDone.text(), QStringLiteral("3 / 3 ファイル"));

  // Only the problems, and the whole report.
  Results().SetFilter(CResultsDlg::SHOW_PROBLEMS);
  for (const Row& row : Rows()) std::fprintf(stderr, "ROW %s | %s | %s\n", row.outcome.toStdString().c_str(), row.path.toStdString().c_str(), row.detail.toStdString().c_str());
  EXPECT_EQ(Rows().size(), 3u);
  Results().SetFilter(CResultsDlg::SHOW_ALL);
  EXPECT_EQ(Rows().size(), 4u);

  // An entry's folder opens in the desktop's file manager.
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
  Results().SelectViewRow(2);
  Click(Results().m_btnOpenFolder);
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  ASSERT_EQ(catcher.urls.size(), 1u);
  EXPECT_EQ(catcher.urls[0].toLocalFile(), QString::fromStdString(tree));
}

TEST_F(RunResults, PreviewChangesNothingAndItsRunChangesTheTreeAsStartDoes) {
  const auto makeTree = [this](const std::string& name) {
    const std::string root = Path(name);
    QDir().mkpath(QString::fromStdString(root + "/sub"));
    WriteBytes(root + "/utf8.txt", "一行目\n前検索後\n三行目\n");
    WriteBytes(root + "/sub/sjis.txt", "x" + kSjisSearch + "y\r\nz\r\n");
    WriteBytes(root + "/検索名.txt", "名前だけ\n");
    WriteBytes(root + "/other.txt", "そのまま\n");
    return root;
  };
  const std::string direct = makeTree("direct");
  const std::string previewed = makeTree("previewed");
  const auto original = TreeOf(previewed);
  SetTexts(QStringLiteral("検索"), QStringLiteral("置換"));

  // A second target: the preview ends with it selected, and the run must begin where the
  // preview began.
  const std::string absent = Path("absent");
  AddTarget(direct);
  AddTarget(absent);
  Click(m_dlg->m_btnStart);
  WaitForRun();
  Click(m_dlg->m_btnDeleteAll);

  AddTarget(previewed);
  AddTarget(absent);
  Click(m_dlg->m_btnPreview);
  WaitForRun();
  EXPECT_EQ(TreeOf(previewed), original);
  ASSERT_TRUE(Results().isVisible());
  EXPECT_EQ(Results().windowTitle(), QStringLiteral("プレビュー"));
  EXPECT_TRUE(Results().m_stSummary.text().startsWith(QStringLiteral("プレビュー"))) << Results().m_stSummary.text().toStdString();
  EXPECT_TRUE(Results().m_btnRun.isVisible());

  // The Shift_JIS file's changed line, decoded, old and new.
  const std::vector<Row> rows = Rows();
  int sjisRow = -1;
  bool renameShown = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].path.endsWith(QStringLiteral("sub/sjis.txt"))) sjisRow = static_cast<int>(i);
    if (rows[i].outcome == QStringLiteral("名前変更（予定）") && rows[i].detail == QStringLiteral("検索名.txt → 置換名.txt")) {
      renameShown = true;
    }
  }
  EXPECT_TRUE(renameShown);
  ASSERT_GE(sjisRow, 0);
  Results().SelectViewRow(sjisRow);
  const QString diff = Results().m_diff.toPlainText();
  EXPECT_TRUE(diff.contains(QStringLiteral("Shift_JIS"))) << diff.toStdString();
  EXPECT_TRUE(diff.contains(QStringLiteral("    1       - x検索y"))) << diff.toStdString();
  EXPECT_TRUE(diff.contains(QStringLiteral("          1 + x置換y"))) << diff.toStdString();
  EXPECT_TRUE(diff.contains(QStringLiteral("    2     2   z"))) << diff.toStdString();

  // Inputs changed since the preview: 実行 refuses and changes nothing.
  m_dlg->m_editReplace.setText(QStringLiteral("別物"));
  Click(Results().m_btnRun);
  WaitForRun();
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_TRUE(m_messages[0].startsWith(QStringLiteral("実行不可"))) << m_messages[0].toStdString();
  EXPECT_EQ(TreeOf(previewed), original);

  // The same inputs again: 実行 makes the tree what Start made of its twin.
  m_dlg->m_editReplace.setText(QStringLiteral("置換"));
  Click(Results().m_btnRun);
  WaitForRun();
  EXPECT_EQ(TreeOf(previewed), TreeOf(direct));
  EXPECT_NE(TreeOf(previewed), original);
  EXPECT_EQ(Results().windowTitle(), QStringLiteral("実行結果"));
  EXPECT_FALSE(Results().m_btnRun.isVisible());
}

TEST_F(RunResults, UndoAfterConfirmingGivesBackTheTreeByteForByte) {
  const std::string root = Path("tree");
  QDir().mkpath(QString::fromStdString(root + "/sub"));
  WriteBytes(root + "/utf8.txt", "一行目\n前検索後\n");
  WriteBytes(root + "/sub/sjis.txt", "x" + kSjisSearch + "y\r\n");
  WriteBytes(root + "/検索名.txt", "名前だけ\n");
  WriteBytes(root + "/other.txt", "そのまま\n");
  const auto original = TreeOf(root);
  SetTexts(QStringLiteral("検索"), QStringLiteral("置換"));
  AddTarget(root);

  // Nothing recorded yet: nothing to undo, and nothing is asked.
  Click(m_dlg->m_btnUndo);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_TRUE(m_messages[0].contains(QStringLiteral("元に戻せる実行がありません"))) << m_messages[0].toStdString();
  EXPECT_TRUE(m_questions.empty());

  Click(m_dlg->m_btnStart);
  WaitForRun();
  const auto changed = TreeOf(root);
  ASSERT_NE(changed, original);

  // Declined: the question names the targets and the number of files; nothing changes.
  m_bAnswerYes = false;
  Click(m_dlg->m_btnUndo);
  ASSERT_EQ(m_questions.size(), 1u);
  EXPECT_TRUE(m_questions[0].contains(QString::fromStdString(root))) << m_questions[0].toStdString();
  EXPECT_TRUE(m_questions[0].contains(QStringLiteral("ファイル 2 件"))) << m_questions[0].toStdString();
  EXPECT_TRUE(m_questions[0].contains(QStringLiteral("名前 1 件"))) << m_questions[0].toStdString();
  EXPECT_EQ(TreeOf(root), changed);

  // Confirmed: the tree is what it was, byte for byte, and the results view says what came back.
  m_bAnswerYes = true;
  Click(m_dlg->m_btnUndo);
  WaitForRun();
  EXPECT_EQ(TreeOf(root), original);
  ASSERT_TRUE(Results().isVisible());
  EXPECT_EQ(m_dlg->m_report.Tally().filesChanged, 2u);
  EXPECT_EQ(m_dlg->m_report.Tally().namesChanged, 1u);
  // Each entry says it was given back; nothing reads as a replacement.
  EXPECT_EQ(Results().windowTitle(), QStringLiteral("元に戻した結果"));
  const std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  std::map<QString, Row> byPath;
  for (const Row& row : rows) byPath[row.path] = row;
  EXPECT_EQ(byPath[QString::fromStdString(root + "/utf8.txt")].outcome, QStringLiteral("元に戻した"));
  EXPECT_EQ(byPath[QString::fromStdString(root + "/sub/sjis.txt")].outcome, QStringLiteral("元に戻した"));
  const Row& renamed = byPath[QString::fromStdString(root + "/置換名.txt")];
  EXPECT_EQ(renamed.outcome, QStringLiteral("名前を戻した"));
  EXPECT_EQ(renamed.detail, QStringLiteral("置換名.txt → 検索名.txt"));
  const QString summary = Results().m_stSummary.text();
  EXPECT_EQ(summary, QStringLiteral("元に戻しました: 元に戻したファイル 2、名前を戻したもの 1。")) << summary.toStdString();
  EXPECT_FALSE(summary.contains(QStringLiteral("置換"))) << summary.toStdString();
  // The bar is idle again, and a run after the undo words its entries as a run's.
  EXPECT_EQ(m_dlg->m_progress.GetRange32(nullptr), 0u);

  // The undone run is not offered again: nothing is asked and nothing changes.
  m_messages.clear();
  const std::size_t asked = m_questions.size();
  m_bAnswerYes = true;
  Click(m_dlg->m_btnUndo);
  EXPECT_EQ(m_questions.size(), asked);
  ASSERT_EQ(m_messages.size(), 1u);
  EXPECT_TRUE(m_messages[0].contains(QStringLiteral("元に戻せる実行がありません"))) << m_messages[0].toStdString();
  EXPECT_EQ(TreeOf(root), original);
}

// A tree of count files "<n>.txt", each holding the search text many times.
std::string MakeManyFiles(const std::string& root, int count) {
  QDir().mkpath(QString::fromStdString(root));
  std::string text;
  for (int i = 0; i < 200; ++i) text += "前検索後\n";
  for (int i = 0; i < count; ++i) WriteBytes(root + "/" + std::to_string(i) + ".txt", text);
  return text;
}

TEST_F(RunResults, StopFinishesTheFileInHandAndSaysWhereItStopped) {
  const std::string root = Path("many");
  const std::string before = MakeManyFiles(root, 2100);
  std::string after = before;
  for (std::size_t at = after.find("検索"); at != std::string::npos; at = after.find("検索", at)) after.replace(at, 6, "置換");

  AddTarget(root);
  SetTexts(QStringLiteral("検索"), QStringLiteral("置換"));
  Click(m_dlg->m_btnStart);
  EXPECT_EQ(m_dlg->m_btnStart.text(), QStringLiteral("中止(&S)"));
  EXPECT_TRUE(m_dlg->m_btnStart.isEnabled());
  // Stop once a few files are done.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (m_dlg->m_report.Tally().FilesLookedAt() < 5 && std::chrono::steady_clock::now() < limit) QTest::qWait(1);
  Click(m_dlg->m_btnStart);
  WaitForRun();

  std::size_t changed = 0;
  std::size_t files = 0;
  for (const auto& [name, bytes] : TreeOf(root)) {
    ++files;
    if (bytes == after) {
      ++changed;
    } else {
      EXPECT_EQ(bytes, before) << name << " is neither the old nor the new text";
    }
  }
  EXPECT_EQ(files, 2100u);  // no work file left behind
  EXPECT_GE(changed, 5u);
  EXPECT_LT(changed, 2100u);
  EXPECT_EQ(m_dlg->m_report.Tally().filesChanged, changed);

  const QString summary = Results().m_stSummary.text();
  const QString last = QString::fromStdString(m_dlg->m_report.LastPath());
  EXPECT_TRUE(last.startsWith(QString::fromStdString(root + "/"))) << last.toStdString();
  EXPECT_TRUE(summary.startsWith(QStringLiteral("中止しました（最後に処理したもの: ") + last + QStringLiteral("）。")))
      << summary.toStdString();
  EXPECT_EQ(ReadBytes(last.toStdString()), after);
  EXPECT_EQ(m_dlg->m_btnStart.text(), QStringLiteral("開始(&S)"));
  EXPECT_TRUE(m_dlg->m_btnStart.isEnabled());
  // Done of found: the count of the walk had all 2,100 files before the stop.
  EXPECT_EQ(m_dlg->m_stFilesDone.text(), QStringLiteral("%1 / 2100 ファイル").arg(changed));
}

// Pixels of the image that are not the colour.
int PixelsOtherThan(const QImage& image, QColor colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y).rgb() != colour.rgb();
  }
  return count;
}

// With no run going on the bar is an empty trough the eye can find, not a blank band: its
// edge stands out from the window, and nothing is filled. So it is again after a run.
TEST_F(RunResults, IdleBarIsAnEmptyFrameBeforeAndAfterARun) {
  const QColor window = m_dlg->palette().color(QPalette::Window);
  const QColor fill(0, 64, 0);
  for (const char* when : {"before", "after"}) {
    SCOPED_TRACE(when);
    QTest::qWait(30);
    const QImage bar = m_dlg->m_progress.grab().toImage();
    const int edge = 2 * (bar.width() + bar.height());
    EXPECT_GE(PixelsOtherThan(bar, window), edge - 4);
    EXPECT_EQ(bar.width() * bar.height() - PixelsOtherThan(bar, fill), 0);
    if (std::string(when) == "before") {
      WriteBytes(Path("a.txt"), "検索\n");
      AddTarget(Path("a.txt"));
      SetTexts(QStringLiteral("検索"), QStringLiteral("置換"));
      Click(m_dlg->m_btnStart);
      WaitForRun();
      ASSERT_EQ(ReadBytes(Path("a.txt")), "置換\n");
    }
  }
}

// The undo runs beside the window: the window repaints, the bar counts the entries given back,
// and 中止 stops between two files, each of which is then either given back or untouched. The
// next undo gives back the rest.
TEST_F(RunResults, UndoShowsItsProgressAndStopsBetweenFiles) {
  const std::string root = Path("many");
  const std::string before = MakeManyFiles(root, 2100);
  const auto original = TreeOf(root);
  AddTarget(root);
  SetTexts(QStringLiteral("検索"), QStringLiteral("置換"));
  Click(m_dlg->m_btnStart);
  WaitForRun();
  const auto replaced = TreeOf(root);
  const std::string after = replaced.begin()->second;
  ASSERT_NE(after, before);

  m_bAnswerYes = true;
  Click(m_dlg->m_btnUndo);
  // The click came back while the undo goes on: the window is free, and Start is 中止.
  EXPECT_TRUE(m_dlg->IsRunning());
  EXPECT_EQ(m_dlg->m_btnStart.text(), QStringLiteral("中止(&S)"));
  EXPECT_TRUE(m_dlg->m_btnStart.isEnabled());
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The undo's thread moves the bar just after it reports a file: both are waited for.
  while ((m_dlg->m_report.Tally().filesChanged < 5 || m_dlg->m_progress.GetPos() < 5) &&
         std::chrono::steady_clock::now() < limit) {
    QTest::qWait(1);
  }
  Click(m_dlg->m_btnStart);
  // The bar counts the journal's entries: one for each file.
  std::uint32_t lower = 1;
  EXPECT_EQ(m_dlg->m_progress.GetRange32(&lower), 2100u);
  EXPECT_EQ(lower, 0u);
  EXPECT_GE(m_dlg->m_progress.GetPos(), 5u);
  WaitForRun();

  std::size_t restored = 0;
  for (const auto& [name, bytes] : TreeOf(root)) {
    if (bytes == before) {
      ++restored;
    } else {
      EXPECT_EQ(bytes, after) << name << " is neither given back nor as the run left it";
    }
  }
  EXPECT_EQ(TreeOf(root).size(), 2100u);  // no work file left behind
  EXPECT_GE(restored, 5u);
  EXPECT_LT(restored, 2100u);
  EXPECT_EQ(m_dlg->m_report.Tally().filesChanged, restored);
  const QString summary = Results().m_stSummary.text();
  EXPECT_TRUE(summary.startsWith(QStringLiteral("中止しました（最後に処理したもの: "))) << summary.toStdString();
  EXPECT_TRUE(summary.contains(QStringLiteral("もう一度「元に戻す」で戻せます"))) << summary.toStdString();
  EXPECT_EQ(m_dlg->m_btnStart.text(), QStringLiteral("開始(&S)"));

  // Undo again: the rest comes back, and the whole tree is as it was.
  Click(m_dlg->m_btnUndo);
  WaitForRun();
  EXPECT_EQ(TreeOf(root), original);
  EXPECT_EQ(m_dlg->m_report.Tally().filesChanged, 2100u - restored);
  EXPECT_EQ(m_dlg->m_report.Tally().filesUnchanged, restored);
}

TEST_F(RunResults, ClosingDuringARunAsksAndStopsOnlyWhenTheUserAgrees) {
  const std::string root = Path("many");
  const std::string before = MakeManyFiles(root, 2000);
  AddTarget(root);
  SetTexts(QStringLiteral("検索"), QStringLiteral("置換"));
  Click(m_dlg->m_btnStart);

  m_bAnswerYes = false;
  m_dlg->close();
  QTest::keyClick(m_dlg.get(), Qt::Key_Escape);
  EXPECT_EQ(m_questions.size(), 2u);
  EXPECT_TRUE(m_dlg->IsRunning());
  EXPECT_TRUE(m_dlg->isVisible());

  m_bAnswerYes = true;
  m_dlg->close();
  WaitForRun();
  EXPECT_FALSE(m_dlg->isVisible());
  std::size_t untouched = 0;
  for (const auto& [name, bytes] : TreeOf(root)) untouched += bytes == before ? 1 : 0;
  EXPECT_GT(untouched, 0u);  // stopped, not run to the end
}

TEST_F(RunResults, ExcludesAndTheVersionControlRuleComeFromTheOptionsDialog) {
  const std::string root = Path("proj");
  QDir().mkpath(QString::fromStdString(root + "/.git"));
  QDir().mkpath(QString::fromStdString(root + "/build"));
  const struct {
    const char* excludes;
    const char* includes;
    bool vcs;
    std::map<std::string, bool> changes;  // file -> whether the run changes it
  } cases[] = {
      {"", "", false, {{"a.txt", true}, {"b.log", true}, {".git/c.txt", false}, {"build/d.txt", true}}},
      {"*.log\nbuild/", "", false, {{"a.txt", true}, {"b.log", false}, {".git/c.txt", false}, {"build/d.txt", false}}},
      {"", "*.log", true, {{"a.txt", false}, {"b.log", true}, {".git/c.txt", false}, {"build/d.txt", false}}},
      {"build", "", true, {{"a.txt", true}, {"b.log", true}, {".git/c.txt", true}, {"build/d.txt", false}}},
  };
  AddTarget(root);
  SetTexts(QStringLiteral("検索"), QStringLiteral("置換"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.excludes) + " | " + c.includes);
    for (const auto& [name, change] : c.changes) WriteBytes(root + "/" + name, "検索\n");
    WhenModal([&c](QWidget* modal) {
      auto* options = qobject_cast<CRunOptionsDlg*>(modal);
      ASSERT_NE(options, nullptr);
      options->m_editExcludes.setPlainText(QString::fromUtf8(c.excludes));
      options->m_editIncludes.setPlainText(QString::fromUtf8(c.includes));
      options->m_chkVcs.setChecked(c.vcs);
      QTest::mouseClick(&options->m_btnOk, Qt::LeftButton);
    });
    Click(m_dlg->m_btnOptions);
    Click(m_dlg->m_btnStart);
    WaitForRun();
    for (const auto& [name, change] : c.changes) {
      EXPECT_EQ(ReadBytes(root + "/" + name), change ? "置換\n" : "検索\n") << name;
    }
  }
}

TEST_F(RunResults, OptionsDialogKeepsAMalformedGlobFromTheRun) {
  WhenModal([](QWidget* modal) {
    auto* options = qobject_cast<CRunOptionsDlg*>(modal);
    ASSERT_NE(options, nullptr);
    options->m_editExcludes.setPlainText(QStringLiteral("*.log\n[abc"));
    QTest::mouseClick(&options->m_btnOk, Qt::LeftButton);
    EXPECT_TRUE(options->isVisible());
    EXPECT_TRUE(options->m_stProblem.text().contains(QStringLiteral("[abc"))) << options->m_stProblem.text().toStdString();
    QTest::mouseClick(&options->m_btnCancel, Qt::LeftButton);
  });
  Click(m_dlg->m_btnOptions);
  EXPECT_TRUE(m_dlg->m_excludes.empty());
}

// The window idle, and the results of a preview and of a run, as a user sees them.
TEST_F(RunResults, OnScreenIdlePreviewAndResults) {
  const QString dir = qEnvironmentVariableIsSet("TARNEL_SCREENSHOTS") ? qEnvironmentVariable("TARNEL_SCREENSHOTS")
                                                                      : QStringLiteral(TARNEL_SCREENSHOT_DIR);
  QDir().mkpath(dir);
  const std::string root = Path("書類");
  QDir().mkpath(QString::fromStdString(root + "/営業部/2024年度"));
  WriteBytes(root + "/営業部/2024年度/見積書_検索.txt", "件名: 検索システム\n担当: 山田\n");
  // 会議の検索\r\n次回\r\n in Shift_JIS.
  WriteBytes(root + "/営業部/議事録.txt", "\x89\xEF\x8B\x63\x82\xCC" + kSjisSearch + "\r\n\x8E\x9F\x89\xF1\r\n");
  WriteBytes(root + "/図.png", std::string("\x89PNG\0\0検索", 12));
  AddTarget(root);
  AddTarget(Path("ありません"));
  SetTexts(QStringLiteral("検索"), QStringLiteral("置換"));
  ExpectCleanFace(*m_dlg, "idle");
  EXPECT_TRUE(m_dlg->grab().save(ScreenshotPath(dir, QStringLiteral("main_window_idle"), *m_dlg)));

  WhenModal([&dir, this](QWidget* modal) {
    auto* options = qobject_cast<CRunOptionsDlg*>(modal);
    ASSERT_NE(options, nullptr);
    options->m_editExcludes.setPlainText(QStringLiteral("*.log\nbuild/"));
    QTest::qWait(20);
    ExpectCleanFace(*options, "the options");
    EXPECT_TRUE(options->grab().save(ScreenshotPath(dir, QStringLiteral("run_options"), *m_dlg)));
    QTest::mouseClick(&options->m_btnCancel, Qt::LeftButton);
  });
  Click(m_dlg->m_btnOptions);

  Click(m_dlg->m_btnPreview);
  WaitForRun();
  ExpectCleanFace(*m_dlg, "after the preview");
  for (std::size_t i = 0; i < Rows().size(); ++i) {
    if (Rows()[i].path.endsWith(QStringLiteral("議事録.txt"))) Results().SelectViewRow(static_cast<int>(i));
  }
  Results().m_view.resizeColumnToContents(0);
  QTest::qWait(20);
  EXPECT_TRUE(Results().grab().save(ScreenshotPath(dir, QStringLiteral("results_preview"), *m_dlg)));
  EXPECT_TRUE(m_dlg->grab().save(ScreenshotPath(dir, QStringLiteral("main_window_after_preview"), *m_dlg)));

  Click(Results().m_btnRun);
  WaitForRun();
  Results().m_view.resizeColumnToContents(0);
  QTest::qWait(20);
  ExpectCleanFace(Results(), "the results of the run");
  EXPECT_TRUE(Results().grab().save(ScreenshotPath(dir, QStringLiteral("results_run"), *m_dlg)));
  EXPECT_TRUE(m_dlg->grab().save(ScreenshotPath(dir, QStringLiteral("main_window_after_run"), *m_dlg)));

  m_bAnswerYes = true;
  Click(m_dlg->m_btnUndo);
  WaitForRun();
  Results().m_view.resizeColumnToContents(0);
  QTest::qWait(20);
  ExpectCleanFace(Results(), "the results of the undo");
  ExpectCleanFace(*m_dlg, "after the undo");
  EXPECT_TRUE(Results().grab().save(ScreenshotPath(dir, QStringLiteral("results_undo"), *m_dlg)));
  EXPECT_TRUE(m_dlg->grab().save(ScreenshotPath(dir, QStringLiteral("main_window_after_undo"), *m_dlg)));
}

}  // namespace
}  // namespace tarnel

#include "run_results_test.moc"
