/*
 * Runs real instances over loopback sockets and checks the life of a session: dialing, handshake,
 * Hello, frames in both directions, and the ways it ends. The other side is either a second
 * instance or a TestPeer, which a test drives step by step so that it can send wrong frames, stay
 * silent or stop reading. Instances work on their own threads, so a test polls with eventually()
 * for a state that should come and sleeps for a fixed time where something should not happen. The
 * last tests cover the identity file and the start and stop of the one running instance in a
 * holder.
 */
#include "localchat/instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <fstream>

#include <asio/executor_work_guard.hpp>
#include <thread>

#include "core/lifecycle/worker_pool.h"
#include "localchat/session/connection.h"
#include "localchat/tests/hex.h"
#include "localchat/tests/support/instance_fixture.h"
#include "localchat/tests/support/test_peer.h"
#include "localchat/tests/temp_folder.h"

namespace tallowin::localchat {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using testing::TempFolder;
using testing::TestPeer;

using SessionTest = testing::InstanceFixture;
using testing::closed_port;
using testing::EventLog;
using testing::eventually;
using testing::loopback;

TEST_F(SessionTest, InstancesInEachOthersDirectoriesHoldExactlyOneSession) {
  EventLog& a_events = new_log();
  EventLog& b_events = new_log();
  auto a = start("ua", "Ada", &a_events);
  auto b = start("ub", "Bea", &b_events);
  // Both directories must be filled before the dial, because a side closes a connection whose key
  // it does not find there.
  know(*a, "ub", b->key_text());
  know(*b, "ua", a->key_text());

  // The first address refuses; the second is tried next.
  a->maybe_dial(b->key_text(), {loopback(closed_port()), loopback(b->port())});
  ASSERT_TRUE(
      eventually([&] { return a->sessions().contains(b->key_text()) && b->sessions().contains(a->key_text()); }));
  EXPECT_TRUE(a->is_dialing(b->key_text())) << "the dial set keeps the key while the session lives";

  a->maybe_dial(b->key_text(), {loopback(b->port())});  // a session exists: ignored
  b->maybe_dial(a->key_text(), {loopback(a->port())});
  // An unwanted second session cannot be polled for, so this pause gives one time to appear before
  // the counts are read.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(a->sessions().sessions().size(), 1u);
  EXPECT_EQ(b->sessions().sessions().size(), 1u);

  const auto a_peers = a->peers();
  ASSERT_EQ(a_peers.size(), 1u);
  EXPECT_EQ(a_peers[0].user_id, "ub");
  EXPECT_EQ(a_peers[0].name, "Bea");
  EXPECT_FALSE(a_peers[0].idle);
  const auto session = a->sessions().find(b->key_text());
  EXPECT_EQ(session->identity().dialer_key, a->key_text());
  EXPECT_EQ(session->identity().features, own_features());
  EXPECT_GE(a_events.size(), 1u);
  EXPECT_GE(b_events.size(), 1u);
}

TEST_F(SessionTest, CrossingDialsLeaveTheSessionOpenedByTheSmallerKey) {
  // A context of its own, run only once both dials are queued, so that both
  // connections are made before either session exists.
  asio::io_context io;
  auto create = [&](const std::string& user) {
    auto created = Instance::create(io, user, user, options(user));
    // EXPECT rather than ASSERT, since a googletest ASSERT returns without a value and so does not
    // compile in a lambda that returns one.
    EXPECT_TRUE(created.ok()) << created.error();
    return created.value();
  };
  auto a = create("ua");
  auto b = create("ub");
  know(*a, "ub", b->key_text());
  know(*b, "ua", a->key_text());
  a->maybe_dial(b->key_text(), {loopback(b->port())});
  b->maybe_dial(a->key_text(), {loopback(a->port())});
  // The guard keeps run() from returning when the context is briefly out of work. The threads
  // start only after both dials above are queued.
  auto guard = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&io] { io.run(); });

  const std::string smaller = std::min(a->key_text(), b->key_text());
  // Both ends are checked in the same poll, because one side may settle on the surviving
  // connection before the other does. The smaller key text is the one the session table prefers as
  // dialer.
  auto settled = [&] {
    auto on_a = a->sessions().find(b->key_text());
    auto on_b = b->sessions().find(a->key_text());
    return on_a && on_b && on_a->identity().dialer_key == smaller && on_b->identity().dialer_key == smaller;
  };
  EXPECT_TRUE(eventually(settled));
  EXPECT_EQ(a->sessions().sessions().size(), 1u);
  EXPECT_EQ(b->sessions().sessions().size(), 1u);

  // The instances are stopped while the threads still run. io.stop() has to come before join():
  // with the guard alive, run() would not return by itself and join() would block.
  a->stop();
  b->stop();
  io.stop();
  for (auto& thread : threads) thread.join();
}

