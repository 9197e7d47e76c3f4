#include "ui/tarnel_dlg.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QThread>
#include <QTimerEvent>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>

#include "ui/about_dlg.h"
#include "engine/run.h"
#include "engine/run_request.h"
#include "engine/run_start.h"
#include "engine/run_undo.h"
#include "fileutil/path_utils.h"
#include "ui/qt_text.h"
#include "ui/shell_dialogs.h"
#include "lists/list_file.h"
#include "platform/file_system.h"
#include "platform/run_journal.h"
#include "text/code_tables.h"
#include "ui/dialog_units.h"
#include "ui/message_box.h"
#include "ui/program_icon.h"
#include "ui/question_box.h"
#include "ui/recovery_message.h"
#include "ui/results_dlg.h"
#include "ui/run_options_dlg.h"

namespace tarnel {
namespace {

const QString kStartCaption = QStringLiteral("開始不可");

std::string Utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The window's controls in template order. The texts carry their access keys ("(&S)"): the
// check boxes stand a little further left, and the four buttons above the target edit and
// "対象追加" are a little wider, than in the template, so that no text is cut.
constexpr ControlSpec kControls[] = {
    {2, ControlKind::Button, "閉じる(&C)", 284, 4, 40, 20, kMoveRight},
    {3, ControlKind::Button, "開始(&S)", 244, 4, 36, 20, kMoveRight},
    {1030, ControlKind::CentredStatic, "検索文字", 4, 4, 36, 12, kStay},
    {1031, ControlKind::CentredStatic, "置換文字", 4, 20, 36, 12, kStay},
    {0, ControlKind::Static, "対象数", 8, 96, 25, 12, kStay},
    {0, ControlKind::CentredStatic, "対象", 4, 108, 24, 12, kStay},
    {0, ControlKind::Static, "正規表現は、検索文字にのみ使用できます。", 44, 36, 156, 8, kStay},
    {0, ControlKind::Static, "?\u3000\u3000 任意の１文字", 44, 48, 104, 8, kStay},
    {0, ControlKind::Static, "[ABC]\u3000AまたはBまたはC", 40, 56, 108, 8, kStay},
    {0, ControlKind::Static, "[0-9]\u30000\uFF5E9のいずれか１文字", 40, 64, 112, 8, kStay},
    {0, ControlKind::Static, "\\\u3000   正規表現コードの打消し", 44, 72, 112, 8, kStay},
    {0, ControlKind::Static, "*\u3000   任意の文字列", 44, 80, 96, 8, kStay},
    {1014, ControlKind::CountStatic, "", 36, 96, 19, 11, kStay},
    {1000, ControlKind::Edit, "", 40, 4, 200, 12, kStretchRight},
    {1001, ControlKind::Edit, "", 40, 20, 200, 12, kStretchRight},
    {1002, ControlKind::Edit, "", 36, 108, 236, 12, kStretchRight},
    {1007, ControlKind::Other, "", 4, 124, 320, 96, kStretchBoth},
    {1011, ControlKind::Other, "Progress1", 4, 224, 320, 12, kBottomStretchRight},
    {1009, ControlKind::CheckBox, "正規表現(&R)", 236, 32, 88, 10, kMoveRight},
    {1005, ControlKind::CheckBox, "ファイル名(&N)", 236, 43, 88, 10, kMoveRight},
    {1003, ControlKind::CheckBox, "サブディレクトリ(&B)", 236, 54, 88, 10, kMoveRight},
    {1004, ControlKind::CheckBox, "ファイル内容(&T)", 236, 65, 88, 10, kMoveRight},
    {1015, ControlKind::CheckBox, "検索・置換リスト(&L)", 236, 76, 88, 12, kMoveRight},
    {1008, ControlKind::Button, "対象追加(&A)", 276, 108, 48, 12, kMoveRight},
    {1029, ControlKind::Button, "...", 224, 20, 16, 12, kMoveRight},
    {1010, ControlKind::Button, "ファイル(&F)", 276, 92, 48, 12, kMoveRight},
    {1006, ControlKind::Button, "フォルダ(&O)", 224, 92, 48, 12, kMoveRight},
    {1012, ControlKind::Button, "対象削除(&D)", 172, 92, 48, 12, kMoveRight},
    {1013, ControlKind::Button, "全て削除(&E)", 120, 92, 48, 12, kMoveRight},
    {1032, ControlKind::Edit, "", 4, 20, 220, 12, kStretchRight},
    {1033, ControlKind::CentredStatic, "置換リスト名", 4, 4, 52, 12, kStay},
    // Below the described controls: the preview, the run's further options, and the files
    // done of the files found.
    {1040, ControlKind::Button, "プレビュー(&P)", 4, 240, 56, 12, kBottomLeft},
    {1041, ControlKind::Button, "除外など(&X)...", 64, 240, 60, 12, kBottomLeft},
    {1043, ControlKind::Button, "元に戻す(&U)", 128, 240, 52, 12, kBottomLeft},
    {1042, ControlKind::Static, "", 184, 240, 140, 12, kBottomStretchRight},
};

// The window may be this much narrower and lower (dialog units) than the template: the
// edits and the target list give up the room, down to a list of about three entries.
constexpr int kShrinkWidth = 36;
constexpr int kShrinkHeight = 64;

// The order the Tab key visits the controls: the texts, the options, the targets from the
// picker buttons (left to right) to the list, the row below the bar, then Start and Close.
constexpr int kTabOrder[] = {1000, 1001, 1032, 1029, 1009, 1005, 1003, 1004, 1015, 1013,
                             1012, 1006, 1010, 1002, 1008, 1007, 1040, 1041, 1043, 3, 2};

// The controls a run keeps disabled.
// Start is not among them: during a run it stops the run.
constexpr int kRunDisabled[] = {1008, 1006, 1010, 1013, 1012, 2,    1009, 1004, 1005,
                                1003, 1015, 1000, 1002, 1001, 1032, 1040, 1041, 1043, 1029};

const QString kStartText = QStringLiteral("開始(&S)");
// Start during a run: the run stops after the file in hand.
const QString kStopText = QStringLiteral("中止(&S)");

// Check states as the fields hold them: 0 clear, 1 ticked, 2 indeterminate (Qt counts the
// last two the other way round).
int CheckState(const QCheckBox& box) {
  switch (box.checkState()) {
    case Qt::Checked:
      return 1;
    case Qt::PartiallyChecked:
      return 2;
    default:
      return 0;
  }
}

void SetCheckState(QCheckBox& box, int state) {
  box.setCheckState(state == 0 ? Qt::Unchecked : state == 2 ? Qt::PartiallyChecked : Qt::Checked);
}

std::uint32_t ClampToBar(std::int64_t value) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

// A file URL's path as the bytes it names: percent-escapes decoded byte by byte, so a name
// that is not valid UTF-8 keeps its bytes.
bool LocalPathBytes(const QUrl& url, std::string& out) {
  if (!url.isLocalFile()) return false;
  const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  if (bytes.isEmpty()) return false;
  out.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return true;
}

}  // namespace

CTarnelDlg::CTarnelDlg(std::string initialTargets, std::string initialFolder, QWidget* parent)
    : CDialogBase(parent),
      m_catalogDlg(this),
      m_strInitialTargets(std::move(initialTargets)),
      m_strInitialFolder(std::move(initialFolder)) {
  m_strListFolder = GetDefaultListFolder();
  m_strRunsFolder = CRunJournal::DefaultFolder();
  m_hIcon = ProgramIcon();
  CreateControls();
  OnInitDialog();
}

CTarnelDlg::~CTarnelDlg() {
  // The worker calls into this window until it has ended: it is told to stop after the file
  // in hand, and waited for.
  m_bClosing = true;
  StopRun();
  while (m_pRun && !m_pRun->WaitFor(std::chrono::milliseconds(10))) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  while (m_pUndo && !m_pUndo->WaitFor(std::chrono::milliseconds(10))) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  m_pRun.reset();
  m_pUndo.reset();
  m_pJournal.reset();
  m_counter.Stop();
  for (const auto& [id, qtId] : m_timers) killTimer(qtId);
}

void CTarnelDlg::CreateControls() {
  setWindowTitle(QStringLiteral("Tarnel"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::WindowMinimizeButtonHint);
  setFont(FixedPitchDialogFont(10));
  SetTemplate(327, 257, kShrinkWidth, kShrinkHeight);

  const std::map<int, QWidget*> members = {
      {1031, &m_stReplaceLabel}, {1033, &m_stListNameLabel}, {1030, &m_stSearchLabel}, {1032, &m_editListName},
      {1015, &m_chkUseList},     {1029, &m_btnPickList},     {1014, &m_stCount},       {1011, &m_progress},
      {2, &m_btnClose},          {1002, &m_editTarget},      {1009, &m_chkRegex},      {1012, &m_btnDeleteTarget},
      {1013, &m_btnDeleteAll},   {1010, &m_btnFile},         {1006, &m_btnFolder},     {1008, &m_btnAddTarget},
      {1007, &m_listTargets},    {1004, &m_chkContents},     {1005, &m_chkNames},      {1003, &m_chkSubfolders},
      {1000, &m_editSearch},     {1001, &m_editReplace},     {3, &m_btnStart},
      {1040, &m_btnPreview},     {1041, &m_btnOptions},      {1042, &m_stFilesDone},
      {1043, &m_btnUndo},
  };
  std::size_t nextStatic = 0;
  for (const ControlSpec& spec : kControls) {
    AddControl(spec.id != 0 ? *members.at(spec.id) : m_stStatics.at(nextStatic++), spec);
  }
  m_progress.SetWindowText(QStringLiteral("Progress1"));
  m_progress.SetId(1011);
  // An empty range: the idle bar shows no fill (position 0 of 0..100 would fill its first
  // hundredth).
  m_progress.SetRange32(0, 0);
  m_stFilesDone.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_listTargets.setSelectionMode(QAbstractItemView::SingleSelection);
  m_listTargets.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  SetTabOrder(kTabOrder);
  FinishLayout();

  // Delete in the target list removes the selected target (see eventFilter).
  m_listTargets.installEventFilter(this);
  // Enter in the target edit adds the target; elsewhere it does nothing.
  connect(&m_editTarget, &QLineEdit::returnPressed, this, [this] {
    if (m_btnAddTarget.isEnabled()) OnAddTarget();
  });

  connect(&m_btnClose, &QPushButton::clicked, this, &CTarnelDlg::reject);
  connect(&m_btnStart, &QPushButton::clicked, this, &CTarnelDlg::OnStart);
  connect(&m_btnPreview, &QPushButton::clicked, this, &CTarnelDlg::OnPreview);
  connect(&m_btnOptions, &QPushButton::clicked, this, &CTarnelDlg::OnRunOptions);
  connect(&m_btnUndo, &QPushButton::clicked, this, &CTarnelDlg::OnUndo);
  connect(&m_btnFolder, &QPushButton::clicked, this, &CTarnelDlg::OnPickFolder);
  connect(&m_btnFile, &QPushButton::clicked, this, &CTarnelDlg::OnPickFile);
  connect(&m_btnAddTarget, &QPushButton::clicked, this, &CTarnelDlg::OnAddTarget);
  connect(&m_btnDeleteAll, &QPushButton::clicked, this, &CTarnelDlg::OnDeleteAll);
  connect(&m_btnDeleteTarget, &QPushButton::clicked, this, &CTarnelDlg::OnDeleteTarget);
  connect(&m_chkUseList, &QCheckBox::clicked, this, &CTarnelDlg::OnUseList);
  connect(&m_btnPickList, &QPushButton::clicked, this, &CTarnelDlg::OnPickList);
}

void CTarnelDlg::UpdateData(bool bSaveAndValidate) {
  if (bSaveAndValidate) {
    m_bContents = CheckState(m_chkContents);
    m_strReplace = Utf8(m_editReplace.text());
    m_strSearch = Utf8(m_editSearch.text());
    m_bSubfolders = CheckState(m_chkSubfolders);
    m_bNames = CheckState(m_chkNames);
    m_bRegex = CheckState(m_chkRegex);
    m_strTarget = m_targetField.BytesFor(Utf8(m_editTarget.text()));
    m_strCount = Utf8(m_stCount.text());
    m_bUseList = CheckState(m_chkUseList);
    m_strListName = Utf8(m_editListName.text());
  } else {
    SetCheckState(m_chkContents, m_bContents);
    m_editReplace.setText(Qs(m_strReplace));
    m_editSearch.setText(Qs(m_strSearch));
    SetCheckState(m_chkSubfolders, m_bSubfolders);
    SetCheckState(m_chkNames, m_bNames);
    SetCheckState(m_chkRegex, m_bRegex);
    m_targetField.SetBytes(m_strTarget);
    m_editTarget.setText(Qs(m_targetField.Display()));
    m_stCount.setText(Qs(m_strCount));
    SetCheckState(m_chkUseList, m_bUseList);
    m_editListName.setText(Qs(m_strListName));
  }
  UpdateListModeControls();
}

void CTarnelDlg::UpdateListModeControls() {
  const bool listMode = m_bUseList != 0;
  for (QWidget* w : {static_cast<QWidget*>(&m_stSearchLabel), static_cast<QWidget*>(&m_editSearch),
                     static_cast<QWidget*>(&m_stReplaceLabel), static_cast<QWidget*>(&m_editReplace)}) {
    w->setVisible(!listMode);
  }
  for (QWidget* w : {static_cast<QWidget*>(&m_stListNameLabel), static_cast<QWidget*>(&m_editListName),
                     static_cast<QWidget*>(&m_btnPickList)}) {
    w->setVisible(listMode);
  }
}

void CTarnelDlg::OnInitDialog() {
  UpdateData(false);
  setWindowIcon(m_hIcon);
  AddTargets(m_strInitialTargets);
  setAcceptDrops(true);
  // What a killed run left written half way is put back before anything else, and said.
  ShowRecoveryOutcomes(this, RecoverUnfinishedWrites());
}

void CTarnelDlg::OnSysCommand(int id) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about(this);
    about.DoModal();
  }
}

