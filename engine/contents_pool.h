// Several files' contents at once: jobs handed over in the walk's order run on a pool of
// threads, and come back in that same order. The owner adds jobs (and items already done,
// such as report entries met between them) at the back and takes them from the front
// once they have run, so whatever it does with a job's result (reporting it, putting the
// file in place, recording it in the journal) happens in the order a single thread would
// have done it. The pool only runs and orders; it knows nothing of files.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnel {

struct RunOptions;

class CContentsPool {
 public:
  class Item {
   public:
    virtual ~Item() = default;
    // The work, on a pool thread; worker is the thread's index (for state kept per
    // thread). Must not throw.
    virtual void Run(unsigned worker) = 0;

   private:
    friend class CContentsPool;
    bool m_bDone = false;  // guarded by the pool's mutex
  };

  // workers: threads to run; maxInFlight: items held at most (the owner waits for the
  // front before adding more), so the memory and descriptors the items hold stay bounded.
  CContentsPool(unsigned workers, std::size_t maxInFlight);
  // Waits for every item being run, drops those not begun, ends the threads.
  ~CContentsPool();
  CContentsPool(const CContentsPool&) = delete;
  CContentsPool& operator=(const CContentsPool&) = delete;

  // Starts the threads; false when not even one could be started (nothing is usable then).
  bool Start();
  unsigned Workers() const { return static_cast<unsigned>(m_threads.size()); }

  // Adds an item to be run behind every item already held; call only when !Full(). False
  // where there was no memory to hold it: item is then still the caller's.
  bool Submit(std::unique_ptr<Item>& item);
  // Adds an item that needs no running (it is done as it is) behind the others; false as
  // Submit.
  bool Append(std::unique_ptr<Item>& item);
  bool Empty() const { return m_order.empty(); }
  bool Full() const { return m_order.size() >= m_maxInFlight; }
  // Jobs handed over that no thread has begun yet.
  std::size_t Waiting() const;
  // The front item once it has run: with wait, waits for it; without, null while it runs.
  // Null when nothing is held.
  std::unique_ptr<Item> TakeFront(bool wait);

 private:
  void Loop(unsigned worker);

  std::size_t m_maxInFlight;
  unsigned m_nWanted;
  std::vector<std::thread> m_threads;
  // Everything held, in the owner's order; only the owner's thread changes it.
  std::deque<std::unique_ptr<Item>> m_order;
  mutable std::mutex m_mutex;
  std::condition_variable m_work;  // a job is queued, or quit
  std::condition_variable m_done;  // a job has run
  std::deque<Item*> m_queue;       // jobs not yet begun, in order (guarded)
  bool m_bQuit = false;            // guarded
};

// How many threads replace file contents: RunOptions::nContentWorkers where set, else
// TARNEL_CONTENT_WORKERS from the environment, else one per hardware thread and at least
// two. 1 keeps all the work on the walk's own thread.
unsigned ContentWorkerCount(const RunOptions& options);

}  // namespace tarnel
