#include "platform/worker_thread.h"

#include <system_error>
#include <thread>

namespace tarnel {

void CThreadEnd::Wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_done.wait(lock, [this] { return m_bDone; });
}

bool CThreadEnd::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_done.wait_for(lock, timeout, [this] { return m_bDone; });
}

bool CThreadEnd::IsDone() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bDone;
}

int CThreadEnd::ExitCode() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nExitCode;
}

void CThreadEnd::Signal(int exitCode) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bDone = true;
    m_nExitCode = exitCode;
  }
  m_done.notify_all();
}

CWinThread::CWinThread() : m_end(std::make_shared<CThreadEnd>()) {}

CWinThread::~CWinThread() = default;

bool CWinThread::ResumeThread() {
  if (m_bStarted) return true;
  // Set before the thread exists: once it runs, the object may already be deleted.
  m_bStarted = true;
  try {
    std::thread thread([this] { Run(); });
    thread.detach();
  } catch (const std::system_error&) {
    // The system refused a new thread; report it as a result, the object stays unstarted.
    m_bStarted = false;
    return false;
  }
  return true;
}

bool CWinThread::InitInstance() { return true; }

bool CWinThread::OnIdle(long) { return false; }

int CWinThread::ExitInstance() { return 0; }

void CWinThread::Run() {
  // Keep the end handle on this thread's stack: the object may delete itself below.
  std::shared_ptr<CThreadEnd> end = m_end;
  if (InitInstance()) {
    long count = 0;
    while (OnIdle(count)) ++count;
  }
  const int exitCode = ExitInstance();
  if (m_bAutoDelete) delete this;
  end->Signal(exitCode);
}

}  // namespace tarnel