void CTarnelDlg::contextMenuEvent(QContextMenuEvent* event) {
  // The window manager's menu cannot take an item of ours; the window's own menu does.
  QMenu menu(this);
  QAction* about = menu.addAction(QStringLiteral("Tarnel のﾊﾞｰｼﾞｮﾝ情報(&A)..."));
  about->setShortcut(QKeySequence(Qt::Key_F1));
  connect(about, &QAction::triggered, this, [this] { OnSysCommand(IDM_ABOUTBOX); });
  menu.exec(event->globalPos());
}

void CTarnelDlg::OnPickFolder() {
  std::string chosen;
  if (BrowseForFolder(this, m_strInitialFolder, chosen) != PICK_OK) return;
  m_strTarget = chosen;
  m_targetField.SetBytes(chosen);
  m_editTarget.setText(Qs(m_targetField.Display()));
}

void CTarnelDlg::OnPickFile() {
  std::string chosen;
  if (BrowseForFile(this, m_strInitialFolder, chosen,
                    "ファイルを選択して下さい。") != PICK_OK) {
    return;
  }
  m_strTarget = chosen;
  m_targetField.SetBytes(chosen);
  m_editTarget.setText(Qs(m_targetField.Display()));
}

void CTarnelDlg::OnAddTarget() {
  UpdateData(true);
  std::string list = m_strTarget;
  list.append(2, '\0');
  AddTargets(list);
}

