// Undoing a recorded run (see platform/run_journal.h): its changes taken back in reverse
// order. A rename is taken back only while the renamed entry still has its new name and
// the old name is free (nothing is ever replaced); a file gets its kept original back only
// while it still holds exactly the bytes the run wrote (a file changed since is left as it
// is and reported). An undo is a run of its own, with its own journal: it can be undone.
// Front ends (tarnel-cli, the main window) choose a run, undo it through a run host that
// hears of every entry, and list the runs. No function throws.
#pragma once

#include <functional>
#include <string>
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

}  // namespace tarnel
