/*
 * Edits the search/replace pairs of one list file in memory and writes them back when the user
 * saves. The list widget is the working copy: its items carry the Shift_JIS bytes of a numbered
 * row, and their text is a decoded view. A button's handler reads the edit fields into the
 * members, checks them, changes rows, then selects a row and shows the members again. Opening
 * fills the rows from m_strPath and saving writes to it, so the path must be set before the window
 * opens. Row numbers run from 1 in list order, and code that moves rows has to keep them so.
 */
#include "ui/list_edit_dlg.h"

#include <QByteArray>
#include <QSignalBlocker>
#include <QVariant>

#include <algorithm>
#include <memory>

#include "lists/list_file.h"
#include "lists/list_row.h"
#include "lists/replace_pair_node.h"
#include "text/code_tables.h"
#include "ui/dialog_units.h"
#include "ui/message_box.h"
#include "ui/path_text.h"

namespace tarnel {
namespace {

// Holds the row's bytes as a QByteArray. Rows are read back from here, not from the item's text,
// where separators have become blanks and the bytes have been decoded.
constexpr int kRowRole = Qt::UserRole;

// In a window 100 pixels wider than the template, the search field's right edge and the replace
// field's left edge move by 50 and the replace field's right edge by 100, so both fields gain 50.
constexpr Anchors kHalfStretch{Follow::None, Follow::None, Follow::Half, Follow::None};
constexpr Anchors kHalfMove{Follow::Half, Follow::None, Follow::Half, Follow::None};
constexpr Anchors kHalfMoveStretch{Follow::Half, Follow::None, Follow::Full, Follow::None};

// The buttons carry their access keys ("(&A)"); to make room for them, "保存後戻る" stands
// beside "中止" in the top row, and the "§" buttons are as wide as the catalogue's. The two
// text fields share the room a wider window gives.
constexpr ControlSpec kControls[] = {
    {-4, ControlKind::Static, "名称", 4, 4, 17, 12, kStay},
    {1034, ControlKind::Static, "", 28, 4, 126, 12, kStretchRight},
    {1023, ControlKind::Button, "全て削除(&E)", 158, 4, 51, 12, kMoveRight},
    {1012, ControlKind::Button, "削除(&D)", 213, 4, 34, 12, kMoveRight},
    {2, ControlKind::Button, "中止(&C)", 314, 4, 34, 12, kMoveRight},
    {1035, ControlKind::Button, "昇順(&U)", 76, 20, 36, 12, kStay},
    {1036, ControlKind::Button, "降順(&W)", 116, 20, 36, 12, kStay},
    {1020, ControlKind::Button, "挿入(&I)", 238, 20, 34, 12, kMoveRight},
    {1014, ControlKind::Button, "変更(&M)", 276, 20, 34, 12, kMoveRight},
    {1008, ControlKind::Button, "追加(&A)", 314, 20, 34, 12, kMoveRight},
    {1, ControlKind::DefaultButton, "保存後戻る(&S)", 251, 4, 59, 12, kMoveRight},
    {-1, ControlKind::Static, "NO", 4, 24, 12, 8, kStay},
    {-2, ControlKind::Static, "検索文字", 24, 24, 36, 8, kStay},
    {-3, ControlKind::Static, "置換文字", 188, 24, 36, 8, kHalfMove},
    {1022, ControlKind::NumberEdit, "", 4, 36, 16, 12, kStay},
    {1015, ControlKind::Edit, "", 24, 36, 148, 12, kHalfStretch},
    {1019, ControlKind::Button, "§", 172, 36, 12, 12, kHalfMove},
    {1016, ControlKind::Edit, "", 188, 36, 148, 12, kHalfMoveStretch},
    {1018, ControlKind::Button, "§", 336, 36, 12, 12, kMoveRight},
    {1017, ControlKind::Other, "", 4, 52, 344, 120, kStretchBoth},
};

// The window may be this much narrower and lower than the template (dialog units): the
// text fields and the list give up the room, down to a list of about three rows.
constexpr int kShrinkWidth = 20;
// At the smallest size each text field gives up 10 of its 148 units, and the list keeps 40 of its
// 120.
constexpr int kShrinkHeight = 80;

const QString kDeleteFailed = QStringLiteral("削除不良");
const QString kInsertFailed = QStringLiteral("挿入不良");
const QString kChangeFailed = QStringLiteral("変更不良");
const QString kAddRefused = QStringLiteral("追加不可");
// The caption of the messages that reading the fields shows on its own.
const QString kProgramCaption = QStringLiteral("Tarnel");

QString FromSjis(const std::string& sjis) { return QString::fromStdString(SjisTextToUtf8(sjis)); }

// The row as the list shows it: decoded, each separator a blank. A two-byte character
// takes two columns of the fixed-pitch font as it takes two bytes, so the columns line up.
QString DisplayRow(const std::string& row) {
  // The separator is DEL, which is no part of a two-byte Shift_JIS character, so replacing byte by
  // byte before decoding cannot split one. One byte stands for one byte, which keeps the columns.
  std::string shown = row;
  std::replace(shown.begin(), shown.end(), kRowSeparator, ' ');
  return FromSjis(shown);
}

QString DuplicateMessage(const std::string& search, const std::string& replace) {
  return QStringLiteral("検索文字") + FromSjis(search) + QStringLiteral("\r\n置換文字") + FromSjis(replace) +
         QStringLiteral("\r\nは存在します。");
}

QString FaultMessage(const QString& fieldName, RowTextFault fault) {
  switch (fault) {
    case RowTextFault::HoldsSeparator:
      return fieldName + QStringLiteral("に制御文字 DEL (0x7F) は使えません。");
    case RowTextFault::HoldsLineBreak:
      return fieldName + QStringLiteral("に改行は使えません。");
    case RowTextFault::EndsWithBackslash:
      return fieldName + QStringLiteral("の末尾に \\ は置けません（リストに保存すると読み戻せません）。");
    case RowTextFault::None:
      break;
  }
  return QString();
}

// An integer as the number field takes it: blanks around an optional sign and digits, and
// within the range of the field.
bool ParseNumberField(const QString& text, std::int16_t& value) {
  // "  12 " gives 12; an empty field, "1a" and "40000" are refused. The range is checked before
  // the cast to 16 bits, and value stays as it was on failure.
  const QString trimmed = text.trimmed();
  bool ok = false;
  const int number = trimmed.toInt(&ok, 10);
  if (!ok || number < INT16_MIN || number > INT16_MAX) return false;
  value = static_cast<std::int16_t>(number);
  return true;
}

// The Shift_JIS bytes of a field: its bytes while it still shows the text they were shown
// or read as, else the text converted. False, with the character that has no code, when the
// text cannot be converted.
bool FieldBytes(const QString& text, QString& shown, std::string& bytes, QString& badCharacter) {
  // Text the user has not touched is not converted again: decoding and encoding may not lead back
  // to the same bytes, and merely showing a row must not alter it.
  if (text == shown) return true;
  const std::string utf8 = text.toStdString();
  std::string converted;
  std::size_t bad = 0;
  if (!Utf8TextToSjis(utf8, converted, &bad)) {
    // bad counts bytes of the UTF-8 text. It is capped at the length because substr throws beyond
    // the end, and a character outside the basic plane needs both of its UTF-16 units in the
    // message.
    const QString rest = QString::fromStdString(utf8.substr(std::min(bad, utf8.size())));
    badCharacter = rest.isEmpty() ? QString() : rest.left(rest.at(0).isHighSurrogate() ? 2 : 1);
    return false;
  }
  // bytes and shown change together, and not at all on failure, so the comparison at the top stays
  // true for the next read.
  bytes = std::move(converted);
  shown = text;
  return true;
}

}  // namespace

CReplaceListEditDlg::CReplaceListEditDlg(QWidget* parent) : CDialogBase(parent) { CreateControls(); }

CReplaceListEditDlg::~CReplaceListEditDlg() = default;

void CReplaceListEditDlg::CreateControls() {
  setWindowTitle(QStringLiteral("検索・置換リスト編集"));
  setFont(FixedPitchDialogFont(11));
  SetTemplate(352, 176, kShrinkWidth, kShrinkHeight);

  // Every id in kControls needs an entry here, since at() throws for a missing one. The negative
  // ids serve as keys of this map; they cannot be looked up later with GetDlgItem.
  const std::map<int, QWidget*> members = {
      {-4, &m_stName},           {1034, &m_stTitle},         {1023, &m_btnDeleteAll},     {1012, &m_btnDelete},
      {2, &m_btnCancel},        {1035, &m_btnSortAscending}, {1036, &m_btnSortDescending}, {1020, &m_btnInsert},
      {1014, &m_btnChange},     {1008, &m_btnAdd},          {1, &m_btnOk},               {-1, &m_stNumberLabel},
      {-2, &m_stSearchLabel},   {-3, &m_stReplaceLabel},    {1022, &m_editNumber},       {1015, &m_editSearchText},
      {1019, &m_btnClearSearch}, {1016, &m_editReplaceText}, {1018, &m_btnClearReplace},  {1017, &m_listRows},
  };
  for (const ControlSpec& spec : kControls) AddControl(*members.at(spec.id), spec);
  // A two-byte character must take exactly two columns: an even pixel size keeps the
  // rounded full width at twice the rounded half width.
  QFont rowFont = font();
  // 11 points at 96 dpi make 14.67 pixels, rounded to 15 and raised to 16.
  const int pixels = qRound(rowFont.pointSizeF() * logicalDpiY() / 72.0);
  rowFont.setPixelSize(std::max(2, pixels + (pixels % 2)));
  m_listRows.setFont(rowFont);
  m_listRows.setSelectionMode(QAbstractItemView::SingleSelection);
  m_listRows.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_listRows.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // A row's index must stay its number less 1; automatic sorting would move rows without
  // renumbering them.
  m_listRows.setSortingEnabled(false);
  m_listRows.setUniformItemSizes(true);
  FinishLayout();

  connect(&m_btnDeleteAll, &QPushButton::clicked, this, &CReplaceListEditDlg::OnDeleteAll);
  connect(&m_btnAdd, &QPushButton::clicked, this, &CReplaceListEditDlg::OnAdd);
  connect(&m_btnClearSearch, &QPushButton::clicked, this, &CReplaceListEditDlg::OnClearSearch);
  connect(&m_btnClearReplace, &QPushButton::clicked, this, &CReplaceListEditDlg::OnClearReplace);
  connect(&m_listRows, &QListWidget::itemSelectionChanged, this, &CReplaceListEditDlg::OnSelect);
  connect(&m_btnDelete, &QPushButton::clicked, this, &CReplaceListEditDlg::OnDelete);
  connect(&m_btnInsert, &QPushButton::clicked, this, &CReplaceListEditDlg::OnInsert);
  connect(&m_btnChange, &QPushButton::clicked, this, &CReplaceListEditDlg::OnChange);
  connect(&m_btnSortAscending, &QPushButton::clicked, this, &CReplaceListEditDlg::OnSortAscending);
  connect(&m_btnSortDescending, &QPushButton::clicked, this, &CReplaceListEditDlg::OnSortDescending);
  connect(&m_btnOk, &QPushButton::clicked, this, &CReplaceListEditDlg::accept);
  connect(&m_btnCancel, &QPushButton::clicked, this, &CReplaceListEditDlg::reject);
}

// Does not refuse, so DoModal goes on to show the window.
bool CReplaceListEditDlg::OnOpen() {
  OnInitDialog();
  return true;
}

void CReplaceListEditDlg::OnInitDialog() {
  // The same dialog object serves several openings, so the earlier result and rows are cleared
  // first. The members behind the fields are kept and shown again.
  setResult(0);
  m_listRows.clear();
  UpdateData(false);
  LoadList();
}

// With false, the members go to the controls, and the decoded texts are remembered so that
// FieldBytes can tell an untouched field. With true, search text, replace text and number are read
// in that order up to the first failure; what was read before it stays in the members.
CReplaceListEditDlg::Exchange CReplaceListEditDlg::UpdateData(bool bSaveAndValidate, QString* failedText) {
  if (!bSaveAndValidate) {
    m_stTitle.setText(QString::fromStdString(PathToDisplay(m_strTitle)));
    m_strShownSearch = FromSjis(m_strSearchText);
    m_strShownReplace = FromSjis(m_strReplaceText);
    m_editSearchText.setText(m_strShownSearch);
    m_editReplaceText.setText(m_strShownReplace);
    m_editNumber.setText(QString::number(m_nNumber));
    return Exchange::Done;
  }
  QString bad;
  if (!FieldBytes(m_editSearchText.text(), m_strShownSearch, m_strSearchText, bad)) {
    if (failedText != nullptr) *failedText = QStringLiteral("検索文字の「%1」").arg(bad);
    return Exchange::NotSjis;
  }
  if (!FieldBytes(m_editReplaceText.text(), m_strShownReplace, m_strReplaceText, bad)) {
    if (failedText != nullptr) *failedText = QStringLiteral("置換文字の「%1」").arg(bad);
    return Exchange::NotSjis;
  }
  if (!ParseNumberField(m_editNumber.text(), m_nNumber)) return Exchange::NotInteger;
  return Exchange::Done;
}

bool CReplaceListEditDlg::ReadControls(const QString& caption) {
  QString failed;
  switch (UpdateData(true, &failed)) {
    case Exchange::Done:
      return true;
    case Exchange::NotInteger:
      // The caller goes on after this message: both texts have been read by now, and m_nNumber
      // keeps the value it had before.
      ShowMessage(this, QStringLiteral("整数を入力してください。"), kProgramCaption);
      return true;
    case Exchange::NotSjis:
      ShowMessage(this, failed + QStringLiteral("は Shift_JIS (JIS X 0213) にない文字なので使えません。"), caption);
      return false;
  }
  return false;
}

int CReplaceListEditDlg::RowCount() const { return m_listRows.count(); }

std::string CReplaceListEditDlg::RowText(int index) const {
  const QListWidgetItem* item = m_listRows.item(index);
  // An index outside the list gives an empty string.
  if (item == nullptr) return std::string();
  const QByteArray bytes = item->data(kRowRole).toByteArray();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void CReplaceListEditDlg::InsertRowText(int index, const std::string& row) {
  auto* item = new QListWidgetItem(DisplayRow(row));
  // The length is passed along, here and in RowText, so a zero byte would not cut the row short.
  item->setData(kRowRole, QByteArray(row.data(), static_cast<qsizetype>(row.size())));
  // Signals stay off while rows move: only the user's choice of a row is a selection change.
  const QSignalBlocker blocker(m_listRows);
  m_listRows.insertItem(index, item);
}

void CReplaceListEditDlg::RemoveRow(int index) {
  // Taking the current row can move the selection to a neighbour. If that signal got through,
  // OnSelect would overwrite the members from which OnChange is about to build the new row.
  const QSignalBlocker blocker(m_listRows);
  // takeItem hands the item over to the caller, so it must be deleted here; for an index outside
  // the list it returns null, which delete accepts.
  delete m_listRows.takeItem(index);
}

// Fills the members alone; UpdateData(false) has to follow before the user sees them.
void CReplaceListEditDlg::LoadFieldsFromRow(int index) {
  const ListRow row = ParseRow(RowText(index));
  m_nNumber = static_cast<std::int16_t>(row.number);
  m_strSearchText = row.search;
  m_strReplaceText = row.replace;
}

bool CReplaceListEditDlg::LoadList() {
  std::vector<ListLine> lines;
  if (!ReadListFile(m_strPath, ListLineEnds::Text, lines)) return false;
  QStringList skipped;
  for (const ListLine& line : lines) {
    // A line that is no pair (a lone field would become a pair that deletes its search
    // text) or whose texts a row or the file cannot hold is not shown; the user is told.
    if (!line.HasPair() || CheckRowText(line.search) != RowTextFault::None ||
        CheckRowText(line.replace) != RowTextFault::None) {
      skipped << QString::number(line.number);
      continue;
    }
    InsertRowText(RowCount(), FormatRow(RowCount() + 1, line.search, line.replace));
  }
  // Reported after the loop, so that one message names all the skipped lines.
  if (!skipped.isEmpty()) {
    ShowMessage(this,
                QStringLiteral("%1行目は検索文字と置換文字の組として読めないため、表示していません。\r\n"
                               "保存するとこれらの行は失われます。残すには「中止」で戻ってください。")
                    .arg(skipped.join(QStringLiteral("、"))),
                QStringLiteral("読込不良"));
  }
  return true;
}

// The pairs go out in list order without their row numbers; LoadList numbers them afresh from
// their position.
bool CReplaceListEditDlg::SaveList() {
  std::vector<ReplacePair> pairs;
  pairs.reserve(static_cast<std::size_t>(RowCount()));
  for (int i = 0; i < RowCount(); ++i) {
    ListRow row = ParseRow(RowText(i));
    pairs.push_back({std::move(row.search), std::move(row.replace)});
  }
  return WriteListFile(m_strPath, pairs);
}

void CReplaceListEditDlg::accept() {
  // The file is written from the rows alone; text standing in the fields but not added is no part
  // of it. The fields are read afterwards, and if that fails the window stays open with the file
  // already written.
  if (!SaveList()) {
    ShowMessage(this, QStringLiteral("保存に失敗しました。"), QStringLiteral("書込不良"));
    return;
  }
  QString failed;
  switch (UpdateData(true, &failed)) {
    case Exchange::Done:
      CDialogBase::accept();
      return;
    case Exchange::NotInteger:
      ShowMessage(this, QStringLiteral("整数を入力してください。"), kProgramCaption);
      return;
    case Exchange::NotSjis:
      ShowMessage(this, failed + QStringLiteral("は Shift_JIS (JIS X 0213) にない文字なので使えません。"),
                  kProgramCaption);
      return;
  }
}

// The number is part of both the stored bytes and the shown text, so the whole item is replaced.
// This can disturb the selection, which is why the handlers call SelectRow last.
void CReplaceListEditDlg::RenumberRow(int index) {
  if (index < 0 || index >= RowCount()) return;
  const std::string row = RenumberRowText(RowText(index), index + 1);
  RemoveRow(index);
  InsertRowText(index, row);
}

void CReplaceListEditDlg::RenumberFrom(int index) {
  // Rows before index keep their numbers; an index past the last row changes nothing.
  for (int j = std::max(index, 0); j < RowCount(); ++j) RenumberRow(j);
}

void CReplaceListEditDlg::SelectRow(int index) {
  const int count = RowCount();
  if (count > 0) {
    // After the last row is deleted its index equals the new count: removing row 3 of 3 asks for
    // index 2, and index 1 is selected instead. With an empty list the members are merely shown
    // again.
    if (index == count) index = count - 1;
    if (index >= 0 && index < count) {
      const QSignalBlocker blocker(m_listRows);
      m_listRows.setCurrentRow(index);
      // The blocked signal keeps OnSelect from running, so the fields are loaded here directly.
      LoadFieldsFromRow(index);
    }
  }
  UpdateData(false);
}

void CReplaceListEditDlg::SortRows(bool ascending) {
  const int count = RowCount();
  if (count < 1) return;
  const ListRow first = ParseRow(RowText(0));
  // The first row becomes the root and the rest are inserted below it, hence the early return for
  // an empty list. The nodes are used until the last loop ends, so root has to live that long.
  auto root = std::make_unique<CReplacePairNode>(first.search, first.replace);
  for (int i = 1; i < count; ++i) {
    const ListRow row = ParseRow(RowText(i));
    root->Insert(row.search, row.replace);
  }
  std::vector<CReplacePairNode*> nodes;
  if (ascending) {
    root->CollectAscending(nodes);
  } else {
    root->CollectDescending(nodes);
  }
  // All rows are already in the tree, so overwriting them in place loses nothing. The loop needs
  // one node for each row, and the numbers are given out anew from 1.
  for (int i = 0; i < count; ++i) {
    const CReplacePairNode* node = nodes[static_cast<std::size_t>(i)];
    RemoveRow(i);
    InsertRowText(i, FormatRow(i + 1, node->Search(), node->Replace()));
  }
}

// Numbers count from 1, so the row index is the number less 1; in an empty list no number is
// valid.
bool CReplaceListEditDlg::IsValidNumber(int number) const { return number >= 1 && number <= RowCount(); }

bool CReplaceListEditDlg::IsDuplicate(const std::string& search, const std::string& replace) const {
  for (int i = 0; i < RowCount(); ++i) {
    const ListRow row = ParseRow(RowText(i));
    // Both texts must match byte for byte; the same search text with another replacement is a
    // different pair.
    if (row.search == search && row.replace == replace) return true;
  }
  return false;
}

// Checks the members, not the controls, so ReadControls must have succeeded first. An empty
// replacement is allowed and deletes the search text. The search text's fault is reported before
// the replacement's, and just one message appears.
bool CReplaceListEditDlg::CheckPair(const QString& caption) {
  if (m_strSearchText.empty()) {
    ShowMessage(this, QStringLiteral("検索文字が空です。"), caption);
    return false;
  }
  const std::pair<QString, RowTextFault> faults[] = {
      {QStringLiteral("検索文字"), CheckRowText(m_strSearchText)},
      {QStringLiteral("置換文字"), CheckRowText(m_strReplaceText)},
  };
  for (const auto& [name, fault] : faults) {
    if (fault != RowTextFault::None) {
      ShowMessage(this, FaultMessage(name, fault), caption);
      return false;
    }
  }
  if (IsDuplicate(m_strSearchText, m_strReplaceText)) {
    ShowMessage(this, DuplicateMessage(m_strSearchText, m_strReplaceText), caption);
    return false;
  }
  return true;
}

// Empties the rows in memory; the file keeps its pairs until the user saves, and the fields keep
// their text.
void CReplaceListEditDlg::OnDeleteAll() {
  const QSignalBlocker blocker(m_listRows);
  m_listRows.clear();
}

void CReplaceListEditDlg::OnAdd() {
  if (!ReadControls(kAddRefused) || !CheckPair(kAddRefused)) return;
  const int count = RowCount();
  // The new row goes last, so no other row needs a new number: with 3 rows it gets index 3 and
  // number 4.
  InsertRowText(count, PrefixNumber(count + 1, FormatPair(m_strSearchText, m_strReplaceText)));
  // Brings m_nNumber to the new row, so the number field shows it and a following delete or change
  // acts on it.
  LoadFieldsFromRow(count);
  const QSignalBlocker blocker(m_listRows);
  m_listRows.setCurrentRow(count);
  UpdateData(false);
}

void CReplaceListEditDlg::OnClearSearch() {
  m_strSearchText.clear();
  UpdateData(false);
}

void CReplaceListEditDlg::OnClearReplace() {
  m_strReplaceText.clear();
  UpdateData(false);
}

void CReplaceListEditDlg::OnSelect() {
  const int index = m_listRows.currentRow();
  // The current row is -1 when none is chosen; the fields then stay as they are.
  if (index < 0 || index >= RowCount()) return;
  LoadFieldsFromRow(index);
  UpdateData(false);
}

void CReplaceListEditDlg::OnDelete() {
  if (!ReadControls(kDeleteFailed)) return;
  // The number field names the row, not the highlight in the list. The value is copied because
  // SelectRow loads another number into m_nNumber.
  const int k = m_nNumber;
  if (!IsValidNumber(k)) {
    ShowMessage(this, QStringLiteral("番号が不正です。"), kDeleteFailed);
    return;
  }
  RemoveRow(k - 1);
  // Deleting row 2 of 5 moves the old rows 3 to 5 up, where they become 2 to 4; the row now
  // numbered 2 is selected.
  RenumberFrom(k - 1);
  SelectRow(k - 1);
}

void CReplaceListEditDlg::OnInsert() {
  if (!ReadControls(kInsertFailed)) return;
  const int k = m_nNumber;
  if (!IsValidNumber(k)) {
    ShowMessage(this, QStringLiteral("番号が不正です。"), kInsertFailed);
    return;
  }
  if (!CheckPair(kInsertFailed)) return;
  // The new pair goes in front of row k: with k 2 in a list of 3, the old rows 2 and 3 become 3
  // and 4. As k must be an existing row, the first pair of an empty list comes through OnAdd.
  InsertRowText(k - 1, PrefixNumber(k, FormatPair(m_strSearchText, m_strReplaceText)));
  RenumberFrom(k - 1);
  SelectRow(k - 1);
}

void CReplaceListEditDlg::OnChange() {
  if (!ReadControls(kChangeFailed)) return;
  const int k = m_nNumber;
  if (!IsValidNumber(k)) {
    ShowMessage(this, QStringLiteral("番号が不正です。"), kChangeFailed);
    return;
  }
  // The row being changed is still in the list at this point and counts as a duplicate, so a
  // change to the very pair it holds is refused.
  if (!CheckPair(kChangeFailed)) return;
  RemoveRow(k - 1);
  InsertRowText(k - 1, PrefixNumber(k, FormatPair(m_strSearchText, m_strReplaceText)));
  RenumberRow(k - 1);
  SelectRow(k - 1);
}

void CReplaceListEditDlg::OnSortAscending() { SortRows(true); }

void CReplaceListEditDlg::OnSortDescending() { SortRows(false); }

}  // namespace tarnel
