// The queue of events to the page, with the main thread and the intervals'
// timers stepped by the test: the main thread runs its tasks only when told,
// and an interval ends only when the test runs the timers' io_context.
#include "core/bridge/page_event_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tallowin {
namespace {

using namespace std::chrono_literals;

class SteppedMainThread final : public MainThread {
 public:
  void post(std::function<void()> task) override { tasks_.push_back(std::move(task)); }
  std::size_t waiting() const { return tasks_.size(); }
  void run() {
    auto tasks = std::move(tasks_);
    tasks_.clear();
    for (auto& task : tasks) task();
  }

 private:
  std::vector<std::function<void()>> tasks_;
};

// What the page heard, as "event key=value" lines.
struct HeardEvents final : EventSink {
  std::vector<std::string> lines;
  void emit(std::string_view event, const Json& payload) override {
    lines.push_back(std::string(event) + " " + payload.dump());
  }
  void send(std::string_view, const Bytes&) override {}
};

class PageEvents : public ::testing::Test {
 protected:
  // Ends every interval under way, and those that the signals they let
  // through begin, until none is left.
  void end_intervals() {
    timers_.restart();
    timers_.run();
  }
  std::vector<std::string> heard() {
    main_.run();
    return std::exchange(page_.lines, {});
  }

  SteppedMainThread main_;
  HeardEvents page_;
  asio::io_context timers_;
  std::shared_ptr<PageEventQueue> queue_ = PageEventQueue::create(main_, page_, timers_, 1ms);
};

TEST_F(PageEvents, ABurstOfASignalGoesAtOnceThenOnlyItsLatestStateEachInterval) {
  for (int i = 1; i <= 20000; ++i) queue_->signal("typing", "ann", i);
  queue_->signal("typing", "bob", 1);
  queue_->signal("peers", "", "first");
  queue_->emit("message", "m1");
  EXPECT_EQ(heard(), (std::vector<std::string>{"typing 1", "typing 1", "peers \"first\"", "message \"m1\""}));
  queue_->signal("peers", "", "second");
  queue_->signal("peers", "", "third");
  end_intervals();
  // Bob and the first peer list had nothing after them.
  EXPECT_EQ(heard(), (std::vector<std::string>{"typing 20000", "peers \"third\""}));
  // Once an interval passes without one, the next goes at once again.
  queue_->signal("typing", "ann", 0);
  EXPECT_EQ(heard(), (std::vector<std::string>{"typing 0"}));
}

TEST_F(PageEvents, WhileThePageWaitsASignalIsReplacedNotQueuedAndAMootOneIsDropped) {
  queue_->signal("typing", "ann", true);
  queue_->emit("message", "m1");
  queue_->signal("typing", "ann", false);
  queue_->signal("typing", "bob", true);
  queue_->emit("message", "m2");
  queue_->drop("typing", "bob");  // Bob's message ended his typing
  end_intervals();
  // Ann's later state took her first's place at the end; Bob's never came.
  EXPECT_EQ(heard(), (std::vector<std::string>{"message \"m1\"", "message \"m2\"", "typing false"}));

  queue_->signal("typing", "bob", true);
  queue_->drop("typing", "bob");
  queue_->signal("typing", "bob", false);  // within the interval of the one dropped
  EXPECT_EQ(heard(), std::vector<std::string>{});
  end_intervals();
  EXPECT_EQ(heard(), (std::vector<std::string>{"typing false"}));
}

TEST_F(PageEvents, MessagesAreNeverDroppedAndTheMainThreadHoldsOneTaskForAllOfThem) {
  for (int i = 0; i < 10000; ++i) queue_->emit("message", i);
  EXPECT_EQ(main_.waiting(), 1u);
  const auto lines = heard();
  ASSERT_EQ(lines.size(), 10000u);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(lines[i], "message " + std::to_string(i));
  queue_->emit("message", "after");
  EXPECT_EQ(main_.waiting(), 1u) << "a new batch once the last was taken";
  EXPECT_EQ(heard(), (std::vector<std::string>{"message \"after\""}));
}

}  // namespace
}  // namespace tallowin
