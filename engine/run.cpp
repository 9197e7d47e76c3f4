/*
 * Binds one worker to one report: the constructor readies both, Start resumes the thread, and
 * Wait, WaitFor and IsRunning go through the shared end object, with m_bStarted keeping them from
 * waiting on a thread that never ran.
 */
#include "engine/run.h"

#include "engine/tarnel_thread.h"

namespace tarnel {

CRun::CRun(RunRequest request, CRunReport& report, CRunHost* host, const WorkerFactory& makeWorker)
    : m_report(report) {
  m_worker = makeWorker ? makeWorker() : std::make_unique<CTarnelThread>();
  // This object deletes the worker, once its thread has ended.
  m_worker->m_bAutoDelete = false;
  // Clear also resets the dry-run flag, so it comes before SetDryRun, and request is read here
  // before Prepare takes it by move.
  m_report.Clear();
  m_report.SetDryRun(request.options.bDryRun);
  m_worker->Prepare(std::move(request), &m_report, host);
  m_end = m_worker->GetThreadEnd();
}

CRun::~CRun() {
  if (!m_bStarted) return;
  Stop();
  Wait();
}

bool CRun::Start() {
  if (m_bStarted) return true;
  if (!m_worker->ResumeThread()) {
    m_report.SetRefusal("作業用のスレッドを開始できませんでした。", "the worker thread could not be started");
    return false;
  }
  m_bStarted = true;
  return true;
}

void CRun::Wait() {
  if (m_bStarted) m_end->Wait();
}

bool CRun::WaitFor(std::chrono::milliseconds timeout) { return !m_bStarted || m_end->WaitFor(timeout); }

void CRun::Stop() { m_worker->Stop(); }

bool CRun::IsRunning() const { return m_bStarted && !m_end->IsDone(); }

void CRun::SetJournal(CRunJournal* journal) {
  if (!m_bStarted) m_worker->SetJournal(journal);
}

}  // namespace tarnel
