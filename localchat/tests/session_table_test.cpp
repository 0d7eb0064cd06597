/*
 * Checks how a session table settles two sessions to one peer key, how its calls single out a
 * session by number, and how a list of sessions becomes a list of people. Sessions are built
 * straight from an identity and need no socket, and their executor belongs to an io_context that
 * is not run here. Results can therefore be read right after a call, through its return value,
 * find() and closed().
 */
#include "localchat/session/session_table.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

namespace tallowin::localchat {
namespace {

class SessionTableTest : public ::testing::Test {
 protected:
  std::shared_ptr<PeerSession> session(std::uint64_t number, const std::string& key, const std::string& dialer,
                                       const std::string& user = "u", const std::string& name = "N",
                                       bool idle = false) {
    return std::make_shared<PeerSession>(PeerIdentity{number, key, user, name, dialer, {}, false}, idle,
                                         io_.get_executor());
  }
  asio::io_context io_;  // never run: the table does no I/O
  SessionTable table_;
};

TEST_F(SessionTableTest, DuplicateResolutionByDialerKey) {
  using A = SessionTable::Admission;
  struct Case {
    const char* existing_dialer;
    const char* new_dialer;
    A admission;
  };
  const Case cases[] = {
      /* 1 */ {"aa", "bb", A::kKeptExisting},      // existing opened by the smaller key
      /* 2 */ {"bb", "aa", A::kReplacedExisting},  // new opened by the smaller key
      /* 3 */ {"aa", "aa", A::kReplacedExisting},  // same dialer: the newer wins
      /* 4 */ {"a0", "a", A::kReplacedExisting},   // byte order: a prefix is smaller
  };
  int row = 0;
  for (const Case& c : cases) {
    ++row;
    // Each row needs an empty table, because a session left under "peer" would keep the first
    // admit() from returning kInserted.
    SessionTable table;
    auto existing = session(1, "peer", c.existing_dialer);
    auto incoming = session(2, "peer", c.new_dialer);
    ASSERT_EQ(table.admit(existing), A::kInserted);
    EXPECT_EQ(table.admit(incoming), c.admission) << "case " << row;
    const bool replaced = c.admission == A::kReplacedExisting;
    EXPECT_EQ(table.find("peer"), replaced ? incoming : existing) << "case " << row;
    EXPECT_EQ(existing->closed(), replaced) << "case " << row;
    EXPECT_FALSE(incoming->closed()) << "a refused session is closed by its own task";
  }
}

TEST_F(SessionTableTest, RemovalOnlyOfTheSameSessionAndNothingAfterStop) {
  auto first = session(1, "peer", "x");
  auto second = session(2, "peer", "x");
  // Both sessions name the same dialer, so the second pushes out the first, as in case 3 above,
  // and number 2 is left under "peer".
  table_.admit(first);
  table_.admit(second);
  EXPECT_FALSE(table_.remove("peer", 1)) << "the replaced session must not remove its successor";
  // The result reports a change, not a match: the session starts as not idle, so the first call
  // returns true and the repeat false. Number 1 is no longer held and cannot touch its successor's
  // flag.
  EXPECT_TRUE(table_.update_idle("peer", 2, true));
  EXPECT_FALSE(table_.update_idle("peer", 2, true));
  EXPECT_FALSE(table_.update_idle("peer", 1, false));
  EXPECT_TRUE(table_.remove("peer", 2));

  auto live = session(3, "other", "x");
  table_.admit(live);
  table_.stop();
  EXPECT_TRUE(live->closed());
  EXPECT_EQ(table_.admit(session(4, "late", "x")), SessionTable::Admission::kStopped);
  EXPECT_TRUE(table_.sessions().empty());
}

TEST_F(SessionTableTest, PeerListMergesByUserSkipsOwnAccountAndSortsByLowerCasedName) {
  const std::vector<std::shared_ptr<PeerSession>> sessions = {
      session(1, "k1", "x", "u-zed", "zed", true),
      session(2, "k2", "x", "me", "Me elsewhere"),
      session(3, "k3", "x", "u-emile", "\xc3\x89mile", true),  // É sorts after a lower-case e
      session(4, "k4", "x", "u-zed", "Zed laptop", false),
      session(5, "k5", "x", "u-ann", "Ann", true),
      session(6, "k6", "x", "u-ann2", "ann", false),
  };
  const auto peers = build_peer_list(sessions, "me");
  ASSERT_EQ(peers.size(), 4u);
  // k1 and k4 merge into one entry, which is not idle because k4 is active. Ann and ann are equal
  // in lower case and stay in the order given. É starts with byte 0xC3, above z at 0x7A, so it
  // comes last.
  EXPECT_EQ(to_json(peers).dump(), R"([{"userId":"u-ann","name":"Ann","idle":true},)"
                                   R"({"userId":"u-ann2","name":"ann","idle":false},)"
                                   R"({"userId":"u-zed","name":"zed","idle":false},)"
                                   R"({"userId":"u-emile","name":"Émile","idle":true}])");
}

}  // namespace
}  // namespace tallowin::localchat
