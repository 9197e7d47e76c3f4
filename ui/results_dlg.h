// The results view: what the last run (or preview) did to every entry, problems first, with
// a summary line, a filter, the changed lines of the selected file after a preview, and
// the folder of an entry opened in the desktop's file manager. After a preview, 実行 asks
// the main window for the real run with the same inputs.
#pragma once

#include <QAbstractTableModel>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTextEdit>
#include <QTreeView>

#include <vector>

#include "engine/run_report.h"
#include "ui/dialog_base.h"
#include "ui/preview_store.h"
#include "ui/results_text.h"

namespace tarnel {

// The report's entries as rows, problems first (the order of the run kept within a rank).
class CResultsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { COL_OUTCOME, COL_PATH, COL_DETAIL, COLUMN_COUNT };
  // The rank of a row (ResultRank) under this role, for the filter.
  static constexpr int RankRole = Qt::UserRole + 1;

  using QAbstractTableModel::QAbstractTableModel;

  void SetEntries(std::vector<ReportEntry> entries, ReportKind kind);
  const ReportEntry* EntryAt(int row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<ReportEntry> m_entries;
  ReportKind m_kind = ReportKind::Run;
};

class CResultsDlg : public CDialogBase {
  Q_OBJECT

 public:
  // What the filter shows.
  enum Filter { SHOW_CHANGES_AND_PROBLEMS, SHOW_PROBLEMS, SHOW_ALL };

  explicit CResultsDlg(QWidget* parent = nullptr);

  // Shows the report of a run; previews holds the changed lines of a preview (else null).
  void ShowReport(const CRunReport& report, const CPreviewStore* previews);
  void SetFilter(Filter filter);
  // Whether 実行 may be pressed (no run going on).
  void SetRunAllowed(bool allowed);

  // The entry of a view row (nullptr when none).
  const ReportEntry* EntryOfViewRow(int row) const;
  void SelectViewRow(int row);
  // The folder an entry is in (file-system bytes).
  static std::string FolderOf(const ReportEntry& entry);

 private:
  // Before the widgets that use them: members are destroyed in reverse order, and the
  // splitter must not outlive the view and the diff it holds.
  CResultsModel m_model;
  QSortFilterProxyModel m_filter;
  QSplitter m_splitter;

 public:
  QLabel m_stSummary;
  QLabel m_stFilterLabel;
  QComboBox m_cmbFilter;
  QTreeView m_view;
  QTextEdit m_diff;
  QPushButton m_btnOpenFolder;
  QPushButton m_btnRun;
  QPushButton m_btnClose;

 signals:
  // 実行 was pressed after a preview.
  void runRequested();

 private:
  void OnSelectionChanged();
  void OnOpenFolder();
  void ShowDiffOf(const ReportEntry* entry);

  const CPreviewStore* m_pPreviews = nullptr;
  bool m_bPreview = false;
};

}  // namespace tarnel
