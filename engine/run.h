// The one owner of a run's worker: made from a ready run request, it creates the worker,
// gives it the request, the report to fill and the host to tell, starts it, and can be
// waited on and asked to stop. Every front end, test and benchmark starts runs here.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "engine/run_report.h"
#include "engine/run_request.h"

namespace tarnel {

class CRunHost;
class CRunJournal;
class CTarnelThread;
class CThreadEnd;

class CRun {
 public:
  // Makes the worker of a run; a test or benchmark may give one that watches or changes a
  // step. The default makes a CTarnelThread.
  using WorkerFactory = std::function<std::unique_ptr<CTarnelThread>()>;

  // The report is cleared for this run and must outlive it, as must the host (none: nobody
  // watches). Nothing starts before Start.
  CRun(RunRequest request, CRunReport& report, CRunHost* host = nullptr, const WorkerFactory& makeWorker = {});
  // A run still going is stopped (the file in hand is finished) and waited for.
  ~CRun();
  CRun(const CRun&) = delete;
  CRun& operator=(const CRun&) = delete;

  // Starts the worker; false when no thread could be started (the report then ends
  // Refused and nothing was touched). Only the first call does anything.
  bool Start();
  // Waits until the run has ended completely (at once when it never started).
  void Wait();
  // False when the time ran out first.
  bool WaitFor(std::chrono::milliseconds timeout);
  // Asks the run to stop after the entry in hand: a file being rewritten is finished and
  // put in place, nothing further is begun, nothing is left half-written. Any thread.
  void Stop();
  // Started and not yet ended.
  bool IsRunning() const;
  // The undo journal that keeps every original the run replaces (see
  // CTarnelThread::SetJournal); it must outlive the run. Before Start.
  void SetJournal(CRunJournal* journal);

 private:
  std::unique_ptr<CTarnelThread> m_worker;
  std::shared_ptr<CThreadEnd> m_end;
  CRunReport& m_report;
  bool m_bStarted = false;
};

}  // namespace tarnel
