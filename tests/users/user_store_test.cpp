// The one table of cases, run against each back end of the user store.
#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/postgres_server.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "users/postgres_store.h"
#include "users/user_store.h"

namespace {

using users::Created;
using users::UserStore;

// The server of the PostgreSQL runs, started at the first one.
test_support::PostgresServer& postgres() {
  // A static inside the function is built at the first call, so a run of the SQLite cases alone
  // starts no server. Later calls share the one server, and tests keep apart by asking for a new
  // database.
  static test_support::PostgresServer server;
  return server;
}

// Gives each case an empty store of the back end named by the parameter. The place is kept in
// `where_`, so a test can open more stores on the same data, as several nodes would.
class UserStoreTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (is_postgres()) {
      if (!postgres().running()) {
        // Both macros return from SetUp, and GoogleTest then leaves out the test body, which would
        // otherwise run without a store.
        if (test_support::PostgresServer::may_skip()) GTEST_SKIP() << postgres().why();
        FAIL() << postgres().why();
      }
      where_ = postgres().new_database();
    } else {
      where_ = dir_.file("users.db");
    }
    store_ = open();
  }

  bool is_postgres() const { return std::string(GetParam()) == "postgres"; }

  // Opens another, independent store on the same data. It uses EXPECT because the ASSERT macros
  // need a function that returns void.
  std::unique_ptr<UserStore> open() {
    auto opened = users::open_user_store(where_);
    EXPECT_TRUE(opened.store) << opened.error;
    return std::move(opened.store);
  }

  // The hash is no real one: the store keeps it as text, and these tests verify no password.
  static users::NewUser user(std::string name, int level = 10) {
    return users::NewUser{std::move(name), "$argon2id$stand-in", level, 1000};
  }

  // Members are destroyed in reverse order, so `store_` closes its file before `dir_` goes. Keep
  // the directory declared first.
  test_support::TempDir dir_;
  std::string where_;
  std::unique_ptr<UserStore> store_;
};

TEST_P(UserStoreTest, NamesAreFoundAndTakenWithoutRegardToCase) {
  ASSERT_EQ(store_->create(user("Ann Smith", 255)), Created::Made);
  EXPECT_EQ(store_->create(user("aNN sMITH")), Created::NameTaken);
  ASSERT_EQ(store_->create(user("\x8Enn")), Created::Made);  // Änn
  EXPECT_EQ(store_->create(user("\x84NN")), Created::NameTaken);
  const auto found = store_->find("ANN SMITH");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "Ann Smith");  // as first typed
  EXPECT_EQ(found->level, 255);
  EXPECT_EQ(found->password_hash, "$argon2id$stand-in");
  EXPECT_EQ(found->created, 1000);
  EXPECT_EQ(found->calls, 0);
  EXPECT_EQ(found->last_call, 0);
  EXPECT_EQ(store_->find("\x84nn")->name, "\x8Enn");
  // "Ann" is only the start of "Ann Smith"; a lookup compares the whole name.
  EXPECT_FALSE(store_->find("Ann"));
  // Four tries made two accounts: the refused ones left no rows.
  EXPECT_EQ(store_->count(), 2);
}

TEST_P(UserStoreTest, WhatLooksLikeSqlOrHoldsANulIsStoredAsTyped) {
  // The length 3 keeps the NUL in the string. A store that cut names at the NUL would have saved
  // "a", which is looked up below. PostgreSQL text cannot hold a NUL, so names need a binary form
  // there.
  const std::string names[] = {"Robert'); DROP TABLE users;--", "x' OR '1'='1", std::string("a\0b", 3),
                               "\xFF\xFE\x80 not UTF-8", "50% _off_ \\"};
  for (const auto& name : names) ASSERT_EQ(store_->create(user(name)), Created::Made) << name;
  for (const auto& name : names) {
    const auto found = store_->find(name);
    ASSERT_TRUE(found) << name;
    EXPECT_EQ(found->name, name);
  }
  EXPECT_FALSE(store_->find("a"));
  EXPECT_FALSE(store_->find("x' OR '1'='2"));
  EXPECT_FALSE(store_->find("50"));
  // All five rows are still there, so the DROP TABLE in the first name was kept as data and not
  // run.
  EXPECT_EQ(store_->count(), 5);
}

