// Threads the program starts meet their faults on their own.
#include "core/lifecycle/named_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <asio/post.hpp>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/lifecycle/worker_pool.h"

namespace tallowin {
namespace {

// Guards g_reports, which is written from the thread that reports a fault and read by the test.
std::mutex g_lock;
std::vector<std::string> g_reports;

// The reporter is a plain function with no state of its own, so what it hears goes into globals
// that SetUp clears before each test.
void record(std::string_view thread, std::string_view description) {
  std::lock_guard hold(g_lock);
  g_reports.push_back(std::string(thread) + ": " + std::string(description));
}

class NamedThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reports.clear();
    set_thread_fault_reporter(record);
  }
  std::vector<std::string> reports() {
    std::lock_guard hold(g_lock);
    return g_reports;
  }
};

TEST_F(NamedThreadTest, AFaultEndsOnlyItsThreadAndIsReportedOnce) {
  std::string name;
  // The thread writes to a local of the test; join() makes it finish before name is read.
  spawn_named_thread("capture-speaker-and-more", [&name] {
    char text[32] = {};
    pthread_getname_np(pthread_self(), text, sizeof(text));
    name = text;
    throw std::runtime_error("the device vanished");
  }).join();
  // Linux limits a thread name to 15 characters plus the terminating null, so the system shows a
  // shortened name while the report keeps the full one.
  EXPECT_EQ(name, "capture-speaker");
  EXPECT_EQ(reports(), std::vector<std::string>{"capture-speaker-and-more: the device vanished"});
}

TEST_F(NamedThreadTest, TheWorkerPoolGoesOnAfterAFaultingTask) {
  // With a single worker, the second task can run only if that worker outlived the first task's
  // exception. It also runs after the fault was handled, so the report is complete when checked.
  WorkerPool pool(1);
  asio::post(pool.context(), [] { throw std::logic_error("a task lost its state"); });
  std::promise<void> next;
  asio::post(pool.context(), [&next] { next.set_value(); });
  ASSERT_EQ(next.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(reports(), std::vector<std::string>{"worker: a task lost its state"});
}

}  // namespace
}  // namespace tallowin
