/*
 * Runs jobs on worker threads while their owner collects them in the order of submission. m_order
 * owns the items and is touched by the owner's thread alone, so it needs no lock; m_queue only
 * borrows pointers to those not yet begun. m_mutex guards that queue, the done flags and the quit
 * flag.
 */
#include "engine/contents_pool.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <system_error>
#include <utility>

#include "engine/run_host.h"

namespace tarnel {

// Zero is raised to 1: with a limit of 0, Full() would be true even with nothing held to take.
CContentsPool::CContentsPool(unsigned workers, std::size_t maxInFlight)
    : m_maxInFlight(std::max<std::size_t>(maxInFlight, 1)), m_nWanted(std::max(workers, 1u)) {}

CContentsPool::~CContentsPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bQuit = true;
    m_queue.clear();  // not begun: never run
  }
  m_work.notify_all();
  // Joining here keeps m_order, and so the items still running, alive until the threads end.
  for (std::thread& thread : m_threads) thread.join();
}

bool CContentsPool::Start() {
  m_threads.reserve(m_nWanted);
  for (unsigned i = 0; i < m_nWanted; ++i) {
    try {
      m_threads.emplace_back([this, i] { Loop(i); });
    } catch (const std::system_error&) {
      break;  // fewer threads than asked for: those started do the work
    }
  }
  return !m_threads.empty();
}

bool CContentsPool::Submit(std::unique_ptr<Item>& item) {
  Item* job = item.get();
  // A push at either end of a deque has no effect when it throws.
  try {
    m_order.push_back(std::move(item));
  } catch (const std::bad_alloc&) {
    return false;
  }
  try {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(job);
  } catch (const std::bad_alloc&) {
    // The pointer never reached m_queue, so no thread can hold it and ownership can go back to the
    // caller.
    item = std::move(m_order.back());
    m_order.pop_back();
    return false;
  }
  m_work.notify_one();
  return true;
}

bool CContentsPool::Append(std::unique_ptr<Item>& item) {
  item->m_bDone = true;  // no thread ever sees it
  try {
    m_order.push_back(std::move(item));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::size_t CContentsPool::Waiting() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queue.size();
}

std::unique_ptr<CContentsPool::Item> CContentsPool::TakeFront(bool wait) {
  if (m_order.empty()) return nullptr;
  Item* front = m_order.front().get();
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (wait) {
      // Only the front counts: if the second job finishes first, it stays held until the first is
      // taken.
      m_done.wait(lock, [front] { return front->m_bDone; });
    } else if (!front->m_bDone) {
      return nullptr;
    }
  }
  std::unique_ptr<Item> item = std::move(m_order.front());
  m_order.pop_front();
  return item;
}

void CContentsPool::Loop(unsigned worker) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_work.wait(lock, [this] { return m_bQuit || !m_queue.empty(); });
    if (m_bQuit) return;
    Item* job = m_queue.front();
    m_queue.pop_front();
    lock.unlock();
    job->Run(worker);
    lock.lock();
    job->m_bDone = true;
    // Once the lock is released the owner may destroy the item, so job must not be used after
    // this.
    m_done.notify_all();
  }
}

unsigned ContentWorkerCount(const RunOptions& options) {
  if (options.nContentWorkers != 0) return options.nContentWorkers;
  if (const char* text = std::getenv("TARNEL_CONTENT_WORKERS")) {
    char* rest = nullptr;
    const unsigned long n = std::strtoul(text, &rest, 10);
    // "8" gives 8; "8x", "0" and "2000" fall through to the hardware count.
    if (rest != text && *rest == '\0' && n >= 1 && n <= 1024) return static_cast<unsigned>(n);
  }
  // hardware_concurrency() may return 0 when the count is unknown, which gives 2.
  return std::max(2u, std::thread::hardware_concurrency());
}

}  // namespace tarnel
