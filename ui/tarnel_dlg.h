// The main window: the search and replace texts (or the name of a search/replace list),
// the options, the target list, Start, and the progress of a run.
//
// The window is the run host of its run's worker: the worker's calls that touch the window
// (the target in hand) are carried out on the GUI thread (blocking queued calls), and the
// end is handed to the GUI thread's queue; its progress values go straight into the
// progress control, whose 20 ms timer repaint reads them. What the run did is kept in the
// window's report of its last run, which the results view shows.
#pragma once

#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_counter.h"
#include "engine/run_host.h"
#include "engine/run_report.h"
#include "ui/catalog_dlg.h"
#include "lists/list_file.h"
#include "platform/run_journal.h"
#include "ui/dialog_base.h"
#include "ui/path_text.h"
#include "ui/preview_store.h"
#include "ui/text_progress_ctrl.h"

class QMimeData;

namespace tarnel {

class CRun;
class CUndoJob;
class CResultsDlg;

inline constexpr int IDM_ABOUTBOX = 0x0010;
inline constexpr int REFRESH_TIMER_ID = 100;
inline constexpr int REFRESH_TIMER_MS = 20;

class CTarnelDlg : public CDialogBase, public CRunHost {
  Q_OBJECT

 public:
  // initialTargets: zero-separated paths (file-system bytes) the target list starts with,
  // ended by an empty one; initialFolder: where the pickers open (empty: nothing chosen).
  explicit CTarnelDlg(std::string initialTargets = std::string(1, '\0'), std::string initialFolder = std::string(),
                      QWidget* parent = nullptr);
  ~CTarnelDlg() override;
  // Fields from the controls (save) or to them; ends by choosing the list-mode group.
  void UpdateData(bool bSaveAndValidate = true);

  virtual void UpdateListModeControls();
  // Adds the local files and folders of a drop, in drop order.
  virtual void AddDroppedFiles(const QMimeData* drop);
  // A zero-separated list of paths (file-system bytes), ended by an empty one.
  virtual void AddTargets(const std::string& targets);

  // Handlers.
  void OnInitDialog();
  void OnSysCommand(int id);
  void OnPickFolder();
  void OnPickFile();
  void OnAddTarget();
  void OnDeleteAll();
  void OnDeleteTarget();
  // Start, or during a run: stop after the file in hand.
  void OnStart();
  // The run as a dry run whose changes the results view shows.
  void OnPreview();
  // 実行 in the results view of a preview: the real run, while the inputs are still the
  // ones previewed.
  void OnRunPreviewed();
  void OnRunOptions();
  // Takes back the last run still in effect, once the user has confirmed it.
  void OnUndo();
  void OnTimer(int id);
  void OnUseList();
  void OnPickList();
  void OnOK();

  // A run exists (from Start until the worker has told its end).
  bool IsRunning() const { return m_bRunActive; }
  // The last run's worker has ended completely (true when there was none).
  bool IsRunFinished() const;
  // Bytes of a target-list entry.
  std::string TargetBytes(int index) const;

  // ---- The run host (called on the worker's thread) ----
  void SelectTarget(int index) override;
  void SetProgressRange(std::int64_t lower, std::int64_t upper) override;
  void SetProgressPos(std::int64_t pos) override;
  void SetProgressText(const std::string& text) override;
  void ShowProgressText() override;
  void OnContentsPreview(const std::string& path, std::string_view before, std::string_view after) override;
  void OnRunEnded() override;

  // The results view of the last run (nullptr before the first).
  CResultsDlg* Results() const { return m_pResults; }

  // ---- Controls, bound to the template's ids ----
  QLabel m_stReplaceLabel;    // 1031
  QLabel m_stListNameLabel;   // 1033
  QLabel m_stSearchLabel;     // 1030
  QLineEdit m_editListName;   // 1032
  QCheckBox m_chkUseList;     // 1015
  QPushButton m_btnPickList;  // 1029
  QLabel m_stCount;           // 1014
  CTextProgressCtrl m_progress;  // 1011
  QPushButton m_btnClose;         // 2
  QLineEdit m_editTarget;         // 1002
  QCheckBox m_chkRegex;           // 1009
  QPushButton m_btnDeleteTarget;  // 1012
  QPushButton m_btnDeleteAll;     // 1013
  QPushButton m_btnFile;          // 1010
  QPushButton m_btnFolder;        // 1006
  QPushButton m_btnAddTarget;     // 1008
  QListWidget m_listTargets;      // 1007
  QCheckBox m_chkContents;        // 1004
  QCheckBox m_chkNames;           // 1005
  QCheckBox m_chkSubfolders;      // 1003
  QLineEdit m_editSearch;         // 1000
  QLineEdit m_editReplace;        // 1001
  QPushButton m_btnStart;         // 3
  // Beside the described controls, in a row below the progress bar.
  QPushButton m_btnPreview;  // 1040
  QPushButton m_btnOptions;  // 1041
  QPushButton m_btnUndo;     // 1043
  QLabel m_stFilesDone;      // 1042: files done of files found
  // The template's controls without an id: "対象数", "対象" and the five help lines with
  // their heading.
  std::array<QLabel, 8> m_stStatics;

