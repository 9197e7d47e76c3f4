// The worker's state for the content threads (engine/pooled_contents.cpp has the rules):
// the pool, each thread's cursor and buffer, and the items of the walk's order.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/contents_pool.h"
#include "engine/tarnel_thread.h"

namespace tarnel {

struct CTarnelThread::PooledContents {
  using Identity = std::pair<std::uint64_t, std::uint64_t>;

  // What one content thread keeps from file to file.
  struct Worker {
    CReplaceCore::Cursor cursor;
    std::string readBuffer;
  };

  // An item of the order: a file or an entry met between files.
  class Item : public CContentsPool::Item {
   public:
    // Back on the worker's thread, in order.
    virtual void Finish(CTarnelThread& owner) = 0;
  };

  class Entry final : public Item {
   public:
    Entry(ReportEntry entry, bool afterCommit) : m_entry(std::move(entry)), m_bAfterCommit(afterCommit) {}
    void Run(unsigned) override {}
    void Finish(CTarnelThread& owner) override {
      if (!owner.m_bRunning) return;  // met after the stop, as a single thread never would be
      if (m_bAfterCommit) owner.FinishCommit();
      owner.Tell(std::move(m_entry));
    }

   private:
    ReportEntry m_entry;
    bool m_bAfterCommit;
  };

  class Job final : public Item {
   public:
    // Takes the opened file only once nothing can fail any more: where the job cannot be
    // made, the caller still holds it.
    Job(CTarnelThread& owner, PooledContents& pooled, const std::string& path, std::unique_ptr<ContentsFile>& opened,
        EncodingState state)
        : m_owner(owner), m_pooled(pooled), m_path(path), m_state(state) {
      file = std::move(opened);
    }

    void Run(unsigned worker) override {
      // Not begun before the run was asked to stop: never begun at all.
      if (!m_owner.m_bRunning) {
        m_bDropped = true;
        return;
      }
      Worker& own = *m_pooled.workers[worker];
      try {
        m_owner.ReplaceOpenFile(m_path, *file, m_state, own.cursor, own.readBuffer, false, m_outcome);
      } catch (const std::bad_alloc&) {
        m_outcome = ContentsOutcome();
        m_outcome.Skip(SkipReason::CannotRead, ENOMEM);
      }
      // The new copy's attributes and its start to disk are this thread's share of the commit.
      if (m_outcome.writer) (void)m_outcome.writer->PrepareRename();
      m_outcome.before = {};  // the buffer goes on to the next file
      // A thread keeps a buffer of a usual size; one grown for a large file is given back,
      // so that every thread's largest file is not held at once for the whole run.
      if (own.readBuffer.capacity() > kKeptBuffer) std::string().swap(own.readBuffer);
    }

    void Finish(CTarnelThread& owner) override {
      m_pooled.Forget(*this);
      // Once the run is asked to stop, a file not yet put in place is left as it was (its
      // new copy is removed with the rewriter) and not reported: the run ends as a single
      // thread's would, after the file in hand.
      if (m_bDropped || !owner.m_bRunning) return;
      owner.FinishContents(m_path, m_outcome);
    }

    Identity folderId{};
    std::unique_ptr<ContentsFile> file;

   private:
    CTarnelThread& m_owner;
    PooledContents& m_pooled;
    std::string m_path;
    EncodingState m_state;
    ContentsOutcome m_outcome;
    bool m_bDropped = false;
  };

  static constexpr std::size_t kKeptBuffer = 1u << 20;
  // Files held at most: enough that a large file at the front leaves the other threads
  // files to go on with (file sizes vary a hundredfold), few enough that their descriptors
  // (four each once written) stay far below the usual limit of 1,024.
  static std::size_t MaxInFlight(unsigned threads) { return std::min<std::size_t>(16 * std::size_t{threads}, 64); }

  PooledContents(unsigned threads, std::size_t sizeLimit)
      : pool(threads, MaxInFlight(threads)), largestPooled(sizeLimit) {
    workers.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) workers.push_back(std::make_unique<Worker>());
  }

  // False where there was no memory to note it (nothing is noted then).
  bool Remember(const Job& job) {
    try {
      folders.insert(job.folderId);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  void Forget(const Job& job) {
    if (auto it = folders.find(job.folderId); it != folders.end()) folders.erase(it);
  }

  // A descriptor of the folder being walked, opened once for all its files' jobs: a job
  // keeps its folder open past the walk's own descriptor. Handed out while walkFolder is
  // the walk's folder (DropSharedFolder ends that as the walk leaves it).
  const CDirHandle* walkFolder = nullptr;
  std::shared_ptr<const CDirHandle> sharedFolder;
  Identity sharedFolderId{};

  std::vector<std::unique_ptr<Worker>> workers;  // before the pool: its threads use them
  CContentsPool pool;
  // A larger file stays on the worker's thread (read a window at a time, or whole where a
  // pattern needs that, with the host seeing its progress): the threads then never hold
  // more than this much of a file each.
  std::size_t largestPooled;
  // Folders of the jobs held, by device and inode. (A file of a job held is known by its
  // lock: see OpenContentsFile.)
  std::multiset<Identity> folders;
};

}  // namespace tarnel