TEST_F(SessionTest, UnknownOrSelfIdentitiesAreClosedWithoutChangingThePeerList) {
  EventLog& events = new_log();
  auto b = start("ub", "Bea", &events);

  TestPeer stranger;  // not in the directory
  ASSERT_TRUE(stranger.connect(b->port()));
  ASSERT_TRUE(stranger.handshake());
  auto hello = stranger.read_frame();
  ASSERT_TRUE(hello && std::holds_alternative<HelloFrame>(*hello));
  // The handshake and b's own Hello go through even for a key outside the directory, so the close
  // that follows is a decision about identity and not a failed handshake.
  ASSERT_TRUE(stranger.send_frame(HelloFrame{"us", "Stranger", 1, false, {}}));
  EXPECT_TRUE(stranger.closed_by_other_side());

  auto known_but_old = std::make_unique<TestPeer>();
  // This peer is put in the directory so that the protocol number is the only thing left to
  // refuse. The next peer is listed for the same reason, leaving its first frame as the only
  // fault.
  know(*b, "uo", known_but_old->key_text());
  ASSERT_TRUE(known_but_old->connect(b->port()));
  ASSERT_TRUE(known_but_old->handshake());
  ASSERT_TRUE(known_but_old->send_frame(HelloFrame{"uo", "Old", 2, std::nullopt, {}}));
  EXPECT_TRUE(known_but_old->closed_by_other_side()) << "protocol 2 is refused";

  auto not_hello = std::make_unique<TestPeer>();
  know(*b, "un", not_hello->key_text());
  ASSERT_TRUE(not_hello->connect(b->port()));
  ASSERT_TRUE(not_hello->handshake());
  ASSERT_TRUE(not_hello->send_frame(PingFrame{}));
  EXPECT_TRUE(not_hello->closed_by_other_side()) << "the first frame must be a Hello";

  // The instance's own key pair, read back from its identity file.
  std::ifstream in(folder_.path() / "ub" / "local-chat" / "ub" / "identity.key", std::ios::binary);
  // The file holds 64 bytes, of which the first 32 are the private key. The public key is derived
  // from them again, and the key_text() comparison below confirms that the mirror really has b's
  // identity.
  std::vector<char> raw(64);
  in.read(raw.data(), 64);
  auto own = noise::keypair_from_private(
      std::span<const std::uint8_t, 32>(reinterpret_cast<const std::uint8_t*>(raw.data()), 32));
  TestPeer mirror(*own);
  ASSERT_EQ(mirror.key_text(), b->key_text());
  ASSERT_TRUE(mirror.connect(b->port()));
  ASSERT_TRUE(mirror.handshake());
  EXPECT_TRUE(mirror.closed_by_other_side()) << "an instance that reached itself closes";

  EXPECT_TRUE(b->peers().empty());
  // None of the four refused connections may raise an event, so a listener never hears of a peer
  // that was not admitted.
  EXPECT_EQ(events.size(), 0u);
}

TEST_F(SessionTest, SkippedFramesKeepTheSessionAndStatusUpdatesThePeerList) {
  EventLog& events = new_log();
  auto a = start("ua", "Ada", &events);
  auto peer = connect_peer(*a, HelloFrame{"up", "Pia", 1, false, {"typing"}});
  ASSERT_TRUE(eventually([&] { return a->peers().size() == 1; }));

  // One text is valid JSON of an unknown type, the other is not JSON at all. Both are skipped, and
  // the Status sent after them shows that the session still reads.
  ASSERT_TRUE(peer->send_text(R"({"t":"shout","loud":true})"));
  ASSERT_TRUE(peer->send_text("not json"));
  ASSERT_TRUE(peer->send_frame(StatusFrame{true}));
  ASSERT_TRUE(eventually([&] {
    auto peers = a->peers();
    return peers.size() == 1 && peers[0].idle;
  })) << "the Status after the skipped texts arrived";
  const std::size_t before = events.size();
  ASSERT_TRUE(peer->send_frame(StatusFrame{true}));  // no change: no event
  // Frames of one session are handled in order, so once this change is visible the repeated Status
  // before it has been handled too. Had the repeat raised an event, the count would be before + 2.
  ASSERT_TRUE(peer->send_frame(StatusFrame{false}));
  ASSERT_TRUE(eventually([&] { return !a->peers()[0].idle; }));
  EXPECT_EQ(events.size(), before + 1);
}

