// Puts finished rewrites in place on a thread of its own. Putting a rewrite in place
// (mode, close, the rename over the original, which also frees the original's blocks) costs
// about as much as reading and rewriting a 100 KB file; done here, it overlaps the work on
// the next file. One rewrite at a time: the caller waits for the last before starting
// another, so the order of events on disk stays the caller's order.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/file_system.h"

namespace tarnel {

class CCommitThread {
 public:
  CCommitThread() = default;
  ~CCommitThread();  // waits for a started rewrite, then ends the thread
  CCommitThread(const CCommitThread&) = delete;
  CCommitThread& operator=(const CCommitThread&) = delete;

  // Starts committing a rewriter whose bytes are all written. Where no thread can be
  // started, the commit is done at once on the caller's thread.
  void Start(std::unique_ptr<CFileRewriter> writer);
  // With true, Start commits at once on the caller's thread (Busy and Wait work the same).
  // For a caller whose own thread has time to spare: handing a commit over costs two thread
  // switches, on a virtual machine as much as the commit's own system calls.
  void SetInline(bool inlineCommits) { m_bInline = inlineCommits; }
  // True between Start and Wait.
  bool Busy() const { return m_bBusy; }
  // Waits for the rewriter last started and hands it back with the result of its Commit
  // (its Error() tells why it failed). Null when nothing was started.
  std::unique_ptr<CFileRewriter> Wait(bool& committed);

 private:
  void Loop();
  bool EnsureThread();

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::thread m_thread;
  std::unique_ptr<CFileRewriter> m_writer;  // guarded by m_mutex while the thread runs
  bool m_bBusy = false;                     // only the owner's thread reads or writes it
  bool m_bQueued = false;                   // a writer waits for the thread
  bool m_bDone = false;                     // the thread finished the writer
  bool m_bCommitted = false;
  bool m_bQuit = false;
  bool m_bInline = false;  // only the owner's thread reads or writes it
};

}  // namespace tarnel
