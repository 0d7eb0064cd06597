// The local chat commands as the page's calls reach them: through the
// dispatcher, with the program's worker pool beside them, met by a
// hand-driven peer on the loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "core/bridge/dispatcher.h"
#include "core/tests/support/test_context.h"
#include "localchat/commands/local_chat_commands.h"
#include "localchat/instance.h"
#include "localchat/tests/support/peer_frames.h"
#include "localchat/tests/support/test_peer.h"
#include "localchat/tests/temp_folder.h"

namespace tallowin::localchat {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::TestPeer;

class LocalChatDispatch : public ::testing::Test {
 protected:
  LocalChatDispatch() {
    ::setenv("XDG_DATA_HOME", folder_.path().c_str(), 1);
    ::setenv("TALLOWIN_LOCAL_CHAT_INTERFACES", "lo", 1);  // discovery stays on the loopback
    add_local_chat_commands(table_, holder_);
    ticker_ = std::thread([this] {
      while (!done_) {
        ctx_.main_thread.post([] {});  // lets the waits below look at the clock
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  ~LocalChatDispatch() override {
    done_ = true;
    ticker_.join();
  }

  // Sends a call the way the page does: without waiting for the one before.
  void send(
      const std::string& name, json args, std::function<void(Outcome)> resolve = [](Outcome) {}) {
    dispatcher_.dispatch(name, std::move(args), std::move(resolve));
  }

  // Runs the main thread until `done` holds or `limit` has passed.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    ctx_.main_thread.run_until([&] { return done() || std::chrono::steady_clock::now() > deadline; });
    return done();
  }

  std::optional<Outcome> call(const std::string& name, json args = json::object()) {
    std::optional<Outcome> result;
    send(name, std::move(args), [&](Outcome o) { result = std::move(o); });
    run_until([&] { return result.has_value(); });
    return result;
  }

  // Starts local chat and connects a peer it knows, whose Hello it accepted.
  std::unique_ptr<TestPeer> start_with_peer() {
    auto peer = std::make_unique<TestPeer>();
    auto started = call("local_chat_start", {{"userId", "ua"}, {"name", "Ada"}});
    EXPECT_TRUE(started && started->ok()) << "local chat did not start";
    if (!started) return nullptr;
    json entry = {{"userId", "up"}, {"publicKey", peer->key_text()}, {"name", "Pia"}, {"avatarUrl", nullptr}};
    EXPECT_TRUE(call("local_chat_set_directory", {{"entries", json::array({entry})}}));
    std::shared_ptr<Instance> instance;
    {
      std::lock_guard guard(holder_.lock);
      instance = holder_.running;
    }
    EXPECT_TRUE(peer->connect(instance->port()));
    EXPECT_TRUE(peer->handshake());
    EXPECT_TRUE(peer->read_frame());  // its Hello
    EXPECT_TRUE(peer->send_frame(HelloFrame{"up", "Pia", 1, false, {"typing", "read", "files"}}));
    EXPECT_TRUE(run_until([&] { return instance->sessions().contains(peer->key_text()); }));
    return peer;
  }

  testing::TempFolder folder_;
  tallowin::testing::TestContext ctx_;
  InstanceHolder holder_;
  CommandTable table_;
  Dispatcher dispatcher_{table_, ctx_.context};
  std::atomic<bool> done_{false};
  std::thread ticker_;
};

TEST_F(LocalChatDispatch, CommandsRunInTheOrderSent) {
  auto pia = start_with_peer();
  ASSERT_TRUE(pia);
  constexpr int kCalls = 1000;
  // Several rounds, since calls run out of order only now and then.
  for (int round = 0; round < 5; ++round) {
    int resolved = 0;
    for (int i = 0; i < kCalls; ++i)
      send("local_chat_typing", {{"chat", "room"}, {"typing", i % 2 == 0}}, [&](Outcome) { ++resolved; });
    ASSERT_TRUE(run_until([&] { return resolved == kCalls; }));

    std::vector<bool> seen;
    while (seen.size() < kCalls) {
      auto frame = pia->read_frame();
      ASSERT_TRUE(frame);
      if (auto* typing = std::get_if<TypingFrame>(&*frame)) seen.push_back(typing->typing);
    }
    for (int i = 0; i < kCalls; ++i) ASSERT_EQ(seen[i], i % 2 == 0) << "round " << round << ", call " << i;
    EXPECT_FALSE(seen.back()) << "the peer's last word is the last call's";
  }
}

TEST_F(LocalChatDispatch, SendsLeaveInTheOrderSent) {
  auto pia = start_with_peer();
  ASSERT_TRUE(pia);
  // Once a first message has come through, the session is live and caught
  // up: what follows is sent straight away, in the order the calls ran.
  auto first = call("local_chat_send",
                    {{"chat", "up"}, {"id", "first"}, {"body", "hi"}, {"replyTo", nullptr}, {"file", nullptr}});
  ASSERT_TRUE(first && first->ok());
  auto arrived = testing::next_of<MessageFrame>(*pia);
  ASSERT_TRUE(arrived && arrived->id == "first");
  constexpr int kCalls = 500;
  int resolved = 0;
  for (int i = 0; i < kCalls; ++i)
    send("local_chat_send",
         {{"chat", "up"}, {"id", "m" + std::to_string(i)}, {"body", "hi"}, {"replyTo", nullptr}, {"file", nullptr}},
         [&](Outcome) { ++resolved; });
  ASSERT_TRUE(run_until([&] { return resolved == kCalls; }));
  // The session's catch-up may send the first ones again; each new one is
  // the next sent.
  std::set<std::string> seen;
  while (seen.size() < kCalls) {
    auto message = testing::next_of<MessageFrame>(*pia);
    ASSERT_TRUE(message);
    if (message->id == "first" || seen.contains(message->id)) continue;
    ASSERT_EQ(message->id, "m" + std::to_string(seen.size()));
    seen.insert(message->id);
  }
}

// A peer that floods one signal while it sends messages in between: the
// page hears the signal a few times a second, ending with its latest state,
// and every message once, in order.
TEST_F(LocalChatDispatch, AFloodOfSignalsReachesThePageAsItsLatestStateAndEveryMessageGetsThrough) {
  struct Flood {
    const char* what;
    std::string_view event;
    std::function<Frame(int)> frame;
    Frame last;                                // sent after the last message
    std::function<bool(const json&)> is_last;  // the page heard `last`
  };
  const auto pia_idle = [](const json& peers) {
    return peers.size() == 1 && peers[0]["userId"] == "up" && peers[0]["idle"] == true;
  };
  const Flood floods[] = {
      {"typing", "local-chat-typing",
       [](int i) {
         return Frame(TypingFrame{std::nullopt, i % 2 == 0});
       },
       TypingFrame{std::nullopt, true}, [](const json& p) { return p["typing"] == true; }},
      {"idle", "local-chat-peers", [](int i) { return Frame(StatusFrame{i % 2 == 0}); }, StatusFrame{true}, pia_idle},
  };
  constexpr int kFrames = 20000;
  constexpr int kMessageEvery = 1000;
  for (const Flood& flood : floods) {
    SCOPED_TRACE(flood.what);
    auto pia = start_with_peer();
    ASSERT_TRUE(pia);
    ctx_.events.events.clear();
    // The page takes events while the flood comes, as the program's would.
    std::vector<std::string> sent;
    for (int i = kMessageEvery - 1; i < kFrames; i += kMessageEvery)
      sent.push_back(std::string(flood.what) + std::to_string(i));
    std::atomic<bool> flooded{false};
    bool written = true;
    const auto began = std::chrono::steady_clock::now();
    std::thread peer([&] {
      for (int i = 0; i < kFrames && written; ++i) {
        written = pia->send_frame(flood.frame(i));
        if (written && i % kMessageEvery == kMessageEvery - 1)
          written = pia->send_frame(MessageFrame{sent[i / kMessageEvery], std::nullopt, "Pia", "hi", 1000 + i, {}, {}});
      }
      written = written && pia->send_frame(flood.last);
      flooded = true;
    });

    // What the page heard: the messages, and the signal's events.
    const auto& heard = ctx_.events.events;
    auto messages = [&] {
      std::vector<std::string> ids;
      for (const auto& [event, payload] : heard)
        if (event == "local-chat-message") ids.push_back(payload["id"]);
      return ids;
    };
    // The last state is heard after the last message, which came before it.
    auto last_heard = [&] {
      for (auto it = heard.rbegin(); it != heard.rend(); ++it) {
        if (it->first == "local-chat-message") return false;
        if (it->first == flood.event) return flood.is_last(it->second);
      }
      return false;
    };
    const bool arrived = run_until([&] { return flooded && messages().size() == sent.size() && last_heard(); }, 60s);
    peer.join();
    ASSERT_TRUE(written);
    ASSERT_TRUE(arrived) << messages().size() << " of " << sent.size() << " messages";
    const auto elapsed = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(messages(), sent);
    const auto signals =
        std::count_if(heard.begin(), heard.end(), [&](const auto& e) { return e.first == flood.event; });
    // At once, then at most one an interval, and the last one at the end.
    EXPECT_LE(signals, 2 + elapsed / kPageSignalInterval) << "of " << kFrames + 1 << " frames";
    call("local_chat_stop");
  }
}

TEST_F(LocalChatDispatch, AMessageGoesThroughWhileEveryPoolThreadIsBusy) {
  // Every thread of the worker pool waits, as on open dialogs.
  std::promise<void> answered;
  std::shared_future<void> answer = answered.get_future().share();
  for (int i = 0; i < 8; ++i) asio::post(ctx_.workers.context(), [answer] { answer.wait(); });

  auto pia = start_with_peer();
  if (pia) {
    auto sent = call("local_chat_send",
                     {{"chat", "up"}, {"id", "m1"}, {"body", "still here"}, {"replyTo", nullptr}, {"file", nullptr}});
    EXPECT_TRUE(sent && sent->ok());
    auto message = testing::next_of<MessageFrame>(*pia);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->id, "m1");
    EXPECT_EQ(message->body, "still here");
  }
  answered.set_value();
}

}  // namespace
}  // namespace tallowin::localchat
