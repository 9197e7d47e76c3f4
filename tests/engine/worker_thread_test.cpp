// The thread base: nothing runs before the start, then InitInstance, the idle steps,
// ExitInstance, and the object deletes itself.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/worker_thread.h"

namespace tarnel::test {
namespace {

struct Log {
  std::vector<std::string> calls;
};

// Writes each stage of its life to a log outside itself, since the object may be gone by the time
// the calls are compared.
class Recorder : public CWinThread {
 public:
  Recorder(Log* log, bool init, int steps) : m_log(log), m_bInit(init), m_nSteps(steps) {}
  ~Recorder() override { m_log->calls.push_back("deleted"); }
  bool InitInstance() override {
    m_log->calls.push_back("init " + m_strInput);
    return m_bInit;
  }
  bool OnIdle(long count) override {
    m_log->calls.push_back("idle " + std::to_string(count));
    // True asks for another idle step: with m_nSteps 3, counts 0 and 1 return true and count 2
    // returns false, which makes three calls.
    return count + 1 < m_nSteps;
  }
  int ExitInstance() override {
    m_log->calls.push_back("exit");
    return 7;
  }
  std::string m_strInput;

 private:
  Log* m_log;
  bool m_bInit;
  int m_nSteps;
};

TEST(WorkerThread, RunsItsLifeOnceStartedAndDeletesItself) {
  struct Case {
    bool init;
    int steps;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {true, 3, {"init filled", "idle 0", "idle 1", "idle 2", "exit", "deleted"}},
      {false, 3, {"init filled", "exit", "deleted"}},
  };
  for (const Case& c : cases) {
    Log log;
    auto* thread = new Recorder(&log, c.init, c.steps);
    // The end object is fetched before the start, because afterwards the thread may delete itself
    // at any moment and its pointer must not be used.
    const auto end = thread->GetThreadEnd();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(end->IsDone());
    EXPECT_TRUE(log.calls.empty());  // created suspended
    thread->m_strInput = "filled";   // inputs are filled before the start
    ASSERT_TRUE(thread->ResumeThread());
    ASSERT_TRUE(end->WaitFor(std::chrono::seconds(10)));
    // A failed InitInstance skips the idle steps but not ExitInstance, whose 7 is still the exit
    // code. "deleted" must already be logged when the wait returns.
    EXPECT_EQ(log.calls, c.calls);
    EXPECT_EQ(end->ExitCode(), 7);
  }
}

TEST(WorkerThread, OwnerDeletesWhenAutoDeleteIsOff) {
  Log log;
  auto* thread = new Recorder(&log, true, 1);
  thread->m_bAutoDelete = false;
  const auto end = thread->GetThreadEnd();
  ASSERT_TRUE(thread->ResumeThread());
  end->Wait();
  // No "deleted" yet: the object outlives its thread until the test deletes it.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"init ", "idle 0", "exit"}));
  delete thread;
  EXPECT_EQ(log.calls.back(), "deleted");
}

}  // namespace
}  // namespace tarnel::test
