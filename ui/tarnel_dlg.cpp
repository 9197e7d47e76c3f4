#include "ui/tarnel_dlg.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QResizeEvent>
#include <QThread>
#include <QTimerEvent>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <limits>
#include <new>

#include "ui/about_dlg.h"
#include "app/tarnel_app.h"
#include "engine/run_start.h"
#include "engine/tarnel_thread.h"
#include "fileutil/path_utils.h"
#include "ui/shell_dialogs.h"
#include "lists/list_file.h"
#include "platform/file_system.h"
#include "text/code_tables.h"
#include "ui/dialog_units.h"
#include "ui/message_box.h"
#include "ui/program_icon.h"
#include "ui/recovery_message.h"

namespace tarnel {
namespace {

const QString kStartCaption = QStringLiteral("開始不可");

QString Qs(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

std::string Utf8(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

enum class Kind { Button, Static, CentredStatic, CountStatic, Edit, ListBox, Progress, CheckBox };

struct ControlSpec {
  int id;  // 0 for the statics without one
  Kind kind;
  const char* text;
  int x, y, width, height;
  Anchors anchors;  // how the control follows a resized window
};

// The window's controls in template order. The texts carry their access keys ("(&S)"): the
// check boxes stand a little further left, and the four buttons above the target edit and
// "対象追加" are a little wider, than in the template, so that no text is cut.
constexpr ControlSpec kControls[] = {
    {2, Kind::Button, "閉じる(&C)", 284, 4, 40, 20, kMoveRight},
    {3, Kind::Button, "開始(&S)", 244, 4, 36, 20, kMoveRight},
    {1030, Kind::CentredStatic, "検索文字", 4, 4, 36, 12, kStay},
    {1031, Kind::CentredStatic, "置換文字", 4, 20, 36, 12, kStay},
    {0, Kind::Static, "対象数", 8, 96, 25, 12, kStay},
    {0, Kind::CentredStatic, "対象", 4, 108, 24, 12, kStay},
    {0, Kind::Static, "正規表現は、検索文字にのみ使用できます。", 44, 36, 156, 8, kStay},
    {0, Kind::Static, "?\u3000\u3000 任意の１文字", 44, 48, 104, 8, kStay},
    {0, Kind::Static, "[ABC]\u3000AまたはBまたはC", 40, 56, 108, 8, kStay},
    {0, Kind::Static, "[0-9]\u30000\uFF5E9のいずれか１文字", 40, 64, 112, 8, kStay},
    {0, Kind::Static, "\\\u3000   正規表現コードの打消し", 44, 72, 112, 8, kStay},
    {0, Kind::Static, "*\u3000   任意の文字列", 44, 80, 96, 8, kStay},
    {1014, Kind::CountStatic, "", 36, 96, 19, 11, kStay},
    {1000, Kind::Edit, "", 40, 4, 200, 12, kStretchRight},
    {1001, Kind::Edit, "", 40, 20, 200, 12, kStretchRight},
    {1002, Kind::Edit, "", 36, 108, 236, 12, kStretchRight},
    {1007, Kind::ListBox, "", 4, 124, 320, 96, kStretchBoth},
    {1011, Kind::Progress, "Progress1", 4, 224, 320, 12, kBottomStretchRight},
    {1009, Kind::CheckBox, "正規表現(&R)", 236, 32, 88, 10, kMoveRight},
    {1005, Kind::CheckBox, "ファイル名(&N)", 236, 43, 88, 10, kMoveRight},
    {1003, Kind::CheckBox, "サブディレクトリ(&B)", 236, 54, 88, 10, kMoveRight},
    {1004, Kind::CheckBox, "ファイル内容(&T)", 236, 65, 88, 10, kMoveRight},
    {1015, Kind::CheckBox, "検索・置換リスト(&L)", 236, 76, 88, 12, kMoveRight},
    {1008, Kind::Button, "対象追加(&A)", 276, 108, 48, 12, kMoveRight},
    {1029, Kind::Button, "...", 224, 20, 16, 12, kMoveRight},
    {1010, Kind::Button, "ファイル(&F)", 276, 92, 48, 12, kMoveRight},
    {1006, Kind::Button, "フォルダ(&O)", 224, 92, 48, 12, kMoveRight},
    {1012, Kind::Button, "対象削除(&D)", 172, 92, 48, 12, kMoveRight},
    {1013, Kind::Button, "全て削除(&E)", 120, 92, 48, 12, kMoveRight},
    {1032, Kind::Edit, "", 4, 20, 220, 12, kStretchRight},
    {1033, Kind::CentredStatic, "置換リスト名", 4, 4, 52, 12, kStay},
};

// The window may be this much narrower and lower (dialog units) than the template: the
// edits and the target list give up the room, down to a list of about three entries.
constexpr int kShrinkWidth = 36;
constexpr int kShrinkHeight = 64;

// The order the Tab key visits the controls: the texts, the options, the targets from the
// picker buttons (left to right) to the list, then Start and Close.
constexpr int kTabOrder[] = {1000, 1001, 1032, 1029, 1009, 1005, 1003, 1004, 1015,
                             1013, 1012, 1006, 1010, 1002, 1008, 1007, 3,    2};

// The controls a run keeps disabled.
constexpr int kRunDisabled[] = {1008, 1006, 1010, 1013, 1012, 3, 2, 1009, 1004, 1005, 1003, 1015, 1000, 1002, 1001, 1032, 1029};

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

CTarnelDlg::CTarnelDlg(QWidget* parent) : QDialog(parent), m_catalogDlg(this, this) {
  m_strListFolder = GetDefaultListFolder();
  m_hIcon = ProgramIcon();
  CreateControls();
  OnInitDialog();
}

CTarnelDlg::~CTarnelDlg() {
  // The worker calls into this window until it has ended; let it finish first.
  while (m_runEnd && !m_runEnd->WaitFor(std::chrono::milliseconds(10))) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  for (const auto& [id, qtId] : m_timers) killTimer(qtId);
}

void CTarnelDlg::CreateControls() {
  setWindowTitle(QStringLiteral("Tarnel"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::WindowMinimizeButtonHint);
  setFont(FixedPitchDialogFont(10));
  const DialogBaseUnits units = BaseUnitsOf(font());
  m_layout.SetTemplate(units, 327, 241, kShrinkWidth, kShrinkHeight);

  const std::map<int, QWidget*> members = {
      {1031, &m_stReplaceLabel}, {1033, &m_stListNameLabel}, {1030, &m_stSearchLabel}, {1032, &m_editListName},
      {1015, &m_chkUseList},     {1029, &m_btnPickList},     {1014, &m_stCount},       {1011, &m_progress},
      {2, &m_btnClose},          {1002, &m_editTarget},      {1009, &m_chkRegex},      {1012, &m_btnDeleteTarget},
      {1013, &m_btnDeleteAll},   {1010, &m_btnFile},         {1006, &m_btnFolder},     {1008, &m_btnAddTarget},
      {1007, &m_listTargets},    {1004, &m_chkContents},     {1005, &m_chkNames},      {1003, &m_chkSubfolders},
      {1000, &m_editSearch},     {1001, &m_editReplace},     {3, &m_btnStart},
  };
  std::size_t nextStatic = 0;
  for (const ControlSpec& spec : kControls) {
    QWidget* widget = spec.id != 0 ? members.at(spec.id) : &m_stStatics.at(nextStatic++);
    const QString text = QString::fromUtf8(spec.text);
    widget->setParent(this);
    m_layout.Add(widget, spec.x, spec.y, spec.width, spec.height, spec.anchors);
    widget->setProperty("controlId", spec.id);
    if (spec.id != 0) {
      widget->setObjectName(QStringLiteral("ctl%1").arg(spec.id));
      m_controls[spec.id] = widget;
    }
    switch (spec.kind) {
      case Kind::Button: {
        auto* button = static_cast<QPushButton*>(widget);
        button->setText(text);
        button->setAutoDefault(false);  // Enter never presses a button
        break;
      }
      case Kind::Static:
      case Kind::CentredStatic:
      case Kind::CountStatic: {
        auto* label = static_cast<QLabel*>(widget);
        label->setText(text);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(spec.kind == Kind::Static          ? Qt::AlignLeft | Qt::AlignTop
                            : spec.kind == Kind::CentredStatic ? Qt::AlignHCenter | Qt::AlignTop
                                                               : Qt::AlignRight | Qt::AlignVCenter);
        if (spec.kind == Kind::CountStatic) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        break;
      }
      case Kind::CheckBox:
        static_cast<QCheckBox*>(widget)->setText(text);
        break;
      case Kind::Progress:
        m_progress.SetWindowText(text);
        m_progress.SetId(spec.id);
        break;
      case Kind::Edit:
      case Kind::ListBox:
        break;
    }
  }
  m_listTargets.setSelectionMode(QAbstractItemView::SingleSelection);
  m_listTargets.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  for (std::size_t i = 1; i < std::size(kTabOrder); ++i) {
    setTabOrder(GetDlgItem(kTabOrder[i - 1]), GetDlgItem(kTabOrder[i]));
  }
  setMinimumSize(m_layout.MinimumSize());
  resize(m_layout.DefaultSizeOn(*this));
  m_layout.Apply(size());

  // Delete in the target list removes the selected target (see eventFilter).
  m_listTargets.installEventFilter(this);
  // Enter in the target edit adds the target; elsewhere it does nothing.
  connect(&m_editTarget, &QLineEdit::returnPressed, this, [this] {
    if (m_btnAddTarget.isEnabled()) OnAddTarget();
  });

  connect(&m_btnClose, &QPushButton::clicked, this, &CTarnelDlg::reject);
  connect(&m_btnStart, &QPushButton::clicked, this, &CTarnelDlg::OnStart);
  connect(&m_btnFolder, &QPushButton::clicked, this, &CTarnelDlg::OnPickFolder);
  connect(&m_btnFile, &QPushButton::clicked, this, &CTarnelDlg::OnPickFile);
  connect(&m_btnAddTarget, &QPushButton::clicked, this, &CTarnelDlg::OnAddTarget);
  connect(&m_btnDeleteAll, &QPushButton::clicked, this, &CTarnelDlg::OnDeleteAll);
  connect(&m_btnDeleteTarget, &QPushButton::clicked, this, &CTarnelDlg::OnDeleteTarget);
  connect(&m_chkUseList, &QCheckBox::clicked, this, &CTarnelDlg::OnUseList);
  connect(&m_btnPickList, &QPushButton::clicked, this, &CTarnelDlg::OnPickList);
}

QWidget* CTarnelDlg::GetDlgItem(int id) const {
  const auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

int CTarnelDlg::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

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
  if (const CTarnelApp* app = TarnelApp()) AddTargets(app->m_strInitialTargets);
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
  const CTarnelApp* app = TarnelApp();
  std::string chosen;
  if (BrowseForFolder(this, app != nullptr ? app->m_strInitialFolder : std::string(), chosen) != PICK_OK) return;
  m_strTarget = chosen;
  m_targetField.SetBytes(chosen);
  m_editTarget.setText(Qs(m_targetField.Display()));
}

void CTarnelDlg::OnPickFile() {
  const CTarnelApp* app = TarnelApp();
  std::string chosen;
  if (BrowseForFile(this, app != nullptr ? app->m_strInitialFolder : std::string(), chosen,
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

void CTarnelDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  m_layout.Apply(event->size());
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
  m_catalogDlg.m_pMainDlg = this;
  if (m_catalogDlg.DoModal() == IDOK) {
    m_strListName = m_catalogDlg.m_strName;
    UpdateData(false);
  }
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
  // No run may lose its window: Close, Escape and the window manager all end up here.
  if (IsRunning()) return;
  QDialog::reject();
}

void CTarnelDlg::closeEvent(QCloseEvent* event) {
  if (IsRunning()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// ---- Start and the refresh timer ----

void CTarnelDlg::RefuseStart(const QString& message) { ShowMessage(this, message, kStartCaption); }

bool CTarnelDlg::ToSjis(const std::string& utf8, const QString& fieldName, std::string& out) {
  std::size_t bad = 0;
  if (Utf8TextToSjis(utf8, out, &bad)) return true;
  const std::size_t length = bad < utf8.size() ? std::max(1, Utf8Length(static_cast<unsigned char>(utf8[bad]))) : 0;
  const QString character = Qs(utf8.substr(bad, length));
  RefuseStart(QStringLiteral("%1の「%2」は、Shift_JIS (JIS X 0213) にない文字なので検索・置換に使えません。")
                  .arg(fieldName, character));
  return false;
}

CTarnelThread* CTarnelDlg::CreateWorker() {
  auto* worker = new CTarnelThread();
  m_pThread = worker;
  worker->m_pDlg = this;
  worker->m_bRunning = true;
  return worker;
}

void CTarnelDlg::AbandonWorker() {
  delete m_pThread;  // never started: it is still ours
  m_pThread = nullptr;
}

ListFileRead CTarnelDlg::FillPairsFromList(CTarnelThread& worker, const std::string& path) {
  std::vector<ListLine> lines;
  ListFileRead read = ReadListFileChecked(path, ListLineEnds::Binary, lines);
  if (read.problem != ListProblem::None) return read;
  try {
    AddListLines(worker, lines);
  } catch (const std::bad_alloc&) {
    read.problem = ListProblem::NoMemory;
  }
  return read;
}

void CTarnelDlg::OnStart() {
  if (m_pThread != nullptr) return;
  UpdateData(true);
  if (m_bUseList) {
    if (m_strListName.empty()) return RefuseStart(QStringLiteral("置換リスト名が指定されていません。"));
  } else if (m_strSearch.empty()) {
    return RefuseStart(QStringLiteral("検索文字が指定されていません。"));
  }
  if (m_listTargets.count() == 0) return RefuseStart(QStringLiteral("対象の指定が有りません。"));

  CTarnelThread* worker = nullptr;
  if (m_bUseList) {
    const QString name = Qs(m_strListName);
    const std::string path = m_catalogDlg.GetListFilePath(m_strListName);
    if (path.empty()) {
      return RefuseStart(name + QStringLiteral("は、置換リスト名に使えません（「/」「\\」を含む名前、「.」「..」は使えません）。"));
    }
    if (!IsFile(path)) return RefuseStart(QStringLiteral("置換リスト") + name + QStringLiteral("は、ありません。"));
    worker = CreateWorker();
    const ListFileRead read = FillPairsFromList(*worker, path);
    if (read.problem != ListProblem::None) {
      AbandonWorker();
      return RefuseStart(Qs(ListReadProblemMessage(m_strListName, read)));
    }
  } else {
    std::string search;
    if (!ToSjis(m_strSearch, QStringLiteral("検索文字"), search)) return;
    worker = CreateWorker();
    if (worker->AddConversionOperator(search) == 0) {
      std::string replace;
      if (!ToSjis(m_strReplace, QStringLiteral("置換文字"), replace)) return AbandonWorker();
      worker->m_searchTexts.push_back(worker->DecodeEscapes(search));
      worker->m_replaceTexts.push_back(worker->DecodeEscapes(replace));
      worker->SetLastReplaceUtf8(worker->DecodeUtf8Escapes(m_strReplace));
    }
  }

  m_lastRun.Reset();
  m_runEnd = worker->GetThreadEnd();
  SetTimer(REFRESH_TIMER_ID, REFRESH_TIMER_MS);
  if (!worker->ResumeThread()) {
    KillTimer(REFRESH_TIMER_ID);
    m_runEnd.reset();
    AbandonWorker();
    RefuseStart(QStringLiteral("作業用のスレッドを開始できませんでした。"));
  }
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
  if (m_pThread != nullptr) SetTimer(REFRESH_TIMER_ID, REFRESH_TIMER_MS);
}

bool CTarnelDlg::IsRunFinished() const { return m_pThread == nullptr && (!m_runEnd || m_runEnd->IsDone()); }

// ---- The run host ----

template <typename Fn>
void CTarnelDlg::OnGuiThread(Fn&& fn) {
  if (QThread::currentThread() == thread()) {
    fn();
  } else {
    QMetaObject::invokeMethod(this, std::forward<Fn>(fn), Qt::BlockingQueuedConnection);
  }
}

RunOptions CTarnelDlg::GetRunOptions() {
  RunOptions options;
  OnGuiThread([&] {
    options.bContents = m_bContents != 0;
    options.bNames = m_bNames != 0;
    options.bSubfolders = m_bSubfolders != 0;
    options.bRegex = m_bRegex != 0;
  });
  return options;
}

int CTarnelDlg::GetTargetCount() {
  int count = 0;
  OnGuiThread([&] { count = m_listTargets.count(); });
  return count;
}

int CTarnelDlg::GetTargetSelection() {
  int selection = -1;
  OnGuiThread([&] {
    const int row = m_listTargets.currentRow();
    if (row >= 0 && row < m_listTargets.count() && m_listTargets.item(row)->isSelected()) selection = row;
  });
  return selection;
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

std::string CTarnelDlg::GetTargetText(int index) {
  std::string text;
  OnGuiThread([&] { text = TargetBytes(index); });
  return text;
}

void CTarnelDlg::SetProgressRange(std::int64_t lower, std::int64_t upper) {
  m_progress.SetRange32(ClampToBar(lower), ClampToBar(upper));
}

void CTarnelDlg::SetProgressPos(std::int64_t pos) { m_progress.SetPos(ClampToBar(pos)); }

void CTarnelDlg::SetProgressText(const std::string& text) { m_progress.SetWindowText(Qs(PathToDisplay(text))); }

void CTarnelDlg::ShowProgressText() { m_progress.m_dwTextStyle = TPS_WINDOWTEXT; }

void CTarnelDlg::EnableControls(bool enable) {
  OnGuiThread([&] {
    for (int id : kRunDisabled) GetDlgItem(id)->setEnabled(enable);
    m_progress.update();
  });
}

void CTarnelDlg::ClearRun() {
  OnGuiThread([&] {
    m_pThread = nullptr;
    m_progress.update();
  });
}

void CTarnelDlg::OnFileRewritten(const std::string&, bool changed, std::size_t) {
  ++m_lastRun.filesRewritten;
  if (changed) ++m_lastRun.filesChanged;
}

void CTarnelDlg::OnEntryRenamed(const std::string&, const std::string&) { ++m_lastRun.entriesRenamed; }

void CTarnelDlg::OnEntrySkipped(const std::string&, SkipReason, int) { ++m_lastRun.entriesSkipped; }

void CTarnelDlg::OnCharactersSubstituted(const std::string&, std::size_t count) {
  m_lastRun.charactersSubstituted += count;
}

}  // namespace tarnel
