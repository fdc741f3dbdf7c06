/*
 * Keeps accounts and their keys in one SQLite file. Opening checks the path, makes an empty file
 * where there is none, and has prepare_schema set up the connection and upgrade the tables before
 * a store takes the handle over. Each operation then prepares a short-lived Statement, binds its
 * values, steps it and finalizes it on return; lookups of one account go by the folded name key.
 * SQLite errors travel as StoreError, which prepare_schema turns into a reason for the opener to
 * report.
 */
#include "users/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "users/name_rules.h"

namespace users {

namespace {

// record_of reads these columns by position, 0 to 13, so the order here and the indexes there
// change together.
constexpr const char* kColumns =
    "id, name, password_hash, level, created, last_call, calls, locked_until, failures, failure_start, "
    "utf8, line_editing, plain, less_motion";

// Version 1: the accounts and their SSH keys. Names are kept as the bytes
// typed (CP437), their case-folded key unique.
constexpr const char* kSchemaV1 =
    "CREATE TABLE users ("
    " id INTEGER PRIMARY KEY,"
    " name BLOB NOT NULL,"
    " name_key BLOB NOT NULL UNIQUE,"
    " password_hash TEXT NOT NULL,"
    " level INTEGER NOT NULL,"
    " created INTEGER NOT NULL,"
    " last_call INTEGER NOT NULL DEFAULT 0,"
    " calls INTEGER NOT NULL DEFAULT 0,"
    " locked_until INTEGER NOT NULL DEFAULT 0,"
    " failures INTEGER NOT NULL DEFAULT 0,"
    " failure_start INTEGER NOT NULL DEFAULT 0,"
    " utf8 INTEGER,"
    " line_editing INTEGER,"
    " plain INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE user_keys ("
    " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " fingerprint TEXT NOT NULL,"
    " line TEXT NOT NULL,"
    " PRIMARY KEY (user_id, fingerprint));"
    "PRAGMA user_version = 1;";

// Version 2: the caller's less motion is remembered, as plain mode is.
constexpr const char* kSchemaV2 =
    "ALTER TABLE users ADD COLUMN less_motion INTEGER NOT NULL DEFAULT 0;"
    "PRAGMA user_version = 2;";

// One prepared statement, finalized when it goes out of scope. Parameters count from 1 and columns
// from 0, as in SQLite's own interface. The bind calls return the statement so that they can be
// chained.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    // A throw here skips the destructor, but nothing is lost: SQLite leaves stmt_ null when
    // preparing fails.
    if (::sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail();
  }
  ~Statement() { ::sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int at, std::string_view bytes) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes before it returns. Callers bind temporaries
    // such as name_key(name), which are gone by the time the statement is stepped.
    check(::sqlite3_bind_blob64(stmt_, at, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    return *this;
  }
  // Has its own name because a string_view given to bind becomes a BLOB, and SQLite never treats a
  // BLOB and a TEXT value as equal. A fingerprint bound the wrong way would match no row.
  Statement& bind_text(int at, std::string_view text) {
    check(::sqlite3_bind_text64(stmt_, at, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
  }
  Statement& bind(int at, std::int64_t value) {
    check(::sqlite3_bind_int64(stmt_, at, value));
    return *this;
  }
  Statement& bind(int at, std::optional<bool> value) {
    // An unset choice is stored as NULL, which flag reads back as nullopt; 0 and 1 are answers
    // really given.
    check(value ? ::sqlite3_bind_int(stmt_, at, *value ? 1 : 0) : ::sqlite3_bind_null(stmt_, at));
    return *this;
  }

  // True while there is a row.
  bool step() {
    const int rc = ::sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail();
  }
  void run() {
    while (step()) {
    }
  }

  std::int64_t integer(int column) const { return ::sqlite3_column_int64(stmt_, column); }
  std::optional<bool> flag(int column) const {
    if (::sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return ::sqlite3_column_int(stmt_, column) != 0;
  }
  // Serves BLOB and TEXT columns alike. SQLite returns a null pointer for a zero-length blob as
  // well as for NULL, so both come back as an empty string. The bytes are copied because the
  // pointer lasts only until the next step.
  std::string bytes(int column) const {
    const auto* data = static_cast<const char*>(::sqlite3_column_blob(stmt_, column));
    return data ? std::string(data, static_cast<std::size_t>(::sqlite3_column_bytes(stmt_, column))) : std::string();
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail();
  }
  // sqlite3_errmsg describes the latest call on the connection, so this has to run before another
  // one is made.
  [[noreturn]] void fail() { throw StoreError(std::string("SQLite: ") + ::sqlite3_errmsg(db_)); }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// The statement must be standing on a row: call this only after step has returned true.
UserRecord record_of(const Statement& row) {
  UserRecord user;
  user.id = row.integer(0);
  user.name = row.bytes(1);
  user.password_hash = row.bytes(2);
  user.level = static_cast<int>(row.integer(3));
  user.created = row.integer(4);
  user.last_call = row.integer(5);
  user.calls = row.integer(6);
  user.locked_until = row.integer(7);
  user.failures = static_cast<int>(row.integer(8));
  user.failure_start = row.integer(9);
  user.choices.utf8 = row.flag(10);
  user.choices.line_editing = row.flag(11);
  user.choices.plain = row.integer(12) != 0;
  user.choices.less_motion = row.integer(13) != 0;
  return user;
}

// Owns the connection. Statements live inside single methods, so none is left open when the
// destructor closes it.
class SqliteStore final : public UserStore {
 public:
  explicit SqliteStore(sqlite3* db) : db_(db) {}
  ~SqliteStore() override { ::sqlite3_close_v2(db_); }

  std::optional<UserRecord> find(std::string_view name) override {
    Statement s(db_, (std::string("SELECT ") + kColumns + " FROM users WHERE name_key = ?1").c_str());
    s.bind(1, name_key(name));
    if (!s.step()) return std::nullopt;
    return record_of(s);
  }

  Created create(const NewUser& user) override {
    Statement s(db_,
                "INSERT INTO users (name, name_key, password_hash, level, created) VALUES (?1, ?2, ?3, ?4, ?5) "
                "ON CONFLICT (name_key) DO NOTHING");
    s.bind(1, user.name).bind(2, name_key(user.name)).bind_text(3, user.password_hash);
    s.bind(4, std::int64_t{user.level}).bind(5, user.created);
    s.run();
    // A name already taken is not an error: DO NOTHING leaves the change count at 0. The unique
    // key decides, so two processes cannot both make the account.
    return ::sqlite3_changes(db_) == 1 ? Created::Made : Created::NameTaken;
  }

  // The call and the reset of the failure run are one statement, so neither is stored without the
  // other. A lock that is set stays.
  bool record_call(std::string_view name, std::int64_t at) override {
    return change(
        "UPDATE users SET last_call = ?2, calls = calls + 1, failures = 0, failure_start = 0 "
        "WHERE name_key = ?1",
        name, at);
  }

  bool set_choices(std::string_view name, const Choices& choices) override {
    // Bound by hand because change carries one value at most. The two optional choices may be
    // stored as NULL, the other two columns may not.
    Statement s(db_, "UPDATE users SET utf8 = ?2, line_editing = ?3, plain = ?4, less_motion = ?5 WHERE name_key = ?1");
    s.bind(1, name_key(name)).bind(2, choices.utf8).bind(3, choices.line_editing);
    s.bind(4, std::int64_t{choices.plain ? 1 : 0}).bind(5, std::int64_t{choices.less_motion ? 1 : 0});
    s.run();
    return ::sqlite3_changes(db_) == 1;
  }

  bool set_password_hash(std::string_view name, std::string_view hash) override {
    Statement s(db_, "UPDATE users SET password_hash = ?2 WHERE name_key = ?1");
    s.bind(1, name_key(name)).bind_text(2, hash);
    s.run();
    return ::sqlite3_changes(db_) == 1;
  }

  bool set_level(std::string_view name, int level) override {
    return change("UPDATE users SET level = ?2 WHERE name_key = ?1", name, level);
  }

  bool lock_until(std::string_view name, std::int64_t until) override {
    return change("UPDATE users SET locked_until = ?2 WHERE name_key = ?1", name, until);
  }

  // The window is measured from the first failure of a run. With a window of 900 and failure_start
  // 5000, a failure at 5899 tests 5000 > 4999 and raises the count; at 5900 the test is 5000 >
  // 5000, so a new run begins with count 1 and start 5900. Both CASE expressions see the old
  // failure_start.
  std::optional<int> record_failure(std::string_view name, std::int64_t now, std::int64_t window_s) override {
    // One statement: two nodes failing at once both count.
    Statement s(db_,
                "UPDATE users SET "
                " failures = CASE WHEN failure_start > ?2 - ?3 THEN failures + 1 ELSE 1 END,"
                " failure_start = CASE WHEN failure_start > ?2 - ?3 THEN failure_start ELSE ?2 END "
                "WHERE name_key = ?1 RETURNING failures");
    s.bind(1, name_key(name)).bind(2, now).bind(3, window_s);
    // RETURNING gives a row only for an account that was updated, so no row means an unknown name.
    if (!s.step()) return std::nullopt;
    const int failures = static_cast<int>(s.integer(0));
    // The count is read before stepping on, since the row is gone afterwards. Running to the end
    // finishes the statement and its implicit transaction, and a commit that fails throws here;
    // the destructor would drop that error.
    s.run();
    return failures;
  }

  bool clear_failures(std::string_view name) override {
    return change("UPDATE users SET failures = 0, failure_start = 0 WHERE name_key = ?1", name);
  }

  // False covers two cases: no such account, where the SELECT is empty, and a fingerprint the
  // account already has, whose stored line stays.
  bool add_key(std::string_view name, const UserKey& key) override {
    Statement s(db_,
                "INSERT INTO user_keys (user_id, fingerprint, line) "
                "SELECT id, ?2, ?3 FROM users WHERE name_key = ?1 ON CONFLICT DO NOTHING");
    s.bind(1, name_key(name)).bind_text(2, key.fingerprint).bind_text(3, key.line);
    s.run();
    return ::sqlite3_changes(db_) == 1;
  }

  std::vector<UserKey> keys(std::string_view name) override {
    // Without a COLLATE clause SQLite compares text byte by byte, so the order is the same on any
    // machine.
    Statement s(db_,
                "SELECT k.fingerprint, k.line FROM user_keys k JOIN users u ON u.id = k.user_id "
                "WHERE u.name_key = ?1 ORDER BY k.fingerprint");
    s.bind(1, name_key(name));
    std::vector<UserKey> found;
    while (s.step()) found.push_back(UserKey{s.bytes(0), s.bytes(1)});
    return found;
  }

  // An unknown name makes the subquery NULL, and comparing with NULL matches no row.
  bool remove_key(std::string_view name, std::string_view fingerprint) override {
    Statement s(db_,
                "DELETE FROM user_keys WHERE fingerprint = ?2 AND "
                "user_id = (SELECT id FROM users WHERE name_key = ?1)");
    s.bind(1, name_key(name)).bind_text(2, fingerprint);
    s.run();
    return ::sqlite3_changes(db_) == 1;
  }

  // The account's keys go by cascade. sqlite3_changes leaves out rows deleted by foreign key
  // actions, so an account with three keys still counts as 1.
  bool remove(std::string_view name) override { return change("DELETE FROM users WHERE name_key = ?1", name); }

  std::vector<UserRecord> list() override {
    // name_key is a BLOB, so the list is in byte order of the folded names.
    Statement s(db_, (std::string("SELECT ") + kColumns + " FROM users ORDER BY name_key").c_str());
    std::vector<UserRecord> found;
    while (s.step()) found.push_back(record_of(s));
    return found;
  }

  std::int64_t count() override {
    Statement s(db_, "SELECT count(*) FROM users");
    // count(*) yields one row even for an empty table, so the result of step needs no test.
    s.step();
    return s.integer(0);
  }

 private:
  // For statements that need the name and at most one number. The SQL must mention ?2 exactly when
  // a value is passed: binding a parameter it lacks is an error, and one left unbound would be
  // stored as NULL.
  bool change(const char* sql, std::string_view name, std::optional<std::int64_t> value = std::nullopt) {
    Statement s(db_, sql);
    s.bind(1, name_key(name));
    if (value) s.bind(2, *value);
    s.run();
    return ::sqlite3_changes(db_) == 1;
  }

  sqlite3* db_;
};

// The file made empty, 0660 whatever the umask, never over one that is there.
std::string make_empty_file(const std::string& path) {
  // O_EXCL makes this fail if something has appeared at the path since the caller looked, even a
  // dangling link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
  if (fd < 0) return std::strerror(errno);
  // The umask trims the mode given to open: under 022, 0660 becomes 0640. fchmod is not subject to
  // it.
  const bool moded = ::fchmod(fd, 0660) == 0;
  // Saved first because close may overwrite errno.
  const int saved = errno;
  ::close(fd);
  return moded ? std::string() : std::strerror(saved);
}

// The statement is done with before the next one: an open read would keep
// its transaction and stop the journal mode's change.
std::int64_t single_number(sqlite3* db, const char* sql) {
  Statement s(db, sql);
  s.step();
  return s.integer(0);
}

// One upgrade from version `from`, unless the file is past it by now; the reason when it fails.
std::string run_step(sqlite3* db, std::int64_t from, const char* step) {
  // Takes over the message SQLite allocated, which may be null, and frees it after copying. If
  // BEGIN itself failed there is nothing to roll back, and that error is ignored.
  const auto failed = [db](char* message) {
    std::string why = message ? message : "cannot upgrade the schema";
    ::sqlite3_free(message);
    ::sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return why;
  };
  char* message = nullptr;
  // IMMEDIATE takes the write lock at once. With a plain BEGIN two processes could both read the
  // old version before either wrote.
  if (::sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, &message) != SQLITE_OK) return failed(message);
  // Another process did this step first; the COMMIT only lets go of the lock. The caller's loop
  // then tries the next version in the same way.
  if (single_number(db, "PRAGMA user_version") > from) {
    ::sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return {};
  }
  // The step sets user_version itself, within the transaction, so the tables and the number that
  // describes them are committed together or not at all.
  if (::sqlite3_exec(db, step, nullptr, nullptr, &message) != SQLITE_OK) return failed(message);
  if (::sqlite3_exec(db, "COMMIT", nullptr, nullptr, &message) != SQLITE_OK) return failed(message);
  return {};
}

// Sets the connection up and brings the schema to this build's; the reason when it cannot.
std::string prepare_schema(sqlite3* db) {
  ::sqlite3_busy_timeout(db, kSqliteBusyTimeoutMs);
  try {
    // The first read finds out whether this is a database at all.
    const auto found = single_number(db, "PRAGMA user_version");
    // Tested before anything is changed, so a file from a later build is left as it was found.
    if (found > kSqliteSchemaVersion) {
      return "its schema is version " + std::to_string(found) + ", newer than this build's " +
             std::to_string(kSqliteSchemaVersion);
    }
    // Nothing is written to a file that is not ours, not even the journal mode.
    if (found == 0 && single_number(db, "SELECT count(*) FROM sqlite_schema") != 0) {
      return "it is a database of something else (no user store schema)";
    }
    // WAL mode is recorded in the file, but synchronous and foreign_keys below hold for this
    // connection only and have to be set at each opening.
    Statement wal(db, "PRAGMA journal_mode = WAL");
    wal.run();
    // In WAL mode NORMAL syncs at checkpoints, not at every commit: a power
    // cut may lose the last commits (a last-call time, a failure count) but
    // never corrupts the file, and a log-on no longer waits on an fsync.
    Statement sync(db, "PRAGMA synchronous = NORMAL");
    sync.run();
    // Without this SQLite ignores REFERENCES, and removing an account would leave its keys behind.
    // It has no effect inside a transaction, so it comes before the upgrade steps.
    Statement keys(db, "PRAGMA foreign_keys = ON");
    keys.run();
    // Each version's step in its own transaction, from the file's version
    // on; a new file takes them all. Another process may have made the
    // step since the version was read: it is read again under the lock.
    const char* const steps[] = {kSchemaV1, kSchemaV2};
    // steps is indexed by the version a file has now: steps[0] leads from 0 to 1. A file at
    // version 1 runs kSchemaV2 alone. Raising kSqliteSchemaVersion needs a further entry, or the
    // index runs past the array.
    for (std::int64_t version = found; version < kSqliteSchemaVersion; ++version) {
      if (const auto why = run_step(db, version, steps[version]); !why.empty()) return why;
    }
  } catch (const StoreError& e) {
    // Ends the throwing part: the opener gets text, and closing the connection undoes a
    // transaction still open.
    return e.what();
  }
  return {};
}

}  // namespace

// Returns either a store or an error text that names the path. Until the store is made, each
// failure after the open has to close the handle itself.
OpenedStore open_sqlite_store(const std::string& path) {
  OpenedStore opened;
  const auto refuse = [&](const std::string& why) {
    opened.error = "user store " + path + ": " + why;
    return std::move(opened);
  };
  if (path.empty()) return refuse("no path given");
  struct stat st {};
  // lstat looks at the path itself, so a symbolic link is seen as a link and refused below as not
  // a regular file.
  if (::lstat(path.c_str(), &st) != 0) {
    // Only a missing file leads to making one; a failure such as a directory that may not be
    // searched is reported.
    if (errno != ENOENT) return refuse(std::strerror(errno));
    if (const auto why = make_empty_file(path); !why.empty()) return refuse(why);
  } else if (!S_ISREG(st.st_mode)) {
    return refuse("not a regular file");
  }
  sqlite3* db = nullptr;
  // Never SQLITE_OPEN_CREATE: the file is there, made above or the sysop's.
  const int rc = ::sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails: it carries the message and
    // must be closed. It is null only when there was no memory for it. The text is copied before
    // the close, which frees it.
    const std::string why = db ? ::sqlite3_errmsg(db) : ::sqlite3_errstr(rc);
    ::sqlite3_close_v2(db);
    return refuse(why);
  }
  if (const auto why = prepare_schema(db); !why.empty()) {
    ::sqlite3_close_v2(db);
    return refuse(why);
  }
  // The store owns the handle from here and closes it in its destructor.
  opened.store = std::make_unique<SqliteStore>(db);
  return opened;
}

}  // namespace users
