#include <gtest/gtest.h>

#include "host/pbhost/node/node_messenger.h"
#include "test_support.h"

namespace pbhost {
namespace {

using namespace host_test;

// Every node has had the same caller since the test began.
class EveryoneOn : public NodeRoster {
 public:
  std::optional<std::uint32_t> session_on(int) const override { return 1; }
};

// The reader takes messages, then log-ons, then log-offs: what one node
// leaves unread for another must read in the order it happened.
TEST(NodeMessenger, UnreadNoticesOfOneNodeStayInTheOrderTheyHappened) {
  TempDir dir;
  dos::DriveTable drives;
  drives.map('G', dir.str());
  const EveryoneOn roster;
  const auto caller_on_node_2 = [&](const char* user) {
    return NodeMessenger(MessengerSettings{2, 3, user, "g:\\", dir.str(), {}, &roster}, drives);
  };
  const auto joined = dir / "JOINED2.1";
  const auto logoff = dir / "LOGOFF2.1";

  EXPECT_TRUE(caller_on_node_2("Ann").announce(EventKind::LogOn).empty());
  EXPECT_TRUE(caller_on_node_2("Ann").announce(EventKind::LogOff).empty());
  EXPECT_EQ(read_file(joined), user_record("Ann"));
  EXPECT_EQ(read_file(logoff), user_record("Ann"));  // read after her log-on: in order

  // Bob's log-on would be read before Ann's log-off: both of hers go.
  EXPECT_TRUE(caller_on_node_2("Bob").announce(EventKind::LogOn).empty());
  EXPECT_EQ(read_file(joined), user_record("Bob"));
  EXPECT_FALSE(std::filesystem::exists(logoff));

  // Node 1 read Bob's log-on; Bob left, and Cy came and left while his log-off lay unread.
  std::filesystem::remove(joined);
  EXPECT_TRUE(caller_on_node_2("Bob").announce(EventKind::LogOff).empty());
  EXPECT_TRUE(caller_on_node_2("Cy").announce(EventKind::LogOn).empty());
  EXPECT_TRUE(caller_on_node_2("Cy").announce(EventKind::LogOff).empty());
  EXPECT_EQ(read_file(joined), user_record("Cy"));
  EXPECT_EQ(read_file(logoff), user_record("Cy"));
  // Node 3 got the same, and nothing else is left.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"JOINED2.1", "JOINED2.3", "LOGOFF2.1", "LOGOFF2.3"}));
}

// A node's listing of the event folder (every node's notices for every
// other) is not kept past the announcement: kept for the call, each node's
// memory would grow with the square of the callers.
TEST(NodeMessenger, AnAnnouncementKeepsNoListingOfTheFolder) {
  TempDir dir;
  dos::DriveTable drives;
  drives.map('G', dir.str());
  const EveryoneOn roster;
  const NodeMessenger ann(MessengerSettings{2, 3, "Ann", "g:\\", dir.str(), {}, &roster}, drives);
  dos::FolderListings listings;
  EXPECT_TRUE(ann.announce(EventKind::LogOn, &listings).empty());
  EXPECT_TRUE(std::filesystem::exists(dir / "JOINED2.1"));
  EXPECT_FALSE(listings.holds(dir.str() + "/"));
  EXPECT_FALSE(listings.holds(dir.str()));
}

TEST(NodeMessenger, WhatWasLeftForANodeIsClearedFromTheSeriesRead) {
  TempDir dir;
  for (const char* name : {"IN_MSG3.2", "joined1.2", "LOGOFF3.2~taken", "JOINED2.3", "notes.txt"})
    write_file(dir / name, "x");
  dos::FolderListings listings;
  remove_events_for(dir.str(), 2, listings);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"JOINED2.3", "notes.txt"}));
}

}  // namespace
}  // namespace pbhost
