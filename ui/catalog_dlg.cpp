#include "ui/catalog_dlg.h"

#include <QByteArray>
#include <QCollator>
#include <QSignalBlocker>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include <filesystem>

#include "fileutil/path_utils.h"
#include "lists/list_file.h"
#include "platform/file_system.h"
#include "ui/dialog_units.h"
#include "ui/message_box.h"

namespace tarnel {
namespace {

constexpr int kNameRole = Qt::UserRole;

// The buttons carry their access keys ("(&D)") and stand in three columns wide enough for
// them; the name field and the list stretch with the window.
constexpr ControlSpec kControls[] = {
    {2, ControlKind::Button, "中止(&C)", 122, 4, 62, 12, kMoveRight},
    {1033, ControlKind::Button, "再表示(&R)", 43, 4, 39, 12, kMoveRight},
    {1012, ControlKind::Button, "削除(&D)", 86, 4, 32, 12, kMoveRight},
    {1025, ControlKind::Button, "内容の編集(&E)", 122, 20, 62, 12, kMoveRight},
    {1014, ControlKind::Button, "変更(&M)", 86, 20, 32, 12, kMoveRight},
    {1, ControlKind::DefaultButton, "取込後閉じる(&O)", 122, 36, 62, 12, kMoveRight},
    {1008, ControlKind::Button, "追加(&A)", 86, 36, 32, 12, kMoveRight},
    {-1, ControlKind::Static, "置換リスト名", 4, 44, 49, 8, kStay},
    {1026, ControlKind::Edit, "", 4, 56, 168, 12, kStretchRight},
    {1013, ControlKind::Button, "§", 172, 56, 12, 12, kMoveRight},
    {1017, ControlKind::Other, "", 4, 72, 180, 208, kStretchBoth},
};

// The window may be this much lower than the template (dialog units): the list gives up the
// room, down to about three names.
constexpr int kShrinkHeight = 160;

// The order the Tab key visits the controls: the buttons row by row, left to right, then
// the name field and the list.
constexpr int kTabOrder[] = {1033, 1012, 2, 1014, 1025, 1008, 1, 1026, 1013, 1017};

const QString kUnusable = QStringLiteral("使用できません");
const QString kAddRefused = QStringLiteral("追加不可");
const QString kDeleteRefused = QStringLiteral("削除不可");
const QString kEditRefused = QStringLiteral("編集不可");
const QString kRenameRefused = QStringLiteral("変更不可");
const QString kReturnRefused = QStringLiteral("戻り不可");
const std::string kListExtension = ".txt";

// The list names in the folder, in the order the folder yields them: the titles of the files
// (or links to files) whose names end in ".txt" exactly, as only those are the files the
// names address.
std::vector<std::string> ListNamesIn(const std::string& folder) {
  std::vector<DirEntry> entries;
  std::vector<std::string> names;
  if (!ListFolder(folder, entries)) return names;
  for (const DirEntry& entry : entries) {
    if (entry.name.size() <= kListExtension.size() ||
        entry.name.compare(entry.name.size() - kListExtension.size(), kListExtension.size(), kListExtension) != 0)
      continue;
    const std::string path = folder + "/" + entry.name;
    if (entry.kind == EntryKind::Folder ||
        (entry.kind == EntryKind::Symlink && GetEntryKind(path, true) == EntryKind::Folder))
      continue;
    names.push_back(entry.name.substr(0, entry.name.size() - kListExtension.size()));
  }
  return names;
}

// The names in the order a user of the locale expects them (in Japanese: digits, Latin
// letters, kana in the order of the syllabary, then kanji), numbers by their value ("2"
// before "10"), as they are shown.
std::vector<std::string> SortedForDisplay(std::vector<std::string> names) {
  QCollator collator{QLocale()};
  collator.setNumericMode(true);
  std::sort(names.begin(), names.end(), [&collator](const std::string& a, const std::string& b) {
    const int order =
        collator.compare(QString::fromStdString(PathToDisplay(a)), QString::fromStdString(PathToDisplay(b)));
    return order != 0 ? order < 0 : a < b;  // names shown alike: by their bytes
  });
  return names;
}

// Makes sure the list folder exists; its missing parents are made too (the folder in the
// user's data folder may lack them on a fresh system).
bool MakeSureOfFolder(const std::string& folder) {
  if (IsDirectory(folder)) return true;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return !error && IsDirectory(folder);
}

}  // namespace

CReplaceListCatalogDlg::CReplaceListCatalogDlg(QWidget* parent) : CDialogBase(parent), m_editDlg(this) {
  CreateControls();
}

CReplaceListCatalogDlg::~CReplaceListCatalogDlg() = default;

void CReplaceListCatalogDlg::CreateControls() {
  setWindowTitle(QStringLiteral("検索・置換リスト一覧"));
  setFont(FixedPitchDialogFont(10));
  SetTemplate(187, 284, 0, kShrinkHeight);

  const std::map<int, QWidget*> members = {
      {2, &m_btnCancel}, {1033, &m_btnRedisplay}, {1012, &m_btnDelete},  {1025, &m_btnEdit},
      {1014, &m_btnRename}, {1, &m_btnOk},       {1008, &m_btnAdd},      {-1, &m_stNameLabel},
      {1026, &m_editName}, {1013, &m_btnClear},  {1017, &m_listNames},
  };
  for (const ControlSpec& spec : kControls) AddControl(*members.at(spec.id), spec);
  m_listNames.setSelectionMode(QAbstractItemView::SingleSelection);
  m_listNames.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_listNames.setSortingEnabled(false);
  SetTabOrder(kTabOrder);
  FinishLayout();

  connect(&m_btnAdd, &QPushButton::clicked, this, &CReplaceListCatalogDlg::OnAdd);
  connect(&m_btnRedisplay, &QPushButton::clicked, this, &CReplaceListCatalogDlg::OnRedisplay);
  connect(&m_listNames, &QListWidget::itemSelectionChanged, this, &CReplaceListCatalogDlg::OnSelect);
  connect(&m_btnClear, &QPushButton::clicked, this, &CReplaceListCatalogDlg::OnClear);
  connect(&m_btnDelete, &QPushButton::clicked, this, &CReplaceListCatalogDlg::OnDelete);
  connect(&m_btnEdit, &QPushButton::clicked, this, &CReplaceListCatalogDlg::OnEdit);
  connect(&m_btnRename, &QPushButton::clicked, this, &CReplaceListCatalogDlg::OnRename);
  connect(&m_btnOk, &QPushButton::clicked, this, &CReplaceListCatalogDlg::accept);
  connect(&m_btnCancel, &QPushButton::clicked, this, &CReplaceListCatalogDlg::reject);
}

bool CReplaceListCatalogDlg::ChooseList(const std::string& folder, std::string& name) {
  m_strListFolder = folder;
  m_strName = name;
  if (DoModal() != IDOK) return false;
  name = m_strName;
  return true;
}

bool CReplaceListCatalogDlg::OnInitDialog() {
  setResult(0);
  UpdateData(false);
  // Opened without its folder: the window that opens it did not hand one over.
  if (m_strListFolder.empty()) {
    ShowMessage(this, QStringLiteral("親ウィンドウの取得に失敗しました。"), kUnusable);
    return false;
  }
  if (!MakeSureOfFolder(m_strListFolder)) {
    ShowMessage(this, QStringLiteral("リスト登録ディレクトリの作成に失敗しました。"), kUnusable);
    return false;
  }
  OnRedisplay();
  UpdateData(false);
  return true;
}

std::string CReplaceListCatalogDlg::GetListFilePath(const std::string& name) const {
  if (m_strListFolder.empty()) return std::string();
  return tarnel::GetListFilePath(m_strListFolder, name);
}

void CReplaceListCatalogDlg::UpdateData(bool bSaveAndValidate) {
  if (bSaveAndValidate) {
    m_strName = m_nameField.BytesFor(m_editName.text().toStdString());
    return;
  }
  m_nameField.SetBytes(m_strName);
  m_editName.setText(QString::fromStdString(m_nameField.Display()));
}

QString CReplaceListCatalogDlg::ShownName(const std::string& name) const {
  return QString::fromStdString(PathToDisplay(name));
}

std::string CReplaceListCatalogDlg::EntryName(int index) const {
  const QListWidgetItem* item = m_listNames.item(index);
  if (item == nullptr) return std::string();
  const QByteArray bytes = item->data(kNameRole).toByteArray();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void CReplaceListCatalogDlg::AppendEntry(const std::string& name) {
  auto* item = new QListWidgetItem(ShownName(name));
  item->setData(kNameRole, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
  const QSignalBlocker blocker(m_listNames);
  m_listNames.addItem(item);
}

void CReplaceListCatalogDlg::SetEntry(int index, const std::string& name) {
  QListWidgetItem* item = m_listNames.item(index);
  if (item == nullptr) return;
  const QSignalBlocker blocker(m_listNames);
  item->setText(ShownName(name));
  item->setData(kNameRole, QByteArray(name.data(), static_cast<qsizetype>(name.size())));
}

void CReplaceListCatalogDlg::SelectEntry(int index) {
  // Only the user's choice of an entry is a selection change.
  const QSignalBlocker blocker(m_listNames);
  m_listNames.setCurrentRow(index);
}

int CReplaceListCatalogDlg::FindExact(const std::string& name) const {
  for (int i = 0; i < m_listNames.count(); ++i)
    if (EntryName(i) == name) return i;
  return -1;
}

bool CReplaceListCatalogDlg::IsListedIgnoringCase(const std::string& name) const {
  const QString shown = ShownName(name);
  for (int i = 0; i < m_listNames.count(); ++i)
    if (m_listNames.item(i)->text().compare(shown, Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool CReplaceListCatalogDlg::CheckName(const QString& caption) {
  if (m_strName.empty()) {
    ShowMessage(this, QStringLiteral("置換リスト名が空です。"), caption);
    return false;
  }
  if (!IsValidListName(m_strName)) {
    ShowMessage(this,
                ShownName(m_strName) +
                    QStringLiteral("は置換リスト名に使えません。「/」「\\」を含む名前と「.」「..」は使えません。"),
                caption);
    return false;
  }
  return true;
}

void CReplaceListCatalogDlg::OnRedisplay() {
  {
    const QSignalBlocker blocker(m_listNames);
    m_listNames.clear();
  }
  if (m_strListFolder.empty()) return;
  for (const std::string& name : SortedForDisplay(ListNamesIn(m_strListFolder))) AppendEntry(name);
}

void CReplaceListCatalogDlg::OnSelect() {
  const int index = m_listNames.currentRow();
  if (index < 0) return;
  m_strName = EntryName(index);
  UpdateData(false);
}

void CReplaceListCatalogDlg::OnClear() {
  m_strName.clear();
  UpdateData(false);
}

void CReplaceListCatalogDlg::OnAdd() {
  UpdateData(true);
  if (!CheckName(kAddRefused)) return;
  const QString exists = ShownName(m_strName) + QStringLiteral("は存在します。");
  if (IsListedIgnoringCase(m_strName)) {
    ShowMessage(this, exists, kAddRefused);
    return;
  }
  const int count = m_listNames.count();
  // A file of the name that is not listed (made since the last redisplay) is never emptied.
  const std::string path = GetListFilePath(m_strName);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    ShowMessage(this, errno == EEXIST ? exists : ShownName(m_strName) + QStringLiteral("の作成に失敗しました。"),
                kAddRefused);
    return;
  }
  ::close(fd);
  AppendEntry(m_strName);
  SelectEntry(count);
}

void CReplaceListCatalogDlg::OnDelete() {
  UpdateData(true);
  if (!CheckName(kDeleteRefused)) return;
  int index = FindExact(m_strName);
  if (index < 0) {
    ShowMessage(this, ShownName(m_strName) + QStringLiteral("は存在しません。"), kDeleteRefused);
    return;
  }
  if (unlink(GetListFilePath(m_strName).c_str()) != 0) {
    ShowMessage(this, ShownName(m_strName) + QStringLiteral("の削除に失敗しました。"), kDeleteRefused);
    return;
  }
  {
    const QSignalBlocker blocker(m_listNames);
    delete m_listNames.takeItem(index);
  }
  const int count = m_listNames.count();
  if (count > 0) {
    if (index == count) index = count - 1;
    SelectEntry(index);
    m_strName = EntryName(index);
  }
  UpdateData(false);
}

void CReplaceListCatalogDlg::OnEdit() {
  UpdateData(true);
  if (!CheckName(kEditRefused)) return;
  if (FindExact(m_strName) < 0) {
    ShowMessage(this, ShownName(m_strName) + QStringLiteral("は存在しません。"), kEditRefused);
    return;
  }
  m_editDlg.m_strPath = GetListFilePath(m_strName);
  m_editDlg.m_pCatalogDlg = this;
  m_editDlg.m_strTitle = m_strName;
  m_editDlg.DoModal();
  UpdateData(false);
}

void CReplaceListCatalogDlg::OnRename() {
  const int index = m_listNames.currentRow();
  if (index < 0 || m_listNames.item(index) == nullptr || !m_listNames.item(index)->isSelected()) {
    ShowMessage(this, QStringLiteral("変更対象がありません。"), kRenameRefused);
    return;
  }
  const std::string old = EntryName(index);
  UpdateData(true);
  if (!CheckName(kRenameRefused)) return;
  const std::string from = GetListFilePath(old);
  const std::string to = GetListFilePath(m_strName);
  // Never onto an existing file: a list of the new name stays as it is.
  if (from.empty() || !RenameNoReplace(from, to)) {
    ShowMessage(this, ShownName(old) + QStringLiteral("の変更に失敗しました。"), kRenameRefused);
    return;
  }
  SetEntry(index, m_strName);
  SelectEntry(index);
  m_strName = EntryName(index);
  UpdateData(false);
}

void CReplaceListCatalogDlg::accept() {
  UpdateData(true);
  if (m_strName.empty()) {
    ShowMessage(this, QStringLiteral("置換リスト名が空です。"), kReturnRefused);
    return;
  }
  CDialogBase::accept();
}

}  // namespace tarnel
