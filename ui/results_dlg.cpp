/*
 * Shows a run report in a dialog. ShowReport hands the entries to a table model that sorts them by
 * rank, and a proxy lets rows through by matching that rank against a regular expression. The
 * current row decides whether the folder button is enabled and, for a preview, what the diff pane
 * holds. View rows are proxy rows, so lookups go through EntryOfViewRow, which maps them back to
 * the model. The preview store is borrowed: its pointer is kept and read at later selection
 * changes, so it must stay alive while a preview is shown.
 */
#include "ui/results_dlg.h"

#include <QDesktopServices>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QUrl>

#include <algorithm>
#include <map>
#include <utility>

#include "ui/dialog_units.h"
#include "ui/path_text.h"
#include "ui/qt_text.h"
#include "ui/results_text.h"

namespace tarnel {
namespace {

// The summary has room for three lines (a stop names the last path); the list and the
// changed lines below it take every change of the window's size.
constexpr ControlSpec kControls[] = {
    {1061, ControlKind::Static, "", 7, 7, 426, 26, kStretchRight},
    {1062, ControlKind::Static, "表示(&V):", 7, 38, 36, 10, kStay},
    {1063, ControlKind::Other, "", 44, 36, 110, 14, kStay},
    {1064, ControlKind::Other, "", 7, 54, 426, 180, kStretchBoth},
    {1065, ControlKind::Button, "フォルダーを開く(&O)", 7, 240, 84, 15, kBottomLeft},
    {1066, ControlKind::Button, "実行(&X)", 325, 240, 52, 15, kBottomRight},
    {IDCANCEL, ControlKind::Button, "閉じる(&C)", 381, 240, 52, 15, kBottomRight},
};

constexpr int kTabOrder[] = {1063, 1064, 1065, 1066, IDCANCEL};

// The colours of a diff as the common tools show it: removed lines red, added green.
const QColor kRemovedBack(255, 228, 228);
const QColor kAddedBack(224, 248, 224);
const QColor kHunkText(0, 96, 160);

}  // namespace

// ---- The model ----

void CResultsModel::SetEntries(std::vector<ReportEntry> entries, ReportKind kind) {
  // The entries change only between begin and end of the reset, so that the proxy and the view
  // drop their old indexes. Pointers got from EntryAt before this are dangling afterwards.
  beginResetModel();
  m_entries = std::move(entries);
  // The numeric values of ResultRank are the sort order: ranks 2, 0, 2, 1 become 0, 1, 2, 2, with
  // the two changed entries still in the order of the run.
  std::stable_sort(m_entries.begin(), m_entries.end(), [](const ReportEntry& a, const ReportEntry& b) {
    return static_cast<int>(RankOf(a)) < static_cast<int>(RankOf(b));
  });
  m_kind = kind;
  endResetModel();
}

const ReportEntry* CResultsModel::EntryAt(int row) const {
  // The negative test must come before the cast, which would turn -1 into a huge index. An invalid
  // QModelIndex has row -1, so "no current row" ends here as nullptr.
  if (row < 0 || static_cast<std::size_t>(row) >= m_entries.size()) return nullptr;
  return &m_entries[static_cast<std::size_t>(row)];
}

int CResultsModel::rowCount(const QModelIndex& parent) const {
  // The cells have no children. Without the zero for a valid parent, the tree view would take each
  // row for a parent of further rows.
  return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

int CResultsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COLUMN_COUNT; }

QVariant CResultsModel::data(const QModelIndex& index, int role) const {
  const ReportEntry* entry = EntryAt(index.row());
  if (entry == nullptr) return QVariant();
  // Answered for any column, since the proxy asks for this role in its key column, which is column
  // 0 by default. The proxy matches the number as text.
  if (role == RankRole) return static_cast<int>(RankOf(*entry));
  if (role == Qt::ForegroundRole && index.column() == COL_OUTCOME && RankOf(*entry) == ResultRank::Failure) {
    return QColor(176, 0, 0);
  }
  // The tooltip gets the same text as the cell, which makes a path readable in full where the view
  // has elided it.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return QVariant();
  switch (index.column()) {
    case COL_OUTCOME:
      return Qs(OutcomeText(*entry, m_kind));
    case COL_PATH:
      // The sync of a whole run concerns no one entry.
      return entry->path.empty() ? QStringLiteral("（全体）") : Qs(PathToDisplay(entry->path));
    case COL_DETAIL:
      return Qs(DetailText(*entry));
    default:
      return QVariant();
  }
}

QVariant CResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  switch (section) {
    case COL_OUTCOME:
      return QStringLiteral("結果");
    case COL_PATH:
      return QStringLiteral("ファイル・フォルダー");
    case COL_DETAIL:
      return QStringLiteral("詳細");
    default:
      return QVariant();
  }
}