TEST_F(SessionTest, MessageFailingAuthenticationEndsTheSession) {
  auto a = start("ua", "Ada");
  auto peer = connect_peer(*a, HelloFrame{"up", "Pia", 1, std::nullopt, {}});
  ASSERT_TRUE(eventually([&] { return a->sessions().contains(peer->key_text()); }));
  // These 40 bytes were not encrypted with the session's keys, so they cannot authenticate. Unlike
  // a readable text of unknown type, which is skipped, this ends the session.
  ASSERT_TRUE(peer->send_raw(Bytes(40, 0x5a)));
  EXPECT_TRUE(peer->closed_by_other_side());
  EXPECT_TRUE(eventually([&] { return a->sessions().sessions().empty(); }));
}

TEST_F(SessionTest, SilentPeerIsDroppedByTheKeepAlive) {
  // The short timings must be set before start(), where the instance is created.
  timings_.keep_alive = 50ms;
  timings_.silence = 300ms;
  auto a = start("ua", "Ada");
  auto peer = connect_peer(*a, HelloFrame{"up", "Pia", 1, std::nullopt, {}});
  ASSERT_TRUE(eventually([&] { return a->sessions().contains(peer->key_text()); }));

  // A peer that answers keeps its session well past the silence limit.
  for (int i = 0; i < 12; ++i) {
    auto frame = peer->read_frame();
    ASSERT_TRUE(frame && std::holds_alternative<PingFrame>(*frame));
    ASSERT_TRUE(peer->send_frame(PingFrame{}));
  }
  EXPECT_TRUE(a->sessions().contains(peer->key_text()));

  // Then it falls silent.
  const auto silent_since = std::chrono::steady_clock::now();
  EXPECT_TRUE(peer->closed_by_other_side());
  const auto waited = std::chrono::steady_clock::now() - silent_since;
  // The instance counts silence from the last frame it received, slightly before silent_since was
  // taken. The 100 ms allowance covers that gap, so a wait of 200 ms or more passes.
  EXPECT_GE(waited, timings_.silence - 100ms);
  EXPECT_TRUE(eventually([&] { return a->sessions().sessions().empty(); }));
}

TEST_F(SessionTest, AFrameQueuedWhileAWriteWaitsIsSentWithoutAnotherWakeUp) {
  timings_.keep_alive = 600s;  // no Ping comes to wake the writer
  auto a = start("ua", "Ada");
  auto peer = connect_peer(*a, HelloFrame{"up", "Pia", 1, std::nullopt, {}});
  ASSERT_TRUE(eventually([&] { return a->sessions().contains(peer->key_text()); }));
  const auto session = a->sessions().find(peer->key_text());

  // More than the socket buffers hold, so the writer waits in a write while
  // the peer does not read; the last frame is queued during that write.
  const std::string data(32768, 'A');
  // 600 chunks of 32768 bytes make 19,660,800 bytes. The total has to stay below kMaxQueuedBytes,
  // or queue() would close the session and the last frame could not arrive.
  for (std::uint64_t chunk = 0; chunk < 600; ++chunk) session->queue(FileChunkFrame{"m1", chunk * data.size(), data});
  std::this_thread::sleep_for(300ms);
  session->queue(TypingFrame{std::nullopt, true});

  bool typing_arrived = false;
  // Reading drains the chunks and lets the blocked write finish. The Typing frame then arrives
  // only if the writer looks at the queue again by itself. The loop also ends when no frame can be
  // read, which leaves the flag false.
  while (auto frame = peer->read_frame()) {
    if (std::holds_alternative<TypingFrame>(*frame)) {
      typing_arrived = true;
      break;
    }
  }
  EXPECT_TRUE(typing_arrived);
}