TEST_P(UserStoreTest, OfTwoRacingSignUpsExactlyOneGetsTheName) {
  constexpr int kRacers = 6;
  for (int round = 0; round < 3; ++round) {
    const std::string name = "Racer " + std::to_string(round);
    std::vector<std::unique_ptr<UserStore>> stores;
    // Every racer gets a store of its own, so the database has to settle the race; a lock inside
    // one store object would not be enough.
    for (int i = 0; i < kRacers; ++i) stores.push_back(open());
    std::atomic<int> made{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> racers;
    for (int i = 0; i < kRacers; ++i) {
      // `i` is captured by value because the loop changes it while the threads run. The racers
      // spin on `go` so that they start close together, and not one by one as they are made.
      racers.emplace_back([&, i] {
        while (!go) std::this_thread::yield();
        // Each in its own case: one name all the same.
        std::string typed = name;
        if (i % 2) typed[0] = 'r';
        if (stores[i]->create(user(typed)) == Created::Made) ++made;
      });
    }
    go = true;
    for (auto& t : racers) t.join();
    EXPECT_EQ(made, 1) << name;
  }
  // Three rounds with one winner each. `store_` was opened before the races and must see rows
  // written through other stores.
  EXPECT_EQ(store_->count(), 3);
}

TEST_P(UserStoreTest, ChangesReachTheAccountAndOnlyIt) {
  ASSERT_EQ(store_->create(user("Ann")), Created::Made);
  ASSERT_EQ(store_->create(user("Bob")), Created::Made);
  EXPECT_TRUE(store_->record_call("ann", 5000));
  EXPECT_TRUE(store_->record_call("ANN", 6000));
  // The second choice is a set false, which must come back as false and not as unset.
  const users::Choices choices{true, false, true, true};
  EXPECT_TRUE(store_->set_choices("Ann", choices));
  EXPECT_TRUE(store_->set_level("Ann", 255));
  EXPECT_TRUE(store_->lock_until("Ann", 9000));
  EXPECT_TRUE(store_->set_password_hash("Ann", "$argon2id$new"));
  const auto ann = store_->find("Ann");
  // Two calls under different spellings add up on one account, and the later time replaces the
  // earlier.
  EXPECT_EQ(ann->calls, 2);
  EXPECT_EQ(ann->last_call, 6000);
  EXPECT_EQ(ann->choices, choices);
  EXPECT_EQ(ann->level, 255);
  EXPECT_EQ(ann->locked_until, 9000);
  EXPECT_EQ(ann->password_hash, "$argon2id$new");
  // Unset choices come back unset.
  EXPECT_TRUE(store_->set_choices("Ann", users::Choices{}));
  EXPECT_EQ(store_->find("Ann")->choices, users::Choices{});
  // Bob stands beside her so that an update that missed its condition on the name would show here.
  const auto bob = store_->find("Bob");
  EXPECT_EQ(bob->calls, 0);
  EXPECT_EQ(bob->level, 10);
  EXPECT_EQ(bob->locked_until, 0);
  // No such account: nothing changes, nothing is made.
  EXPECT_FALSE(store_->record_call("Cid", 1));
  EXPECT_FALSE(store_->set_choices("Cid", choices));
  EXPECT_FALSE(store_->set_level("Cid", 1));
  EXPECT_FALSE(store_->lock_until("Cid", 1));
  EXPECT_FALSE(store_->set_password_hash("Cid", "x"));
  EXPECT_FALSE(store_->remove("Cid"));
  // The result is an optional count, empty when there is no such account, so it cannot be confused
  // with a first failure.
  EXPECT_FALSE(store_->record_failure("Cid", 1, 600));
  EXPECT_EQ(store_->count(), 2);
}

TEST_P(UserStoreTest, FailuresCountWithinTheWindowAndALogOnClearsThem) {
  ASSERT_EQ(store_->create(user("Ann")), Created::Made);
  EXPECT_EQ(store_->record_failure("Ann", 1000, 600), 1);
  EXPECT_EQ(store_->record_failure("ann", 1100, 600), 2);
  // 1599 is 599 seconds after the first failure at 1000, still inside the window of 600. At 1600
  // the difference is 600, and that already counts as past it.
  EXPECT_EQ(store_->record_failure("Ann", 1599, 600), 3);
  // The window runs from the first failure: past it, counting starts again.
  EXPECT_EQ(store_->record_failure("Ann", 1600, 600), 1);
  // The failure at 1600 opened a new window, so this one is its second.
  EXPECT_EQ(store_->record_failure("Ann", 1601, 600), 2);
  EXPECT_TRUE(store_->clear_failures("Ann"));
  // Without the clearing this would be 3, since the window from 1600 is still open.
  EXPECT_EQ(store_->record_failure("Ann", 1602, 600), 1);
  EXPECT_TRUE(store_->record_call("Ann", 1603));
  EXPECT_EQ(store_->find("Ann")->failures, 0);
  // `record_call` cleared the count as well; otherwise the failure at 1602 would make this one 2.
  EXPECT_EQ(store_->record_failure("Ann", 1604, 600), 1);
}

// Four stores with five failures each must give 20. A store that read the count and wrote it back
// in separate steps would lose some when two overlap. The time is the same throughout, so the
// window cannot run out and restart the count.
TEST_P(UserStoreTest, FailuresFromManyNodesAtOnceAllCount) {
  ASSERT_EQ(store_->create(user("Ann")), Created::Made);
  std::vector<std::unique_ptr<UserStore>> stores;
  for (int i = 0; i < 4; ++i) stores.push_back(open());
  std::vector<std::thread> nodes;
  for (auto& s : stores) {
    // The reference stays good because `stores` is filled before the first thread starts and
    // outlives the joins.
    nodes.emplace_back([&s] {
      for (int i = 0; i < 5; ++i) EXPECT_TRUE(s->record_failure("Ann", 1000, 600));
    });
  }
  for (auto& t : nodes) t.join();
  EXPECT_EQ(store_->find("Ann")->failures, 20);
}

TEST_P(UserStoreTest, KeysBelongToOneAccountAndGoWithIt) {
  ASSERT_EQ(store_->create(user("Ann")), Created::Made);
  ASSERT_EQ(store_->create(user("Bob")), Created::Made);
  const users::UserKey a{"SHA256:aaa", "ssh-ed25519 AAAAC3Nza... ann@home"};
  const users::UserKey b{"SHA256:bbb", "ssh-rsa AAAAB3Nza... ann@work"};
  EXPECT_TRUE(store_->add_key("Ann", b));
  EXPECT_TRUE(store_->add_key("ann", a));
  EXPECT_FALSE(store_->add_key("Ann", a));  // already hers
  EXPECT_TRUE(store_->add_key("Bob", a));   // the same key may serve two
  // An unknown account gives the same false as a key that is already there.
  EXPECT_FALSE(store_->add_key("Cid", a));
  // `b` was added first yet comes second, so the order does not follow the adding.
  EXPECT_EQ(store_->keys("ANN"), (std::vector<users::UserKey>{a, b}));
  EXPECT_TRUE(store_->remove_key("Ann", "SHA256:bbb"));
  EXPECT_FALSE(store_->remove_key("Ann", "SHA256:bbb"));
  EXPECT_EQ(store_->keys("Ann"), (std::vector<users::UserKey>{a}));
  EXPECT_TRUE(store_->remove("ANN"));
  EXPECT_FALSE(store_->find("Ann"));
  EXPECT_TRUE(store_->keys("Ann").empty());
  // A new account of the old name starts without the old one's keys.
  ASSERT_EQ(store_->create(user("Ann")), Created::Made);
  EXPECT_TRUE(store_->keys("Ann").empty());
  // Bob's key has the same fingerprint as one of hers, so removal must go by account and not by
  // key.
  EXPECT_EQ(store_->keys("Bob"), (std::vector<users::UserKey>{a}));
}

TEST_P(UserStoreTest, TheListIsSortedWithoutRegardToCase) {
  // Plain byte order would put "Bob" and "Dave" before "alice", because capitals sort first in
  // ASCII.
  for (const char* name : {"carol", "Bob", "alice", "Dave"}) ASSERT_EQ(store_->create(user(name)), Created::Made);
  std::vector<std::string> names;
  for (const auto& u : store_->list()) names.push_back(u.name);
  EXPECT_EQ(names, (std::vector<std::string>{"alice", "Bob", "carol", "Dave"}));
  EXPECT_EQ(store_->count(), 4);
}

TEST_P(UserStoreTest, OpenedAgainTheStoreKeepsItsAccounts) {
  ASSERT_EQ(store_->create(user("Ann")), Created::Made);
  // The old store is closed before the new one opens, so what is found must come from the file or
  // the server.
  store_.reset();
  store_ = open();
  ASSERT_TRUE(store_);
  EXPECT_TRUE(store_->find("Ann"));
}

// Every TEST_P above runs once for each value. The same string ends the test's name and is what
// `is_postgres` compares, so a new back end needs a branch in SetUp too.
INSTANTIATE_TEST_SUITE_P(BackEnds, UserStoreTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& param_info) { return std::string(param_info.param); });