// ---- The dialog ----

CResultsDlg::CResultsDlg(QWidget* parent) : CDialogBase(parent), m_splitter(Qt::Vertical) {
  setWindowTitle(QStringLiteral("実行結果"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::WindowMaximizeButtonHint);
  setFont(ProportionalDialogFont(9));
  SetTemplate(440, 262, 200, 130);
  const std::map<int, QWidget*> members = {
      {1061, &m_stSummary}, {1062, &m_stFilterLabel}, {1063, &m_cmbFilter}, {1064, &m_splitter},
      {1065, &m_btnOpenFolder}, {1066, &m_btnRun}, {IDCANCEL, &m_btnClose},
  };
  // at() throws for an id that is not in the map, so a control added to kControls needs its widget
  // in members too.
  for (const ControlSpec& spec : kControls) AddControl(*members.at(spec.id), spec);

  m_stSummary.setWordWrap(true);
  // The summary can contain a path. With automatic detection, a name that looks like markup would
  // be rendered instead of shown as it is.
  m_stSummary.setTextFormat(Qt::PlainText);
  m_stSummary.setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_stSummary.setObjectName(QStringLiteral("summary"));

  // Each item carries its Filter value as data, so the order of the items need not follow the
  // enum: SetFilter finds the item by value.
  m_cmbFilter.addItem(QStringLiteral("変更と問題"), SHOW_CHANGES_AND_PROBLEMS);
  m_cmbFilter.addItem(QStringLiteral("問題だけ"), SHOW_PROBLEMS);
  m_cmbFilter.addItem(QStringLiteral("すべて（変更なしも）"), SHOW_ALL);
  m_stFilterLabel.setBuddy(&m_cmbFilter);

  m_filter.setSourceModel(&m_model);
  // Makes the expressions of SetFilter match the rank of a row and not its displayed text.
  m_filter.setFilterRole(CResultsModel::RankRole);
  m_view.setModel(&m_filter);
  m_view.setRootIsDecorated(false);
  m_view.setUniformRowHeights(true);
  m_view.setAllColumnsShowFocus(true);
  m_view.setSelectionMode(QAbstractItemView::SingleSelection);
  m_view.setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view.setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Long paths lose their middle: the file name and the top folder stay readable.
  m_view.setTextElideMode(Qt::ElideMiddle);
  m_view.header()->setStretchLastSection(true);
  m_view.header()->setSectionResizeMode(CResultsModel::COL_OUTCOME, QHeaderView::ResizeToContents);
  m_view.setObjectName(QStringLiteral("results"));

  m_diff.setReadOnly(true);
  m_diff.setLineWrapMode(QTextEdit::NoWrap);
  m_diff.setObjectName(QStringLiteral("diff"));
  m_splitter.addWidget(&m_view);
  m_splitter.addWidget(&m_diff);
  m_splitter.setStretchFactor(0, 3);
  m_splitter.setStretchFactor(1, 2);
  m_splitter.setChildrenCollapsible(false);

  SetTabOrder(kTabOrder);
  FinishLayout();

  // Connected after the items were added: the first item added to an empty combo box becomes
  // current and would already emit this signal.
  connect(&m_cmbFilter, &QComboBox::currentIndexChanged, this,
          [this](int index) { SetFilter(static_cast<Filter>(m_cmbFilter.itemData(index).toInt())); });
  // The selection model exists only since setModel above. Another setModel on the view would bring
  // a new one, without this connection.
  connect(m_view.selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { OnSelectionChanged(); });
  connect(&m_view, &QTreeView::doubleClicked, this, [this] { OnOpenFolder(); });
  connect(&m_btnOpenFolder, &QPushButton::clicked, this, &CResultsDlg::OnOpenFolder);
  connect(&m_btnRun, &QPushButton::clicked, this, [this] { emit runRequested(); });
  connect(&m_btnClose, &QPushButton::clicked, this, &QDialog::hide);

  // The combo box already stands on this item, so it sends no signal; this direct call gives the
  // proxy its first expression.
  SetFilter(SHOW_CHANGES_AND_PROBLEMS);
  // Measures the full-width character U+3042, so the path column holds 32 of them: at 12 pixels
  // each, 384 pixels.
  const int em = fontMetrics().horizontalAdvance(QChar(0x3042));
  m_view.setColumnWidth(CResultsModel::COL_PATH, 32 * em);
}

void CResultsDlg::ShowReport(const CRunReport& report, const CPreviewStore* previews) {
  const ReportKind kind = KindOf(report);
  m_bPreview = kind == ReportKind::Preview;
  // Set before a row is selected below, because the selection handler reads both members. For a
  // run or an undo the pointer is null, whatever the caller passed.
  m_pPreviews = m_bPreview ? previews : nullptr;
  setWindowTitle(m_bPreview                   ? QStringLiteral("プレビュー")
                 : kind == ReportKind::Undo ? QStringLiteral("元に戻した結果")
                                            : QStringLiteral("実行結果"));
  m_model.SetEntries(report.EntriesFrom(0), kind);
  m_stSummary.setText(Qs(SummaryText(report.Tally(), report.GetEnd(), kind, PathToDisplay(report.LastPath()))));
  m_btnRun.setVisible(m_bPreview);
  m_diff.setVisible(m_bPreview);
  m_diff.clear();
  if (m_filter.rowCount() > 0) SelectViewRow(0);
  // Called directly because with no visible row nothing is selected and no signal comes; the
  // folder button would keep its state from the previous report. With a row, this only repeats the
  // work.
  OnSelectionChanged();
}

void CResultsDlg::SetFilter(Filter filter) {
  switch (filter) {
    case SHOW_ALL:
      // An empty expression matches every row.
      m_filter.setFilterRegularExpression(QString());
      break;
    case SHOW_PROBLEMS:
      // The digits are ResultRank values: 0 and 1 pass (Failure, LeftAlone), 2 and 3 do not.
      // Renumbering the enum means changing these expressions as well.
      m_filter.setFilterRegularExpression(QStringLiteral("^[01]$"));
      break;
    case SHOW_CHANGES_AND_PROBLEMS:
      m_filter.setFilterRegularExpression(QStringLiteral("^[012]$"));
      break;
  }
  const int index = m_cmbFilter.findData(filter);
  // A call from code moves the combo box, whose signal calls SetFilter once more. That second call
  // finds the index already right, and the recursion ends.
  if (index != m_cmbFilter.currentIndex()) m_cmbFilter.setCurrentIndex(index);
}

void CResultsDlg::SetRunAllowed(bool allowed) { m_btnRun.setEnabled(allowed); }

const ReportEntry* CResultsDlg::EntryOfViewRow(int row) const {
  // The proxy returns an invalid index for row -1 or a row past its end, so callers may pass the
  // current row without testing it.
  const QModelIndex index = m_filter.index(row, 0);
  if (!index.isValid()) return nullptr;
  return m_model.EntryAt(m_filter.mapToSource(index).row());
}

void CResultsDlg::SelectViewRow(int row) {
  m_view.setCurrentIndex(m_filter.index(row, 0));
}

std::string CResultsDlg::FolderOf(const ReportEntry& entry) {
  // A renamed entry is located by its new path. Examples: "a/b.txt" gives "a", "b.txt" gives ".",
  // and "/b.txt" gives "/", where cutting at the slash would leave an empty string.
  const std::string& path = entry.kind == ReportEntry::Kind::Renamed ? entry.newPath : entry.path;
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void CResultsDlg::OnSelectionChanged() {
  const ReportEntry* entry = EntryOfViewRow(m_view.currentIndex().row());
  // An entry for the whole run has an empty path and so no folder to open.
  m_btnOpenFolder.setEnabled(entry != nullptr && !entry->path.empty());
  if (m_bPreview) ShowDiffOf(entry);
}

void CResultsDlg::OnOpenFolder() {
  const ReportEntry* entry = EntryOfViewRow(m_view.currentIndex().row());
  // Tested again here because a double click on a row arrives without passing the button and its
  // enabled state.
  if (entry == nullptr || entry->path.empty()) return;
  const std::string folder = FolderOf(*entry);
  // The bytes as the file system holds them: QFile decodes them as it encodes its names.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray(folder.data(), static_cast<qsizetype>(folder.size())))));
}

void CResultsDlg::ShowDiffOf(const ReportEntry* entry) {
  m_diff.clear();
  PreviewFile file;
  // The order of the tests matters: entry and m_pPreviews are checked for null before they are
  // used, and Find fills file for the code below. Only a rewritten entry has changed lines to
  // show; a renamed one gets its old and new path instead.
  if (entry == nullptr || m_pPreviews == nullptr || entry->kind != ReportEntry::Kind::Rewritten ||
      !m_pPreviews->Find(entry->path, file)) {
    if (entry != nullptr && entry->kind == ReportEntry::Kind::Renamed) {
      m_diff.setPlainText(Qs(PathToDisplay(entry->path) + "\n→ " + PathToDisplay(entry->newPath)));
    }
    return;
  }
  if (file.binary) {
    m_diff.setPlainText(QStringLiteral("テキストではないので、変わる行は表示できません。"));
    return;
  }
  QTextCursor cursor(m_diff.document());
  QTextCharFormat plain;
  plain.setFontFamilies({QStringLiteral("monospace")});
  plain.setFontFixedPitch(true);
  QTextBlockFormat block;
  // An empty document already has one block. The first line takes it over and later ones insert
  // their own; otherwise the pane would begin with a blank line.
  bool first = true;
  // Appends one line as a block of its own. The background belongs to the block, so it fills the
  // whole width and not just the text; an invalid QColor leaves the default colour.
  auto put = [&](const QString& text, const QColor& back, const QColor& fore) {
    QTextBlockFormat format = block;
    if (back.isValid()) format.setBackground(back);
    QTextCharFormat chars = plain;
    if (fore.isValid()) chars.setForeground(fore);
    if (first) {
      cursor.setBlockFormat(format);
      first = false;
    } else {
      cursor.insertBlock(format);
    }
    cursor.insertText(text, chars);
  };
  put(QStringLiteral("文字コード: ") + Qs(file.encoding), QColor(), QColor(96, 96, 96));
  for (const PreviewLine& line : file.lines) {
    // A hunk header is printed as it is, without the number columns.
    if (line.kind == '@') {
      put(Qs(line.text), QColor(), kHunkText);
      continue;
    }
    // 0 means that the line has no number on that side; the column is then blank but keeps its
    // width.
    const QString oldNo = line.oldNumber != 0 ? QString::number(line.oldNumber) : QString();
    const QString newNo = line.newNumber != 0 ? QString::number(line.newNumber) : QString();
    const QString text = QStringLiteral("%1 %2 %3 %4")
                             .arg(oldNo, 5)
                             .arg(newNo, 5)
                             .arg(QChar::fromLatin1(line.kind))
                             .arg(Qs(line.text));
    put(text, line.kind == '-' ? kRemovedBack : line.kind == '+' ? kAddedBack : QColor(), QColor());
  }
  if (file.truncated) put(QStringLiteral("（以下省略）"), QColor(), QColor(96, 96, 96));
  m_diff.moveCursor(QTextCursor::Start);
}

}  // namespace tarnel
