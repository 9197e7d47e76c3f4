// A worker thread with the life of the framework's idle-driven thread object: created
// suspended so that its creator can fill its inputs, started once, then InitInstance, then
// OnIdle(0), OnIdle(1), ... while it returns true, then ExitInstance, and finally (by
// default) it deletes itself.
//
// Because the object may be gone when the thread ends, whoever needs to wait for the end
// takes the thread's end handle (CThreadEnd) before starting it and waits on that.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tarnel {

// Signalled after the thread has run ExitInstance and deleted its object. Shared between
// the thread and any waiter, so it outlives the thread object.
class CThreadEnd {
 public:
  void Wait();
  // False when the time ran out first.
  bool WaitFor(std::chrono::milliseconds timeout);
  bool IsDone();
  // The value ExitInstance returned; meaningful once the end is signalled.
  int ExitCode();

  void Signal(int exitCode);

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_bDone = false;
  int m_nExitCode = 0;
};

class CWinThread {
 public:
  CWinThread();
  virtual ~CWinThread();
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

  // Starts the thread. Only the first call does anything; false when the thread could not
  // be started (the object then stays with its creator, who must delete it).
  bool ResumeThread();
  bool IsStarted() const { return m_bStarted; }
  std::shared_ptr<CThreadEnd> GetThreadEnd() const { return m_end; }

  // Returning false skips the idle loop; ExitInstance still runs.
  virtual bool InitInstance();
  // Called with 0, 1, 2, ... until it returns false.
  virtual bool OnIdle(long count);
  // Its result becomes the thread's exit code.
  virtual int ExitInstance();

  // When true (the default), the object deletes itself after ExitInstance. When false, the
  // owner deletes it, but only after the end has been signalled.
  bool m_bAutoDelete = true;

  // The thread's body: InitInstance, OnIdle until it returns false, ExitInstance. Called
  // on the thread ResumeThread starts.
  void RunThread();

 private:

  std::shared_ptr<CThreadEnd> m_end;
  bool m_bStarted = false;
};

}  // namespace tarnel