TEST_F(SessionTest, AStoppedInstanceIsReleasedWithoutWaitingForTheNextSweep) {
  // The 2 s wait below proves something only while the sweep interval is far longer; with a short
  // one, the sweep itself could be what releases the instance.
  ASSERT_EQ(timings_.expiry_sweep, 300s);
  auto created = Instance::create(pool_.context(), "ua", "Ada", options("ua"));
  ASSERT_TRUE(created.ok()) << created.error();
  // The pointer is moved out of the result, since a copy left in created would keep the instance
  // alive until the end of the test.
  std::shared_ptr<Instance> instance = std::move(created).value();
  std::weak_ptr<Instance> weak = instance;
  instance->stop();
  instance.reset();
  EXPECT_TRUE(eventually([&] { return weak.expired(); }, 2s)) << "the stopped instance and its store are still held";
}

TEST_F(SessionTest, APeerThatLetsItsQueuePassTheBoundLosesItsSession) {
  timings_.keep_alive = 600s;
  auto a = start("ua", "Ada");
  auto peer = connect_peer(*a, HelloFrame{"up", "Pia", 1, std::nullopt, {}});
  ASSERT_TRUE(eventually([&] { return a->sessions().contains(peer->key_text()); }));
  const auto session = a->sessions().find(peer->key_text());
  const std::string data(32768, 'A');
  // What the socket buffers take comes on top of the bound.
  for (std::uint64_t chunk = 0; chunk * data.size() < 2 * kMaxQueuedBytes && !session->closed(); ++chunk)
    session->queue(FileChunkFrame{"m1", chunk * data.size(), data});
  EXPECT_TRUE(session->closed());
  EXPECT_TRUE(peer->closed_by_other_side());
  EXPECT_TRUE(eventually([&] { return a->sessions().sessions().empty(); }));
}

TEST_F(SessionTest, AFloodOfSilentConnectionsIsBoundedAndDoesNotShutOutColleagues) {
  auto a = start("ua", "Ada");
  // 127.0.0.2 floods: every connection beyond the bound is closed at once.
  asio::io_context io;
  // The sockets stay open in the vector until they are counted; closing one early would give its
  // place to another connection. The reference from emplace_back is used only within its round,
  // because a later growth moves the sockets.
  std::vector<tcp::socket> flood;
  for (int i = 0; i < 100; ++i) {
    tcp::socket& socket = flood.emplace_back(io);
    socket.open(tcp::v4());
    // Binding before connect() fixes the source address that the limit counts by; port 0 lets the
    // system pick a free port.
    socket.bind({asio::ip::make_address_v4("127.0.0.2"), 0});
    socket.connect(loopback(a->port()));
  }
  std::this_thread::sleep_for(500ms);
  std::size_t closed = 0;
  for (tcp::socket& socket : flood) {
    // A connection that was kept has nothing to read and would block here. Non-blocking, it
    // reports would_block, which is not counted; only an end of file or a reset shows that the
    // instance closed it.
    socket.non_blocking(true);
    std::array<char, 1> byte;
    asio::error_code error;
    socket.read_some(asio::buffer(byte), error);
    closed += error == asio::error::eof || error == asio::error::connection_reset;
  }
  EXPECT_EQ(closed, 100 - kMaxPendingPerAddress);

  // A colleague from another address is still heard.
  auto peer = connect_peer(*a, HelloFrame{"up", "Pia", 1, std::nullopt, {}});
  EXPECT_TRUE(eventually([&] { return a->sessions().contains(peer->key_text()); }));
}

