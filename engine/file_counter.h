// A quick count of the files a run will meet, taken on its own thread while the run goes
// on, so that a front end can show "files done of files found". It walks the targets as
// the worker does (links inside folders not followed, subfolders only when asked, the
// run's excludes, includes and version-control rule applied) but only lists folders.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/entry_filter.h"

namespace tarnel {

class CFileCounter {
 public:
  CFileCounter() = default;
  CFileCounter(const CFileCounter&) = delete;
  CFileCounter& operator=(const CFileCounter&) = delete;
  ~CFileCounter();

  // Starts counting below the targets (file-system bytes). False when no thread could be
  // made: then nothing is found and the count is never done.
  bool Start(std::vector<std::string> targets, bool subfolders, CEntryFilter filter);
  // Stops counting (the count is then not done) and waits for the thread.
  void Stop();

  // The files found so far.
  std::uint64_t Found() const { return m_nFound.load(std::memory_order_relaxed); }
  // The count is complete: every target was walked.
  bool Done() const { return m_bDone.load(std::memory_order_acquire); }

 private:
  void Count();
  void CountFolder(int dirFd, const std::string& relPath);

  std::vector<std::string> m_targets;
  bool m_bSubfolders = true;
  CEntryFilter m_filter;
  std::thread m_thread;
  std::atomic<std::uint64_t> m_nFound{0};
  std::atomic<bool> m_bDone{false};
  std::atomic<bool> m_bStop{false};
};

}  // namespace tarnel