// The server the tests start: a machine without it skips them, CI fails.
class PostgresStore : public ::testing::Test {
 protected:
  // The same rule as in UserStoreTest, for tests that have no SQLite counterpart.
  void SetUp() override {
    if (postgres().running()) return;
    if (test_support::PostgresServer::may_skip()) GTEST_SKIP() << postgres().why();
    FAIL() << postgres().why();
  }
};

// A restart of the server during a call: the store says so, and works again after.
TEST_F(PostgresStore, AStoppedServerFailsTheOperationAndTheNextOneWorks) {
  auto opened = users::open_user_store(postgres().new_database());
  ASSERT_TRUE(opened.store) << opened.error;
  auto& store = *opened.store;
  ASSERT_EQ(store.create({"Ann", "h", 10, 1}), Created::Made);
  ASSERT_TRUE(postgres().stop());
  // Caught by hand and not with EXPECT_THROW, because the message is checked too: it must name
  // PostgreSQL.
  try {
    (void)store.find("Ann");
    ADD_FAILURE() << "no StoreError with the server stopped";
  } catch (const users::StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("PostgreSQL"), std::string::npos) << e.what();
  }
  ASSERT_TRUE(postgres().start());
  // The same store object is used on, so it has to get over the lost connection by itself, without
  // being opened again.
  const auto found = store.find("Ann");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "Ann");
  EXPECT_EQ(store.create({"Bob", "h", 10, 1}), Created::Made);
}

