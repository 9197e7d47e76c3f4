// Undoing a recorded run (see platform/run_journal.h): its changes taken back in reverse
// order. A rename is taken back only while the renamed entry still has its new name and
// the old name is free (nothing is ever replaced); a file gets its kept original back only
// while it still holds exactly the bytes the run wrote (a file changed since is left as it
// is and reported). An undo is a run of its own, with its own journal: it can be undone.
// Front ends (tarnel-cli, the main window) choose a run, undo it through a run host that
// hears of every entry, and list the runs. No function throws.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/run_host.h"
#include "engine/run_report.h"
#include "engine/run_request.h"
#include "platform/run_journal.h"

namespace tarnel {

class CTarnelThread;

// What a filled worker is about to do, for its journal's header: the targets (a relative
// one made absolute from the current folder), its pairs and conversion codes. A front end
// begins a CRunJournal with it and hands the journal to the worker (SetJournal).
RunDescription DescribeRun(const RunRequest& request);

enum class UndoChoiceStatus {
  Ready,          // id names the run to undo
  NothingToUndo,  // no recorded run is in effect
  NotFound,       // no run has that id
  AlreadyUndone,  // undoneBy undid it: undo that one to bring it back
  Live,           // the run is still going on
};

struct UndoChoice {
  UndoChoiceStatus status = UndoChoiceStatus::NothingToUndo;
  std::string id;
  std::string undoneBy;
};

// The run a plain undo takes back: among the runs still in effect (never undone, or whose
// undo was undone in turn), the one whose effect came last. For a run redone by undoing
// its undo, that is the redo (undoing it undoes the run again).
UndoChoice ChooseRunToUndo(const std::vector<RunSummary>& runs);
// The run id, when it may be undone.
UndoChoice CheckRunToUndo(const std::vector<RunSummary>& runs, const std::string& id);

enum class UndoResult {
  Done,        // every entry was handled (each reported to the host)
  Stopped,     // keepGoing said no: the undo can be gone on with by undoing the run again
  NotStarted,  // the run could not be read or the undo's journal not begun (error says why)
};

// Undoes run id of runsFolder, reporting every entry to report and host (Rewritten: the
// original is back; Untouched: it already was; Renamed; Skipped with the reason). An undo of id that was cut short earlier is gone on with, in its own journal.
// keepGoing (may be empty) is asked before each entry. undoId receives the undo's run id.
UndoResult UndoRun(const std::string& runsFolder, const std::string& id, CRunReport& report, CRunHost& host,
                   const std::function<bool()>& keepGoing, std::string& undoId, int* error = nullptr);

// An undo on a thread of its own, for a front end whose own thread must stay free (the main
// window repaints and shows progress meanwhile). The host is told as UndoRun tells it, from
// the undo's thread; OnRunEnded is always its last call, also when the undo never started.
// A stop takes effect between entries: each file is restored whole or not at all, and the
// rest stay as the run left them until the run is undone again.
class CUndoJob {
 public:
  // The report and the host must outlive the job.
  CUndoJob(std::string runsFolder, std::string id, CRunReport& report, CRunHost& host);
  // An undo still going is stopped after the entry in hand and waited for.
  ~CUndoJob();
  CUndoJob(const CUndoJob&) = delete;
  CUndoJob& operator=(const CUndoJob&) = delete;

  // False when no thread could be started (nothing was touched). Only the first call does
  // anything.
  bool Start();
  // Asks the undo to stop after the entry in hand. Any thread.
  void Stop();
  // Waits until the undo has ended (at once when it never started).
  void Wait();
  // False when the time ran out first.
  bool WaitFor(std::chrono::milliseconds timeout);
  bool IsRunning() const;

  // Once ended: what UndoRun returned, the undo's run id, and why it did not start.
  UndoResult Result() const { return m_result; }
  const std::string& UndoId() const { return m_strUndoId; }
  int Error() const { return m_nError; }

 private:
  void Body();

  std::string m_strRunsFolder;
  std::string m_strId;
  CRunReport& m_report;
  CRunHost& m_host;
  std::thread m_thread;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bEnded{false};
  UndoResult m_result = UndoResult::NotStarted;
  std::string m_strUndoId;
  int m_nError = 0;
};

}  // namespace tarnel
