// Messages and files between headless programs on a namespace network,
// each with its own data folder, finding each other by discovery.
#include <gtest/gtest.h>

#include <glib.h>

#include <fstream>
#include <random>
#include <thread>

#include "localchat/tests/network/local_chat_hosts.h"

namespace tallowin::localchat {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using tallowin::testing::HostProcess;

// The length comes from GLib rather than from a terminator, so zero bytes in the file survive.
// GLib allocates the buffer, and it is freed once copied.
std::string decode_base64(const std::string& text) {
  gsize size = 0;
  guchar* data = g_base64_decode(text.c_str(), &size);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  g_free(data);
  return bytes;
}

class MessagingNetwork : public testing::LocalChatHosts {
 protected:
  // Returns the sent message as the program reports it. A refused send is recorded as a failure
  // and gives a null value, so the test carries on to its later checks.
  static json send(HostProcess& program, const std::string& chat, const std::string& id, const std::string& body,
                   json file = nullptr) {
    json reply = program.call("local_chat_send",
                              {{"chat", chat}, {"id", id}, {"body", body}, {"replyTo", nullptr}, {"file", file}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.value("ok", json());
  }

  // The id is captured by value because the returned function outlives the argument.
  static std::function<bool(const json&)> message_with_id(const std::string& id) {
    return [id](const json& message) { return message.value("id", "") == id; };
  }

  // Compares the whole payload, so an extra field fails to match just as a wrong one does.
  static std::function<bool(const json&)> is(const json& expected) {
    return [expected](const json& payload) { return payload == expected; };
  }
};

TEST_F(MessagingNetwork, MessagesReachEveryComputerAndComeBackAcknowledgedAndRead) {
  // Bea uses two computers.
  const std::string a = net_->add_host(), b1 = net_->add_host(), b2 = net_->add_host();
  auto ada = program(a);
  auto bea1 = program(b1);
  auto bea2 = program(b2);
  // Both of Bea's programs start under the account "ub", so the list below names that account
  // twice, once for each key.
  const std::string key_a = start(*ada, "ua"), key_b1 = start(*bea1, "ub"), key_b2 = start(*bea2, "ub");
  know_each_other({{ada.get(), {"ua", key_a}}, {bea1.get(), {"ub", key_b1}}, {bea2.get(), {"ub", key_b2}}});
  // Both of Bea's computers must see Ada before anything is sent, or the short waits below would
  // also have to cover discovery.
  ASSERT_TRUE(peers_event(*bea1, lists("ua"), 30s));
  ASSERT_TRUE(peers_event(*bea2, lists("ua"), 30s));
  settle({ada.get(), bea1.get(), bea2.get()});

  send(*ada, "room", "r1", "hello room");
  for (HostProcess* bea : {bea1.get(), bea2.get()})
    EXPECT_TRUE(event(
        *bea, "local-chat-message",
        [](const json& m) {
          return m["id"] == "r1" && m["chat"] == "room" && m["senderId"] == "ua" && m["body"] == "hello room";
        },
        10s));

  // The reply comes before any acknowledgement, so "delivered" is still false; the event awaited
  // further down reports the change.
  const json sent = send(*ada, "ub", "d1", "hello Bea");
  EXPECT_EQ(sent["delivered"], false);
  // A direct chat is named after the other side: Ada writes to "ub", and Bea finds the message
  // under "ua".
  for (HostProcess* bea : {bea1.get(), bea2.get()})
    EXPECT_TRUE(event(
        *bea, "local-chat-message",
        [](const json& m) { return m["id"] == "d1" && m["chat"] == "ua" && m["delivered"] == true; }, 10s));
  EXPECT_TRUE(event(*ada, "local-chat-delivered", is("d1"), 10s));

  ada->call("local_chat_typing", {{"chat", "room"}, {"typing", true}});
  EXPECT_TRUE(event(*bea1, "local-chat-typing", is({{"chat", "room"}, {"userId", "ua"}, {"typing", true}}), 10s));
  // The peer list is read rather than awaited as an event: while crossing
  // connections settle, the Status frame may overtake the typing frame on
  // the connection that survives.
  ada->call("local_chat_set_idle", {{"idle", true}});
  bool idle_shown = false;
  // 100 tries with 100 ms between them give about 10 seconds, like the event waits around it.
  for (int attempt = 0; attempt < 100 && !idle_shown; ++attempt) {
    const json peers = bea1->call("local_chat_peers")["ok"];
    // One entry is expected, Ada's: Bea's second computer must not appear as a peer.
    idle_shown = peers.size() == 1 && peers[0]["idle"] == true;
    if (!idle_shown) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(idle_shown);

  bea1->call("local_chat_mark_read", {{"chat", "ua"}});
  // The read mark is a point in time, not an id: it carries the sentAt that Ada got back when she
  // sent "d1".
  EXPECT_TRUE(event(*ada, "local-chat-read", is({{"chat", "ub"}, {"upTo", sent["sentAt"]}}), 10s));
  // The stored chat has to show the mark too, not just the event. The room message belongs to
  // another chat, so one message is left.
  const json chat = ada->call("local_chat_messages", {{"chat", "ub"}})["ok"];
  ASSERT_EQ(chat.size(), 1u);
  EXPECT_EQ(chat[0]["read"], true);
  for (auto* p : {ada.get(), bea1.get(), bea2.get()}) p->call("local_chat_stop");
}

// Stops the reader, sends to her, and expects delivery once she starts again, without a second
// send call.
TEST_F(MessagingNetwork, ADirectMessageWaitsForItsReaderToComeBack) {
  const std::string a = net_->add_host(), b = net_->add_host();
  auto ada = program(a);
  auto bea = program(b);
  const std::string key_a = start(*ada, "ua"), key_b = start(*bea, "ub");
  know_each_other({{ada.get(), {"ua", key_a}}, {bea.get(), {"ub", key_b}}});
  ASSERT_TRUE(peers_event(*ada, lists("ub"), 30s));
  bea->call("local_chat_stop");
  // Ada has to notice that Bea is gone first; otherwise the message might still leave over the old
  // connection and the wait would go untested.
  ASSERT_TRUE(peers_event(
      *ada, [](const json& p) { return p.empty(); }, 10s));

  EXPECT_EQ(send(*ada, "ub", "away-1", "are you there?")["delivered"], false);
  // know_each_other is not called again, so the two must meet on what they were told before the
  // stop.
  start(*bea, "ub");
  EXPECT_TRUE(event(*bea, "local-chat-message", message_with_id("away-1"), 20s));
  EXPECT_TRUE(event(*ada, "local-chat-delivered", is("away-1"), 20s));
  for (auto* p : {ada.get(), bea.get()}) p->call("local_chat_stop");
}

TEST_F(MessagingNetwork, TheLargestFileArrivesWholeAndIsSaved) {
  const std::string a = net_->add_host(), b = net_->add_host();
  const auto script = net_->folder(b) / "dialogs.jsonl";
  const auto saved_path = net_->folder(b) / "saved.bin";
  // The script holds the save dialog's answer, one JSON value on a line. The temporary stream
  // closes at the end of this statement, so the file is complete before Bea's program starts.
  std::ofstream(script) << json(saved_path.string()).dump() << "\n";
  auto ada = program(a);
  auto bea = program(b, {{"TALLOWIN_HOST_DIALOGS", script.string()}});
  const std::string key_a = start(*ada, "ua"), key_b = start(*bea, "ub");
  know_each_other({{ada.get(), {"ua", key_a}}, {bea.get(), {"ub", key_b}}});
  ASSERT_TRUE(peers_event(*ada, lists("ub"), 30s));

  // 26214400 bytes is the 25 MB limit itself.
  std::string bytes(26214400, '\0');
  // A fixed seed gives the same bytes on each run, and varied content shows up a misplaced or
  // repeated piece that a single repeated byte would hide.
  std::mt19937 random(7);
  for (char& c : bytes) c = static_cast<char>(random());
  ASSERT_TRUE(ada->call_raw("local_chat_stage_file", bytes, {{"x-id", "f1"}}).contains("ok"));
  // The message id must be the one the file was staged under. The body may be empty because a file
  // comes with it, and the size is worked out from the staged bytes.
  const json sent = send(*ada, "room", "f1", "", {{"name", "big.bin"}, {"mime", "application/octet-stream"}});
  EXPECT_EQ(sent["file"]["size"], 26214400);
  // The message arrives ahead of its file, which is still "waiting"; the bytes follow and end in
  // the "ready" event.
  EXPECT_TRUE(event(
      *bea, "local-chat-message",
      [](const json& m) {
        return m["id"] == "f1" && m["file"]["state"] == "waiting" && m["file"]["name"] == "big.bin";
      },
      10s));
  ASSERT_TRUE(event(*bea, "local-chat-file", is({{"id", "f1"}, {"state", "ready"}}), 60s));

  const json read = bea->call("local_chat_file", {{"id", "f1"}});
  ASSERT_TRUE(read.contains("raw")) << read.dump().substr(0, 200);
  // A plain comparison, since EXPECT_EQ would print both 25 MB strings on a mismatch.
  EXPECT_TRUE(decode_base64(read["raw"]) == bytes) << "the bytes differ";
  EXPECT_EQ(bea->call("local_chat_save_file", {{"id", "f1"}})["ok"], true);
  // Compares the file on disk as well, because the save command's answer alone does not prove what
  // was written.
  std::ifstream saved(saved_path, std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(saved), {}) == bytes);
  for (auto* p : {ada.get(), bea.get()}) p->call("local_chat_stop");
}

}  // namespace
}  // namespace tallowin::localchat