void CTarnelDlg::AddTargets(const std::string& targets) {
  std::size_t pos = 0;
  while (pos < targets.size() && targets[pos] != '\0') {
    std::size_t end = targets.find('\0', pos);
    if (end == std::string::npos) end = targets.size();
    const std::string typed = targets.substr(pos, end - pos);
    // The stored spelling of an existing entry. A path that does not exist stays as typed:
    // spelled out, its missing last element would be dropped and the run would take the
    // whole folder above it instead.
    const std::string actual =
        GetEntryKind(typed, false) == EntryKind::Missing ? typed : GetActualPathName(typed);
    auto* item = new QListWidgetItem(Qs(PathToDisplay(actual)));
    item->setData(Qt::UserRole, QByteArray(actual.data(), static_cast<qsizetype>(actual.size())));
    m_listTargets.addItem(item);
    pos = end + 1;
  }
  m_strCount = std::to_string(m_listTargets.count());
  m_stCount.setText(Qs(m_strCount));
}

void CTarnelDlg::AddDroppedFiles(const QMimeData* drop) {
  if (drop == nullptr || !drop->hasUrls()) return;
  std::string list;
  for (const QUrl& url : drop->urls()) {
    std::string path;
    if (!LocalPathBytes(url, path)) continue;
    list += path;
    list += '\0';
  }
  list += '\0';
  AddTargets(list);
}

void CTarnelDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CTarnelDlg::dropEvent(QDropEvent* event) {
  AddDroppedFiles(event->mimeData());
  event->acceptProposedAction();
}

std::string CTarnelDlg::TargetBytes(int index) const {
  const QListWidgetItem* item = m_listTargets.item(index);
  if (item == nullptr) return std::string();
  const QByteArray bytes = item->data(Qt::UserRole).toByteArray();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void CTarnelDlg::OnDeleteTarget() {
  UpdateData(true);
  const int row = m_listTargets.currentRow();
  if (row < 0 || row >= m_listTargets.count() || !m_listTargets.item(row)->isSelected()) return;
  delete m_listTargets.takeItem(row);
}

void CTarnelDlg::OnDeleteAll() { m_listTargets.clear(); }

void CTarnelDlg::OnUseList() {
  UpdateData(true);
  UpdateListModeControls();
}

void CTarnelDlg::OnPickList() {
  UpdateData(true);
  if (m_catalogDlg.ChooseList(m_strListFolder, m_strListName)) UpdateData(false);
}

void CTarnelDlg::OnOK() {}

void CTarnelDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      OnOK();
      return;
    case Qt::Key_F1:
      OnSysCommand(IDM_ABOUTBOX);
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

bool CTarnelDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &m_listTargets && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Delete)) {
    // As 対象削除, and not while a run keeps that button disabled: the worker walks the
    // list by index.
    if (m_btnDeleteTarget.isEnabled()) OnDeleteTarget();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CTarnelDlg::reject() {
  // No run may lose its window: Close, Escape and the window manager all end up here. The
  // user may stop the run; the window closes once it is over.
  if (IsRunning()) {
    if (AskToStop() && !IsRunning()) CDialogBase::reject();
    return;
  }
  CDialogBase::reject();
}

void CTarnelDlg::closeEvent(QCloseEvent* event) {
  if (IsRunning()) {
    event->ignore();
    if (AskToStop() && !IsRunning()) CDialogBase::reject();
    return;
  }
  CDialogBase::closeEvent(event);
}

bool CTarnelDlg::AskToStop() {
  if (m_bCloseAfterRun) return true;  // asked already: the run is stopping
  const QString doing = m_pUndo ? QStringLiteral("元に戻している途中です。") : QStringLiteral("置換の実行中です。");
  const bool stop = AskQuestion(this,
                                doing + QStringLiteral("処理中のファイルを終えたところで中止して、"
                                                       "ウィンドウを閉じますか？"),
                                QStringLiteral("実行中"), QStringLiteral("中止して閉じる(&Y)"),
                                QStringLiteral("続ける(&N)"));
  if (!stop) return false;
  m_bCloseAfterRun = true;
  StopRun();
  return true;
}

// ---- Start and the refresh timer ----

void CTarnelDlg::RefuseStart(const QString& message) { ShowMessage(this, message, kStartCaption); }

RunOptions CTarnelDlg::OptionsFromFields() const {
  RunOptions options;
  options.bContents = m_bContents != 0;
  options.bNames = m_bNames != 0;
  options.bSubfolders = m_bSubfolders != 0;
  options.bRegex = m_bRegex != 0;
  options.excludes = m_excludes;
  options.includes = m_includes;
  options.bEnterVcs = m_bEnterVcs;
  return options;
}

std::size_t CTarnelDlg::StartRow() const {
  const int row = m_listTargets.currentRow();
  if (row >= 0 && row < m_listTargets.count() && m_listTargets.item(row)->isSelected()) {
    return static_cast<std::size_t>(row);
  }
  return 0;
}

void CTarnelDlg::OnStart() {
  if (IsRunning()) return StopRun();
  StartRun(false);
}

void CTarnelDlg::OnPreview() {
  if (IsRunning()) return;
  StartRun(true);
}

void CTarnelDlg::OnRunPreviewed() {
  if (IsRunning()) return;
  if (InputsKey() != m_strPreviewKey) {
    ShowMessage(this,
                QStringLiteral("プレビューの後で検索文字、対象またはオプションが変わりました。"
                               "もう一度プレビューしてください。"),
                QStringLiteral("実行不可"));
    return;
  }
  if (m_pResults != nullptr) m_pResults->hide();
  // The run begins at the selected target, as the preview did (which moved the selection).
  if (m_nPreviewStart < 0) {
    m_listTargets.setCurrentRow(-1);
    m_listTargets.clearSelection();
  } else {
    m_listTargets.setCurrentRow(m_nPreviewStart);
  }
  StartRun(false);
}

void CTarnelDlg::OnRunOptions() {
  CRunOptionsDlg options(this);
  options.SetValues(m_excludes, m_includes, m_bEnterVcs);
  if (options.DoModal() != IDOK) return;
  m_excludes = options.Excludes();
  m_includes = options.Includes();
  m_bEnterVcs = options.EnterVcs();
}

namespace {

// A recorded run as the undo question names it: when it began, its targets and what it changed.
QString DescribeRecordedRun(const RunSummary& run) {
  const std::time_t seconds = static_cast<std::time_t>(run.seconds);
  std::tm local{};
  localtime_r(&seconds, &local);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  QString targets;
  for (const std::string& target : run.description.targets) {
    targets += QStringLiteral("\n  ") + Qs(PathToDisplay(target));
  }
  return QStringLiteral("%1 に始めた実行（%2）を元に戻しますか？\n\n対象:%3\n\n"
                        "ファイル %4 件の内容と、名前 %5 件を元に戻します。")
      .arg(QString::fromLatin1(when), Qs(run.id), targets)
      .arg(run.files)
      .arg(run.renames);
}

}  // namespace

void CTarnelDlg::OnUndo() {
  if (IsRunning()) return;
  const QString caption = QStringLiteral("元に戻す");
  const std::vector<RunSummary> runs = m_strRunsFolder.empty() ? std::vector<RunSummary>() : ListRuns(m_strRunsFolder);
  const UndoChoice choice = ChooseRunToUndo(runs);
  if (choice.status == UndoChoiceStatus::Live) {
    ShowMessage(this, QStringLiteral("最後の実行は、まだ続いています。"), caption);
    return;
  }
  const auto run = std::find_if(runs.begin(), runs.end(), [&](const RunSummary& r) { return r.id == choice.id; });
  if (choice.status != UndoChoiceStatus::Ready || run == runs.end()) {
    ShowMessage(this, QStringLiteral("元に戻せる実行がありません。"), caption);
    return;
  }
  if (!AskQuestion(this, DescribeRecordedRun(*run), caption, QStringLiteral("元に戻す(&Y)"),
                   QStringLiteral("やめる(&N)"))) {
    return;
  }
  // The undo is a run of its own, on a thread of its own so that the window repaints and
  // shows its progress: its entries fill the report and the results view shows them once
  // its end has come through OnRunEnded. 中止 stops it between two entries.
  m_pRun.reset();
  m_pUndo.reset();
  m_report.Clear();
  m_report.SetDryRun(false);
  m_previews.Clear();
  m_bPreviewRun = false;
  m_bStopAsked = false;
  m_bCloseAfterRun = false;
  if (m_pResults != nullptr) m_pResults->SetRunAllowed(false);
  m_strUndoing = choice.id;
  m_pUndo = std::make_unique<CUndoJob>(m_strRunsFolder, choice.id, m_report, *this);
  m_bRunActive = true;
  ShowFilesDone();
  EnableControls(false);
  SetTimer(REFRESH_TIMER_ID, REFRESH_TIMER_MS);
  if (!m_pUndo->Start()) {
    KillTimer(REFRESH_TIMER_ID);
    m_bRunActive = false;
    EnableControls(true);
    ShowUndoFailure();
  }
}

void CTarnelDlg::ShowUndoFailure() {
  const int error = m_pUndo ? m_pUndo->Error() : 0;
  ShowMessage(this,
              QStringLiteral("実行 %1 を元に戻せませんでした（%2）。")
                  .arg(Qs(m_strUndoing), QString::fromLocal8Bit(std::strerror(error))),
              QStringLiteral("元に戻す"));
}

void CTarnelDlg::StopRun() {
  if (!IsRunning()) return;
  if (m_pUndo) {
    m_pUndo->Stop();
  } else if (m_pRun) {
    m_pRun->Stop();
  } else {
    return;
  }
  m_bStopAsked = true;
  m_btnStart.setEnabled(false);  // stopping: the file in hand is being finished
}

std::string CTarnelDlg::InputsKey() {
  UpdateData(true);
  std::string key;
  auto field = [&key](const std::string& value) {
    key += std::to_string(value.size());
    key += ':';
    key += value;
  };
  for (int flag : {m_bContents, m_bNames, m_bSubfolders, m_bRegex, m_bUseList, m_bEnterVcs ? 1 : 0}) {
    field(std::to_string(flag));
  }
  if (m_bUseList) {
    field(m_strListName);
    // The list's pairs are read again at the start: the file must be the one previewed.
    const std::string path = GetListFilePath(m_strListFolder, m_strListName);
    std::ifstream list(path, std::ios::binary);
    field(path.empty() ? std::string() : std::string(std::istreambuf_iterator<char>(list), std::istreambuf_iterator<char>()));
  } else {
    field(m_strSearch);
    field(m_strReplace);
  }
  for (int i = 0; i < m_listTargets.count(); ++i) field(TargetBytes(i));
  field("excludes");
  for (const std::string& glob : m_excludes) field(glob);
  field("includes");
  for (const std::string& glob : m_includes) field(glob);
  return key;
}

void CTarnelDlg::StartRun(bool preview) {
  if (IsRunning()) return;
  UpdateData(true);
  RunInput input;
  input.useList = m_bUseList != 0;
  input.listName = m_strListName;
  input.listFolder = m_strListFolder;
  input.search = m_strSearch;
  input.replace = m_strReplace;
  input.options = OptionsFromFields();
  input.options.bDryRun = preview;
  input.options.bPreview = preview;
  for (int i = 0; i < m_listTargets.count(); ++i) input.targets.push_back(TargetBytes(i));
  input.startIndex = StartRow();
  RunRequest request;
  if (const auto refusal = PrepareRun(input, request)) return RefuseStart(Qs(refusal->Japanese()));

  // The last run has told its end; its thread is let go before the next one starts.
  m_pRun.reset();
  m_pUndo.reset();
  m_pJournal.reset();
  // A real run keeps what it replaces, so that 元に戻す can take it back.
  if (!preview && !m_strRunsFolder.empty()) {
    m_pJournal = std::make_unique<CRunJournal>();
    int error = 0;
    if (!m_pJournal->Begin(m_strRunsFolder, DescribeRun(request), &error)) {
      m_pJournal.reset();
      return RefuseStart(QStringLiteral("元に戻すための記録を %1 に作れません（%2）。")
                             .arg(Qs(PathToDisplay(m_strRunsFolder)), QString::fromLocal8Bit(std::strerror(error))));
    }
  }
  m_previews.Clear();
  m_bPreviewRun = preview;
  m_bStopAsked = false;
  m_bCloseAfterRun = false;
  if (m_pResults != nullptr) m_pResults->SetRunAllowed(false);
  // The run begins at the selected target; a preview keeps which one for 実行.
  const int row = m_listTargets.currentRow();
  const bool selected = row >= 0 && row < m_listTargets.count() && m_listTargets.item(row)->isSelected();
  if (preview) m_nPreviewStart = selected ? row : -1;
  const std::size_t first = std::min(request.startIndex, request.targets.size());
  std::vector<std::string> counted(request.targets.begin() + static_cast<std::ptrdiff_t>(first), request.targets.end());
  if (m_bCountFiles) {
    m_counter.Start(std::move(counted), request.options.bSubfolders,
                    CEntryFilter(request.options.excludes, request.options.includes, request.options.bEnterVcs));
  }
  m_pRun = std::make_unique<CRun>(std::move(request), m_report, this);
  if (m_pJournal) m_pRun->SetJournal(m_pJournal.get());
  m_bRunActive = true;
  ShowFilesDone();
  EnableControls(false);
  SetTimer(REFRESH_TIMER_ID, REFRESH_TIMER_MS);
  if (!m_pRun->Start()) {
    KillTimer(REFRESH_TIMER_ID);
    m_counter.Stop();
    m_bRunActive = false;
    EnableControls(true);
    RefuseStart(Qs(m_report.RefusalText()));
    return;
  }
  // The oldest journals beyond those kept go while this run goes on (never this run's).
  if (m_pJournal) m_pruner.Start(m_strRunsFolder, m_pJournal->Id());
}

void CTarnelDlg::SetTimer(int id, int periodMs) {
  KillTimer(id);
  m_timers[id] = startTimer(periodMs);
}

void CTarnelDlg::KillTimer(int id) {
  const auto it = m_timers.find(id);
  if (it == m_timers.end()) return;
  killTimer(it->second);
  m_timers.erase(it);
}

void CTarnelDlg::timerEvent(QTimerEvent* event) {
  for (const auto& [id, qtId] : m_timers) {
    if (qtId == event->timerId()) {
      OnTimer(id);
      return;
    }
  }
  QDialog::timerEvent(event);
}

void CTarnelDlg::OnTimer(int id) {
  if (id != REFRESH_TIMER_ID) return;
  KillTimer(REFRESH_TIMER_ID);
  m_progress.Draw(nullptr);
  ShowFilesDone();
  if (IsRunning()) SetTimer(REFRESH_TIMER_ID, REFRESH_TIMER_MS);
}

void CTarnelDlg::ShowFilesDone() {
  const std::size_t done = m_report.Tally().FilesLookedAt();
  // Files can appear while the run goes on: never more done than found.
  const std::uint64_t found = std::max<std::uint64_t>(m_counter.Found(), done);
  // An undo has no count of its own (the bar shows its part done): the last run's is not it.
  const bool counted = m_bCountFiles && m_counter.Done() && !m_pUndo;
  const QString text = counted ? QStringLiteral("%1 / %2 ファイル").arg(done).arg(found)
                               : QStringLiteral("%1 ファイル").arg(done);
  if (m_stFilesDone.text() != text) m_stFilesDone.setText(text);
}

void CTarnelDlg::OnRunOver() {
  if (m_bClosing) return;  // the window goes
  m_bRunActive = false;
  EnableControls(true);
  m_counter.Stop();
  ShowFilesDone();
  m_progress.SetRange32(0, 0);
  // An undo's thread has told its end and is about to return: joined, its result is read.
  if (m_pUndo) m_pUndo->Wait();
  if (m_bCloseAfterRun) {
    m_bCloseAfterRun = false;
    CDialogBase::reject();
    return;
  }
  if (m_pUndo && m_pUndo->Result() == UndoResult::NotStarted) return ShowUndoFailure();
  if (m_pResults == nullptr) {
    m_pResults = new CResultsDlg(this);
    connect(m_pResults, &CResultsDlg::runRequested, this, &CTarnelDlg::OnRunPreviewed);
  }
  if (m_bPreviewRun) m_strPreviewKey = InputsKey();
  m_pResults->ShowReport(m_report, &m_previews);
  m_pResults->SetRunAllowed(true);
  m_pResults->show();
  m_pResults->raise();
}

bool CTarnelDlg::IsRunFinished() const {
  return !m_bRunActive && (!m_pRun || !m_pRun->IsRunning()) && (!m_pUndo || !m_pUndo->IsRunning());
}

// ---- The run host ----

template <typename Fn>
void CTarnelDlg::OnGuiThread(Fn&& fn) {
  if (QThread::currentThread() == thread()) {
    fn();
  } else {
    QMetaObject::invokeMethod(this, std::forward<Fn>(fn), Qt::BlockingQueuedConnection);
  }
}

void CTarnelDlg::SelectTarget(int index) {
  OnGuiThread([&] {
    if (index < 0 || index >= m_listTargets.count()) {
      m_listTargets.setCurrentRow(-1);
      m_listTargets.clearSelection();
    } else {
      m_listTargets.setCurrentRow(index);
    }
  });
}

void CTarnelDlg::SetProgressRange(std::int64_t lower, std::int64_t upper) {
  m_progress.SetRange32(ClampToBar(lower), ClampToBar(upper));
}

void CTarnelDlg::SetProgressPos(std::int64_t pos) { m_progress.SetPos(ClampToBar(pos)); }

void CTarnelDlg::SetProgressText(const std::string& text) { m_progress.SetWindowText(Qs(PathToDisplay(text))); }

void CTarnelDlg::ShowProgressText() { m_progress.m_dwTextStyle = TPS_WINDOWTEXT; }

void CTarnelDlg::EnableControls(bool enable) {
  m_btnStart.setText(enable ? kStartText : kStopText);
  m_btnStart.setEnabled(enable || !m_bStopAsked);
  for (int id : kRunDisabled) GetDlgItem(id)->setEnabled(enable);
  m_progress.update();
}

void CTarnelDlg::OnContentsPreview(const std::string& path, std::string_view before, std::string_view after) {
  m_previews.Add(path, before, after);
}

void CTarnelDlg::OnRunEnded() {
  // The last call of the run: the GUI thread takes the end from its queue, so the worker
  // lets go of the window at once. Dropped if the window is gone by then.
  QMetaObject::invokeMethod(this, [this] { OnRunOver(); }, Qt::QueuedConnection);
}

}  // namespace tarnel