TEST_F(SessionTest, IdentityFileOfAnyOtherLengthIsReplaced) {
  struct Case {
    std::size_t length;
    bool kept;
  };
  const Case cases[] = {{63, false}, {64, true}, {65, false}, {0, false}};
  int row = 0;
  for (const Case& c : cases) {
    const std::string user = "u" + std::to_string(++row);
    const auto account = folder_.path() / user / "local-chat" / user;
    std::filesystem::create_directories(account);
    std::string contents(c.length, '\0');
    // Byte i holds i + 1, so the 64-byte file has 1 to 32 as its private half and 33 to 64 as its
    // public half. A kept file is recognised by key_text() being the hex of that second half. For
    // 65 bytes the same comparison must fail, so an overlong file is not cut down and used.
    for (std::size_t i = 0; i < c.length; ++i) contents[i] = static_cast<char>(i + 1);
    std::ofstream(account / "identity.key", std::ios::binary) << contents;

    auto instance = start(user, "Name");
    const std::string written_public = c.length >= 64 ? testing::to_hex(std::string_view(contents).substr(32, 32)) : "";
    EXPECT_EQ(instance->key_text() == written_public, c.kept) << c.length;
    EXPECT_EQ(std::filesystem::file_size(account / "identity.key"), 64u);

    struct stat key_stat {
    }, folder_stat{};
    ASSERT_EQ(::stat((account / "identity.key").c_str(), &key_stat), 0);
    ASSERT_EQ(::stat(account.c_str(), &folder_stat), 0);
    // A kept file still has the mode this test's ofstream gave it, so the mode is checked only
    // where the instance wrote the file itself. The folder's mode is checked in every case.
    if (!c.kept) {
      EXPECT_EQ(key_stat.st_mode & 0777, 0600u) << c.length;
    }
    EXPECT_EQ(folder_stat.st_mode & 0777, 0700u);

    // The key survives a restart.
    const std::string key = instance->key_text();
    instance->stop();
    EXPECT_EQ(start(user, "Name")->key_text(), key);
  }
}

TEST(LocalChatStart, SameAccountRenamesAnotherAccountReplaces) {
  TempFolder folder;
  WorkerPool pool(2);
  InstanceHolder holder;
  InstanceOptions options;
  options.app_data_folder = folder.path();
  options.discovery = testing::fake_discovery();

  EXPECT_EQ(start_local_chat(holder, pool.context(), "bad id", "x", options).error(), "That account id is not valid.");
  EXPECT_FALSE(holder.running);

  auto key = start_local_chat(holder, pool.context(), "ua", "  Ada  ", options);
  ASSERT_TRUE(key.ok()) << key.error();
  // This extra reference keeps the first instance reachable after the holder has moved on to
  // another account, so its sessions can still be inspected.
  auto a = holder.running;
  EXPECT_EQ(a->name(), "Ada");

  auto peer = std::make_unique<TestPeer>();
  ASSERT_TRUE(a->store().replace_directory({{"up", peer->key_text(), "Pia", std::nullopt}}).ok());
  ASSERT_TRUE(peer->connect(a->port()));
  ASSERT_TRUE(peer->handshake());
  ASSERT_TRUE(peer->read_frame().has_value());
  ASSERT_TRUE(peer->send_frame(HelloFrame{"up", "Pia", 1, std::nullopt, {}}));
  ASSERT_TRUE(eventually([&] { return a->sessions().contains(peer->key_text()); }));
  // The number identifies this one connection. Finding the same number after the rename shows that
  // the session lived on and was not closed and opened again.
  const auto number = a->sessions().find(peer->key_text())->identity().number;

  auto again = start_local_chat(holder, pool.context(), "ua", "Ada Two", options);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), key.value());
  EXPECT_EQ(holder.running, a);
  EXPECT_EQ(a->sessions().find(peer->key_text())->identity().number, number);

  // The new name is read from the Hello sent to a fresh connection. This peer need not be in the
  // directory, because the instance sends its Hello before it refuses an unknown key.
  TestPeer second;
  ASSERT_TRUE(second.connect(a->port()));
  ASSERT_TRUE(second.handshake());
  auto hello = second.read_frame();
  ASSERT_TRUE(hello && std::holds_alternative<HelloFrame>(*hello));
  EXPECT_EQ(std::get<HelloFrame>(*hello).name, "Ada Two");
  EXPECT_EQ(std::get<HelloFrame>(*hello).idle, false);
  EXPECT_EQ(std::get<HelloFrame>(*hello).features, own_features());

  auto other = start_local_chat(holder, pool.context(), "ub", "Bea", options);
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other.value(), key.value());
  // Checked without polling: the first account's sessions must be gone by the time
  // start_local_chat() returns for the second.
  EXPECT_TRUE(a->sessions().sessions().empty()) << "the first account was stopped";
  EXPECT_TRUE(peer->closed_by_other_side());
  stop_local_chat(holder);
  EXPECT_FALSE(holder.running);
}

}  // namespace
}  // namespace tallowin::localchat
