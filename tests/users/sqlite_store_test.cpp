// What only the SQLite file has: how it is made, and which files it refuses.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/scratch.h"
#include "users/sqlite_store.h"

namespace {

// Runs constant SQL on a file of the test's own.
void sql(const std::string& path, const char* text) {
  // Opening makes the file if it is absent, which is how the tests below get their databases. A
  // failed ASSERT leaves this helper, not the test that called it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, text, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST(SqliteStore, ANewFileIsTheBoardsGroupsInWalMode) {
  test_support::TempDir dir;
  const auto path = dir.file("users.db");
  // A mask of 077 would cut 0660 down to 0600, so the check of the mode passes only if the store
  // sets the group's bits in spite of the mask. The mask belongs to the whole process and is put
  // back right after the open.
  const mode_t old_mask = ::umask(077);
  auto opened = users::open_sqlite_store(path);
  ::umask(old_mask);
  ASSERT_TRUE(opened.store) << opened.error;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // 07777 drops the file type and keeps the permission bits, setuid, setgid and sticky included.
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  // WAL mode is recorded in the database file, so a second, plain connection can read it back.
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
  sqlite3_finalize(s);
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s, 0), users::kSqliteSchemaVersion);
  sqlite3_finalize(s);
  sqlite3_close(db);
}

TEST(SqliteStore, FilesThatAreNotThisBuildsStoreAreRefusedAndLeftAsTheyWere) {
  test_support::TempDir dir;
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"text.db", "not a database"},     {"newer.db", "newer than this build's 2"},
      {"other.db", "something else"},    {"folder.db", "not a regular file"},
      {"link.db", "not a regular file"}, {"missing/users.db", "No such file or directory"},
  };
  // No SQLite header, so nothing in it can pass for a database.
  test_support::write_file(dir / "text.db", std::string(4096, 'x'));
  sql(dir.file("newer.db"), "CREATE TABLE users (id INTEGER); PRAGMA user_version = 3;");
  sql(dir.file("other.db"), "CREATE TABLE accounts (id INTEGER);");
  std::filesystem::create_directory(dir / "folder.db");
  // The target is a real database that is refused as newer. Getting "not a regular file" instead
  // shows that the link itself is judged and not followed.
  std::filesystem::create_symlink(dir / "newer.db", dir / "link.db");
  for (const auto& c : cases) {
    const auto path = dir.file(c.file);
    // `symlink_status` does not follow links, so link.db counts as not regular. Like the folder
    // and the missing path, it skips the comparison of contents.
    const bool regular = std::filesystem::is_regular_file(std::filesystem::symlink_status(path));
    const auto before = regular ? test_support::read_file(path) : std::string();
    const auto opened = users::open_sqlite_store(path);
    EXPECT_FALSE(opened.store) << c.file;
    // One line that names the file and the reason.
    EXPECT_NE(opened.error.find(path), std::string::npos) << opened.error;
    EXPECT_NE(opened.error.find(c.reason), std::string::npos) << opened.error;
    EXPECT_EQ(opened.error.find('\n'), std::string::npos) << opened.error;
    if (regular) {
      EXPECT_TRUE(test_support::read_file(path) == before) << c.file << " was changed";
    }
  }
  // A failed open must not make the parent directory either.
  EXPECT_FALSE(test_support::file_exists(dir / "missing"));
}

TEST(SqliteStore, AStoreHeldByAnotherWriterPastTheTimeoutFailsAndThenWorks) {
  test_support::TempDir dir;
  const auto path = dir.file("users.db");
  auto opened = users::open_sqlite_store(path);
  ASSERT_TRUE(opened.store) << opened.error;
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  // The second connection holds the write lock until its COMMIT, so `create` cannot write and must
  // report that with a StoreError.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_THROW((void)opened.store->create({"Ann", "h", 1, 1}), users::StoreError);
  ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  // The same account again: Made, and not NameTaken, shows that the failed try left no row behind
  // and that the store is still usable.
  EXPECT_EQ(opened.store->create({"Ann", "h", 1, 1}), users::Created::Made);
}

// A file of the first schema, as an older build left it: the upgrade adds
// the remembered less motion and keeps the accounts and their keys.
TEST(SqliteStore, AFileOfAnOlderSchemaIsUpgradedWithItsAccounts) {
  test_support::TempDir dir;
  const auto path = dir.file("users.db");
  // The old schema is spelled out by hand, because opening a new store gives the current one. It
  // has no less_motion column, and user_version is 1.
  sql(path,
      "CREATE TABLE users (id INTEGER PRIMARY KEY, name BLOB NOT NULL, name_key BLOB NOT NULL UNIQUE,"
      " password_hash TEXT NOT NULL, level INTEGER NOT NULL, created INTEGER NOT NULL,"
      " last_call INTEGER NOT NULL DEFAULT 0, calls INTEGER NOT NULL DEFAULT 0,"
      " locked_until INTEGER NOT NULL DEFAULT 0, failures INTEGER NOT NULL DEFAULT 0,"
      " failure_start INTEGER NOT NULL DEFAULT 0, utf8 INTEGER, line_editing INTEGER,"
      " plain INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE user_keys (user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
      " fingerprint TEXT NOT NULL, line TEXT NOT NULL, PRIMARY KEY (user_id, fingerprint));"
      "INSERT INTO users (name, name_key, password_hash, level, created, plain) VALUES (X'416E6E', X'616E6E', 'h', 10, "
      "1, 1);"
      "INSERT INTO user_keys VALUES (1, 'SHA256:x', 'ssh-ed25519 AAAA');"
      "PRAGMA user_version = 1;");
  auto opened = users::open_sqlite_store(path);
  ASSERT_TRUE(opened.store) << opened.error;
  // Found through the name_key the old file already held, so the folding must go on giving the
  // same keys or old accounts are lost.
  const auto ann = opened.store->find("aNN");
  ASSERT_TRUE(ann);
  EXPECT_TRUE(ann->choices.plain);
  // The old row had plain set to 1 and no value for less motion: the first must survive and the
  // second must start as false.
  EXPECT_FALSE(ann->choices.less_motion);
  EXPECT_EQ(opened.store->keys("Ann").size(), 1u);
  EXPECT_TRUE(opened.store->set_choices("Ann", users::Choices{std::nullopt, std::nullopt, true, true}));
  EXPECT_TRUE(opened.store->find("Ann")->choices.less_motion);
  // Closing first makes the second open read the upgraded file from disk, and shows that an
  // upgraded file opens again with its data unchanged.
  opened.store.reset();
  auto again = users::open_sqlite_store(path);
  ASSERT_TRUE(again.store) << again.error;
  EXPECT_TRUE(again.store->find("Ann")->choices.less_motion);
}

}  // namespace
