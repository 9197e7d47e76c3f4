#include "platform/worker_thread.h"

#include <pthread.h>

#include <cstddef>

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

namespace {

// The walk descends one call per folder level: the worker's stack is sized for that, not
// left to the process's stack limit (which may be a few megabytes). Only the pages used
// are ever backed by memory.
constexpr std::size_t kWorkerStackSize = std::size_t{256} << 20;

extern "C" void* RunWorkerThread(void* object) {
  static_cast<CWinThread*>(object)->RunThread();
  return nullptr;
}

}  // namespace

bool CWinThread::ResumeThread() {
  if (m_bStarted) return true;
  // Set before the thread exists: once it runs, the object may already be deleted.
  m_bStarted = true;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    m_bStarted = false;
    return false;
  }
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int result = -1;
  // Where so large a stack cannot be had, the system's default size still runs the walk.
  if (pthread_attr_setstacksize(&attributes, kWorkerStackSize) == 0) {
    result = pthread_create(&thread, &attributes, RunWorkerThread, this);
  }
  if (result != 0) {
    pthread_attr_destroy(&attributes);
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    result = pthread_create(&thread, &attributes, RunWorkerThread, this);
  }
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    // The system refused a new thread; report it as a result, the object stays unstarted.
    m_bStarted = false;
    return false;
  }
  return true;
}

bool CWinThread::InitInstance() { return true; }

bool CWinThread::OnIdle(long) { return false; }

int CWinThread::ExitInstance() { return 0; }

void CWinThread::RunThread() {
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
