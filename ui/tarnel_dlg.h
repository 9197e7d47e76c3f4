// The main window: the search and replace texts (or the name of a search/replace list),
// the options, the target list, Start, and the progress of a run.
//
// The window is the run host of its worker. The worker's calls that touch the window are
// carried out on the GUI thread (blocking queued calls); its progress values go straight
// into the progress control, whose 20 ms timer repaint reads them.
#pragma once

#include <QCheckBox>
#include <QDialog>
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
#include <vector>

#include "engine/run_host.h"
#include "ui/catalog_dlg.h"
#include "lists/list_file.h"
#include "ui/dialog_layout.h"
#include "ui/path_text.h"
#include "ui/text_progress_ctrl.h"

class QMimeData;

namespace tarnel {

class CTarnelThread;
class CThreadEnd;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDM_ABOUTBOX = 0x0010;
inline constexpr int REFRESH_TIMER_ID = 100;
inline constexpr int REFRESH_TIMER_MS = 20;

class CTarnelDlg : public QDialog, public CRunHost {
  Q_OBJECT

 public:
  explicit CTarnelDlg(QWidget* parent = nullptr);
  ~CTarnelDlg() override;

  int DoModal();
  // The control with a template id (nullptr for an unknown id).
  QWidget* GetDlgItem(int id) const;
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
  void OnStart();
  void OnTimer(int id);
  void OnUseList();
  void OnPickList();
  void OnOK();

  // A run exists (from Start until the worker has ended).
  bool IsRunning() const { return m_pThread != nullptr; }
  // The last run's worker has ended completely (true when there was none).
  bool IsRunFinished() const;
  // Bytes of a target-list entry.
  std::string TargetBytes(int index) const;

  // ---- The run host (called on the worker's thread) ----
  RunOptions GetRunOptions() override;
  int GetTargetCount() override;
  int GetTargetSelection() override;
  void SelectTarget(int index) override;
  std::string GetTargetText(int index) override;
  void SetProgressRange(std::int64_t lower, std::int64_t upper) override;
  void SetProgressPos(std::int64_t pos) override;
  void SetProgressText(const std::string& text) override;
  void ShowProgressText() override;
  void EnableControls(bool enable) override;
  void ClearRun() override;
  void OnFileRewritten(const std::string& path, bool changed, std::size_t replacements) override;
  void OnEntryRenamed(const std::string& from, const std::string& to) override;
  void OnEntrySkipped(const std::string& path, SkipReason reason, int error) override;
  void OnCharactersSubstituted(const std::string& path, std::size_t count) override;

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
  CTarnelThread* m_pThread = nullptr;
  std::string m_strListFolder;
  CReplaceListCatalogDlg m_catalogDlg;
  QIcon m_hIcon;

  // What the last run reported (for the user's summary and for tests).
  // Counted on the worker's thread, read after the run.
  struct RunTally {
    std::atomic<std::size_t> filesRewritten{0};
    std::atomic<std::size_t> filesChanged{0};
    std::atomic<std::size_t> entriesRenamed{0};
    std::atomic<std::size_t> entriesSkipped{0};
    std::atomic<std::size_t> charactersSubstituted{0};  // written as ・ by conversions
    void Reset() {
      filesRewritten = 0;
      filesChanged = 0;
      entriesRenamed = 0;
      entriesSkipped = 0;
      charactersSubstituted = 0;
    }
  };
  RunTally m_lastRun;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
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
  // The search or replace text in Shift_JIS; false (after the message) when a character
  // has no Shift_JIS X 0213 code.
  bool ToSjis(const std::string& utf8, const QString& fieldName, std::string& out);
  // Reads the list and fills the worker with its pairs or codes; the problem that refuses
  // the start, if any.
  ListFileRead FillPairsFromList(CTarnelThread& worker, const std::string& path);
  CTarnelThread* CreateWorker();
  void AbandonWorker();
  // Runs fn on the GUI thread and waits for it (directly when already there).
  template <typename Fn>
  void OnGuiThread(Fn&& fn);

  std::map<int, QWidget*> m_controls;
  CDialogLayout m_layout;
  std::map<int, int> m_timers;  // our timer id -> Qt's
  CPathField m_targetField;
  std::shared_ptr<CThreadEnd> m_runEnd;
};

}  // namespace tarnel