TEST_F(PostgresStore, ANewerSchemaOrAForeignUsersTableIsRefused) {
  const auto where = postgres().new_database();
  {
    auto opened = users::open_user_store(where);
    ASSERT_TRUE(opened.store) << opened.error;
    ASSERT_EQ(opened.store->create({"Ann", "h", 10, 1}), Created::Made);
  }
  // The block above has closed the store, so psql changes a database that the store no longer
  // uses. The 9 stands for a later build and must stay above `kPostgresSchemaVersion`.
  const auto bump = test_support::run(
      {"/usr/lib/postgresql/15/bin/psql", where, "-q", "-c", "UPDATE glidran_schema SET version = 9"});
  ASSERT_EQ(bump.status, 0) << bump.err;
  const auto refused = users::open_user_store(where);
  EXPECT_FALSE(refused.store);
  EXPECT_NE(refused.error.find("newer than this build"), std::string::npos) << refused.error;
  EXPECT_NE(refused.error.find("PostgreSQL"), std::string::npos) << refused.error;

  const auto other = postgres().new_database();
  // A users table of another shape, in a database that holds no glidran_schema.
  ASSERT_EQ(
      test_support::run({"/usr/lib/postgresql/15/bin/psql", other, "-q", "-c", "CREATE TABLE users (x int)"}).status,
      0);
  const auto foreign = users::open_user_store(other);
  EXPECT_FALSE(foreign.store);
  EXPECT_NE(foreign.error.find("something else"), std::string::npos) << foreign.error;
}

// A store of the first schema, from an older build: the upgrade adds the
// remembered less motion and keeps every account.
TEST_F(PostgresStore, AnOlderSchemaIsUpgradedWithItsAccounts) {
  const auto where = postgres().new_database();
  {
    auto opened = users::open_user_store(where);
    ASSERT_TRUE(opened.store) << opened.error;
    ASSERT_EQ(opened.store->create({"Ann", "h", 10, 1}), Created::Made);
  }
  // Makes the first schema by going back from the current one: the less_motion column goes and the
  // version is set to 1. A later schema change has to be undone here as well.
  const auto older =
      test_support::run({"/usr/lib/postgresql/15/bin/psql", where, "-q", "-c",
                         "ALTER TABLE users DROP COLUMN less_motion; UPDATE glidran_schema SET version = 1"});
  ASSERT_EQ(older.status, 0) << older.err;
  auto opened = users::open_user_store(where);
  ASSERT_TRUE(opened.store) << opened.error;
  const auto ann = opened.store->find("Ann");
  ASSERT_TRUE(ann);
  EXPECT_FALSE(ann->choices.less_motion);
  EXPECT_TRUE(opened.store->set_choices("Ann", users::Choices{std::nullopt, std::nullopt, false, true}));
  EXPECT_TRUE(opened.store->find("Ann")->choices.less_motion);
  const auto version =
      test_support::run({"/usr/lib/postgresql/15/bin/psql", where, "-qtA", "-c", "SELECT version FROM glidran_schema"});
  // With -qtA psql prints the bare value and a newline, so the whole output can be compared. The
  // upgrade must raise the stored version as well as add the column.
  EXPECT_EQ(version.out, std::to_string(users::kPostgresSchemaVersion) + "\n");
}

}  // namespace