  // ---- Values ----
  int m_bContents = 1;
  std::string m_strReplace;  // as typed (UTF-8)
  std::string m_strSearch;   // as typed (UTF-8)
  int m_bSubfolders = 1;
  int m_bNames = 1;
  int m_bRegex = 1;
  std::string m_strTarget;  // file-system bytes
  std::string m_strCount;
  int m_bUseList = 0;
  std::string m_strListName;  // as typed (UTF-8), the list file's name without ".txt"
  std::unique_ptr<CRun> m_pRun;  // the last run, kept until the next one starts
  std::unique_ptr<CUndoJob> m_pUndo;  // the last undo, likewise (at most one of the two)
  std::string m_strListFolder;
  CReplaceListCatalogDlg m_catalogDlg;
  // What the window was opened with: the first targets and the pickers' folder.
  std::string m_strInitialTargets;
  std::string m_strInitialFolder;
  QIcon m_hIcon;

  // What the last run did, entry by entry, its totals and its end; the changed lines of a
  // preview.
  CRunReport m_report;
  CPreviewStore m_previews;
  // The options of the run options dialog (globs as UTF-8).
  std::vector<std::string> m_excludes;
  std::vector<std::string> m_includes;
  bool m_bEnterVcs = false;
  // Where real runs keep their undo journals (empty: runs keep none).
  std::string m_strRunsFolder;
  // A run also counts the files it will meet, beside it, for "done / found" (off: only
  // "done"; bench/gui_vs_cli weighs what the count costs).
  bool m_bCountFiles = true;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 public slots:
  void reject() override;

 private:
  void CreateControls();
  void SetTimer(int id, int periodMs);
  void KillTimer(int id);
  // Refuses the start: shows the message under "開始不可".
  void RefuseStart(const QString& message);
  // The options of a run, from the fields and the run options dialog.
  RunOptions OptionsFromFields() const;
  // Starts a run, or a preview (a dry run that keeps the changed lines).
  void StartRun(bool preview);
  // On the GUI thread once the worker has said the run is over: the controls back and the
  // results view.
  void OnRunOver();
  // Stops the run (or the undo) after the file in hand.
  void StopRun();
  // Says that the undo of m_strUndoing could not begin, and why.
  void ShowUndoFailure();
  // Asks whether to stop the run; true (and the run is told to stop) when the user agrees.
  bool AskToStop();
  // The inputs a run is made from, as one text: 実行 after a preview checks they are the same.
  std::string InputsKey();
  void ShowFilesDone();
  // The row of the target list the run begins at: the selected one, else the first.
  std::size_t StartRow() const;
  // Disables (false) or enables again (true) the controls that must not change during a run.
  void EnableControls(bool enable);
  // Runs fn on the GUI thread and waits for it (directly when already there).
  template <typename Fn>
  void OnGuiThread(Fn&& fn);

  std::map<int, int> m_timers;  // our timer id -> Qt's
  CPathField m_targetField;
  bool m_bRunActive = false;
  CFileCounter m_counter;
  CResultsDlg* m_pResults = nullptr;  // a child of the window
  bool m_bPreviewRun = false;         // the run in hand is a preview
  bool m_bStopAsked = false;
  bool m_bCloseAfterRun = false;      // the user chose to stop and close
  bool m_bClosing = false;            // the window is being destroyed
  std::unique_ptr<CRunJournal> m_pJournal;  // the last real run's, kept until the next run
  CRunsPruner m_pruner;                      // forgets old runs beside a run
  std::string m_strPreviewKey;        // InputsKey() of the last preview
  std::string m_strUndoing;           // the run id the last undo takes back
  int m_nPreviewStart = -1;           // the target the last preview began at (-1: the first)
};

}  // namespace tarnel
