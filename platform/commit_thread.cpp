/*
 * Runs one commit at a time on a worker thread that is started on first need and kept for later
 * ones. Start hands the writer over with m_bQueued, Loop commits it and sets m_bDone, and Wait
 * takes back the writer and its result. m_changed wakes whichever side is waiting.
 */
#include "platform/commit_thread.h"

#include <system_error>
#include <utility>

namespace tarnel {

CCommitThread::~CCommitThread() {
  bool committed = false;
  Wait(committed);
  if (m_thread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bQuit = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }
}

bool CCommitThread::EnsureThread() {
  if (m_thread.joinable()) return true;
  try {
    m_thread = std::thread([this] { Loop(); });
  } catch (const std::system_error&) {
    return false;  // no thread to be had: the caller commits on its own thread
  }
  return true;
}

void CCommitThread::Start(std::unique_ptr<CFileRewriter> writer) {
  bool committed = false;
  // A result not yet collected is dropped here together with its writer.
  Wait(committed);  // one at a time; callers wait first, this only keeps the rule
  m_bBusy = true;
  if (m_bInline || !EnsureThread()) {
    m_bCommitted = writer->Commit();
    m_writer = std::move(writer);
    // Set without a handover, so the next Wait returns at once.
    m_bDone = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writer = std::move(writer);
    m_bQueued = true;
    m_bDone = false;
  }
  m_changed.notify_all();
}

std::unique_ptr<CFileRewriter> CCommitThread::Wait(bool& committed) {
  committed = false;
  if (!m_bBusy) return nullptr;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return m_bDone; });
  m_bBusy = false;
  m_bDone = false;
  committed = m_bCommitted;
  return std::move(m_writer);
}

void CCommitThread::Loop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_changed.wait(lock, [this] { return m_bQueued || m_bQuit; });
    if (m_bQueued) {
      m_bQueued = false;
      // The pointer stays valid while the mutex is released for the slow commit: Wait moves
      // m_writer out only once m_bDone is set.
      CFileRewriter* writer = m_writer.get();
      lock.unlock();
      const bool committed = writer->Commit();
      lock.lock();
      m_bCommitted = committed;
      m_bDone = true;
      m_changed.notify_all();
    } else {
      return;
    }
  }
}

}  // namespace tarnel
