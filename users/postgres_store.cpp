/*
 * Keeps accounts and their keys in PostgreSQL over one libpq connection. Opening connects, brings
 * the schema up to date in a single transaction, and only then hands the connection to the store,
 * which closes it at the end. Each operation passes a statement name, SQL and parameters to run,
 * which reconnects and prepares where needed and throws StoreError on failure, so the operations
 * see only results that succeeded. A missing account is therefore no error: it shows as no row, or
 * as a change count of zero.
 */
#include "users/postgres_store.h"

#include <libpq-fe.h>

#include <charconv>
#include <set>
#include <utility>

#include "users/name_rules.h"

namespace users {

namespace {

// The order is a contract with record_of, which reads these columns by position, id at 0 to
// less_motion at 13. A new column goes at the end here and gets the next index there.
constexpr const char* kColumns =
    "id, name, password_hash, level, created, last_call, calls, locked_until, failures, failure_start, "
    "utf8, line_editing, plain, less_motion";

// Any number, the same on every machine: whoever takes it makes the schema.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7170254401)";

// Goes to the server as one string inside prepare_schema's transaction. The closing INSERT makes
// the single version row that later steps UPDATE.
constexpr const char* kSchemaV1 =
    "CREATE TABLE glidran_schema (version integer NOT NULL);"
    "CREATE TABLE users ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " name bytea NOT NULL,"
    " name_key bytea NOT NULL UNIQUE,"
    " password_hash text NOT NULL,"
    " level integer NOT NULL,"
    " created bigint NOT NULL,"
    " last_call bigint NOT NULL DEFAULT 0,"
    " calls bigint NOT NULL DEFAULT 0,"
    " locked_until bigint NOT NULL DEFAULT 0,"
    " failures integer NOT NULL DEFAULT 0,"
    " failure_start bigint NOT NULL DEFAULT 0,"
    " utf8 boolean,"
    " line_editing boolean,"
    " plain boolean NOT NULL DEFAULT false);"
    "CREATE TABLE user_keys ("
    " user_id bigint NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " fingerprint text NOT NULL,"
    " line text NOT NULL,"
    " PRIMARY KEY (user_id, fingerprint));"
    "INSERT INTO glidran_schema VALUES (1);";

// Version 2: the caller's less motion is remembered, as plain mode is.
constexpr const char* kSchemaV2 =
    "ALTER TABLE users ADD COLUMN less_motion boolean NOT NULL DEFAULT false;"
    "UPDATE glidran_schema SET version = 2;";

// One parameter: bytes (sent binary, for bytea), or text, or SQL NULL.
struct Param {
  // No value is SQL NULL, which is not the same as an empty string.
  std::optional<std::string> value;
  // Binary parameters travel as raw bytes with their length, so CP437 names need no escaping and
  // are never checked as UTF-8.
  bool binary = false;
};
Param bytes(std::string_view b) { return Param{std::string(b), true}; }
// libpq reads a text parameter up to its NUL and ignores the length given. The owned std::string
// supplies that NUL; a string_view need not have one.
Param text(std::string_view t) { return Param{std::string(t), false}; }
Param number(std::int64_t n) { return Param{std::to_string(n), false}; }
// An unset choice becomes NULL, so "never chosen" stays apart from "chosen as false".
Param flag(std::optional<bool> b) { return b ? Param{*b ? "t" : "f", false} : Param{}; }

// Owns one PGresult and clears it when it goes out of scope. It moves but does not copy, so a
// result is cleared once; a moved-from object holds null, which PQclear accepts.
class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { ::PQclear(r_); }
  Result(Result&& other) noexcept : r_(std::exchange(other.r_, nullptr)) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  ExecStatusType status() const { return ::PQresultStatus(r_); }
  bool ok() const { return status() == PGRES_COMMAND_OK || status() == PGRES_TUPLES_OK; }
  int rows() const { return ::PQntuples(r_); }
  // PQcmdTuples gives the row count as text, such as "1", and an empty string for commands that
  // have no count; from_chars then leaves n at 0.
  std::int64_t changed() const {
    std::int64_t n = 0;
    const char* t = ::PQcmdTuples(r_);
    std::from_chars(t, t + std::char_traits<char>::length(t), n);
    return n;
  }
  bool null(int row, int col) const { return ::PQgetisnull(r_, row, col) != 0; }
  std::string str(int row, int col) const {
    return std::string(::PQgetvalue(r_, row, col), static_cast<std::size_t>(::PQgetlength(r_, row, col)));
  }
  std::int64_t integer(int row, int col) const {
    std::int64_t n = 0;
    const auto s = str(row, col);
    std::from_chars(s.data(), s.data() + s.size(), n);
    return n;
  }
  std::optional<bool> boolean(int row, int col) const {
    if (null(row, col)) return std::nullopt;
    // In text format a boolean arrives as the single letter t or f.
    return str(row, col) == "t";
  }
  // run asks for text results, so a bytea column arrives escaped: the three bytes of "Ann" come as
  // \x416e6e. libpq decodes them into a buffer of its own, which is copied and then given back
  // with PQfreemem.
  std::string bytea(int row, int col) const {
    std::size_t size = 0;
    unsigned char* raw = ::PQunescapeBytea(reinterpret_cast<const unsigned char*>(::PQgetvalue(r_, row, col)), &size);
    if (!raw) throw StoreError("PostgreSQL: out of memory");
    std::string out(reinterpret_cast<const char*>(raw), size);
    ::PQfreemem(raw);
    return out;
  }

 private:
  PGresult* r_;
};

UserRecord record_of(const Result& r, int row) {
  UserRecord user;
  user.id = r.integer(row, 0);
  user.name = r.bytea(row, 1);
  user.password_hash = r.str(row, 2);
  user.level = static_cast<int>(r.integer(row, 3));
  user.created = r.integer(row, 4);
  user.last_call = r.integer(row, 5);
  user.calls = r.integer(row, 6);
  user.locked_until = r.integer(row, 7);
  user.failures = static_cast<int>(r.integer(row, 8));
  user.failure_start = r.integer(row, 9);
  user.choices.utf8 = r.boolean(row, 10);
  user.choices.line_editing = r.boolean(row, 11);
  // These two columns are NOT NULL, so the fallback only unwraps the optional; utf8 and
  // line_editing above may really be unset.
  user.choices.plain = r.boolean(row, 12).value_or(false);
  user.choices.less_motion = r.boolean(row, 13).value_or(false);
  return user;
}

// The store owns the connection and the record of what is prepared on it. It takes no lock, and
// libpq does not allow two threads on one PGconn at once, so calls on one store must not overlap.
class PostgresStore final : public UserStore {
 public:
  explicit PostgresStore(PGconn* conn) : conn_(conn) {}
  ~PostgresStore() override { ::PQfinish(conn_); }

  std::optional<UserRecord> find(std::string_view name) override {
    const auto r =
        run("find", std::string("SELECT ") + kColumns + " FROM users WHERE name_key = $1", {bytes(name_key(name))});
    if (r.rows() == 0) return std::nullopt;
    return record_of(r, 0);
  }

  Created create(const NewUser& user) override {
    const auto r = run("create",
                       "INSERT INTO users (name, name_key, password_hash, level, created) "
                       "VALUES ($1, $2, $3, $4::integer, $5::bigint) ON CONFLICT (name_key) DO NOTHING",
                       {bytes(user.name), bytes(name_key(user.name)), text(user.password_hash), number(user.level),
                        number(user.created)});
    // The unique name_key decides, not a lookup beforehand: of two machines creating one name at
    // once, one changes a row and the other gets 0, which is NameTaken.
    return r.changed() == 1 ? Created::Made : Created::NameTaken;
  }

  // A successful call also ends the run of failures, in the same statement that counts the call.
  // locked_until is left as it is.
  bool record_call(std::string_view name, std::int64_t at) override {
    return run("record_call",
               "UPDATE users SET last_call = $2::bigint, calls = calls + 1, failures = 0, failure_start = 0 "
               "WHERE name_key = $1",
               {bytes(name_key(name)), number(at)})
               .changed() == 1;
  }

  // All four choices are written each time, so an unset utf8 or line_editing puts NULL over an
  // earlier answer.
  bool set_choices(std::string_view name, const Choices& choices) override {
    return run("set_choices",
               "UPDATE users SET utf8 = $2::boolean, line_editing = $3::boolean, plain = $4::boolean, "
               "less_motion = $5::boolean WHERE name_key = $1",
               {bytes(name_key(name)), flag(choices.utf8), flag(choices.line_editing), flag(choices.plain),
                flag(choices.less_motion)})
               .changed() == 1;
  }

  bool set_password_hash(std::string_view name, std::string_view hash) override {
    return run("set_password_hash", "UPDATE users SET password_hash = $2 WHERE name_key = $1",
               {bytes(name_key(name)), text(hash)})
               .changed() == 1;
  }

  bool set_level(std::string_view name, int level) override {
    return run("set_level", "UPDATE users SET level = $2::integer WHERE name_key = $1",
               {bytes(name_key(name)), number(level)})
               .changed() == 1;
  }

  bool lock_until(std::string_view name, std::int64_t until) override {
    return run("lock_until", "UPDATE users SET locked_until = $2::bigint WHERE name_key = $1",
               {bytes(name_key(name)), number(until)})
               .changed() == 1;
  }

  // The window runs from the first failure and does not slide. With a window of 600 and
  // failure_start 1000, a failure at 1500 tests 1000 > 900 and adds one, keeping the start; one at
  // 1700 tests 1000 > 1100, so the count begins again at 1 with start 1700. Both CASE expressions
  // read the row as it was before the update, so their order does not matter. An unknown name
  // gives nullopt.
  std::optional<int> record_failure(std::string_view name, std::int64_t now, std::int64_t window_s) override {
    // One statement: machines failing at once all count.
    const auto r = run("record_failure",
                       "UPDATE users SET "
                       " failures = CASE WHEN failure_start > $2::bigint - $3::bigint THEN failures + 1 ELSE 1 END,"
                       " failure_start = CASE WHEN failure_start > $2::bigint - $3::bigint"
                       "   THEN failure_start ELSE $2::bigint END "
                       "WHERE name_key = $1 RETURNING failures",
                       {bytes(name_key(name)), number(now), number(window_s)});
    if (r.rows() == 0) return std::nullopt;
    return static_cast<int>(r.integer(0, 0));
  }

  bool clear_failures(std::string_view name) override {
    return run("clear_failures", "UPDATE users SET failures = 0, failure_start = 0 WHERE name_key = $1",
               {bytes(name_key(name))})
               .changed() == 1;
  }

  // An unknown name makes the SELECT yield no row, and a fingerprint the account already has hits
  // the conflict clause. Both return false, and a line already stored is not replaced.
  bool add_key(std::string_view name, const UserKey& key) override {
    return run("add_key",
               "INSERT INTO user_keys (user_id, fingerprint, line) "
               "SELECT id, $2, $3 FROM users WHERE name_key = $1 ON CONFLICT DO NOTHING",
               {bytes(name_key(name)), text(key.fingerprint), text(key.line)})
               .changed() == 1;
  }

  std::vector<UserKey> keys(std::string_view name) override {
    // The "C" collation sorts by byte value, so the order does not depend on the database's
    // locale.
    const auto r = run("keys",
                       "SELECT k.fingerprint, k.line FROM user_keys k JOIN users u ON u.id = k.user_id "
                       "WHERE u.name_key = $1 ORDER BY k.fingerprint COLLATE \"C\"",
                       {bytes(name_key(name))});
    std::vector<UserKey> found;
    for (int row = 0; row < r.rows(); ++row) found.push_back(UserKey{r.str(row, 0), r.str(row, 1)});
    return found;
  }

  // For an unknown name the subquery is NULL, which equals no user_id, so nothing is deleted.
  bool remove_key(std::string_view name, std::string_view fingerprint) override {
    return run("remove_key",
               "DELETE FROM user_keys WHERE fingerprint = $2 AND "
               "user_id = (SELECT id FROM users WHERE name_key = $1)",
               {bytes(name_key(name)), text(fingerprint)})
               .changed() == 1;
  }

  bool remove(std::string_view name) override {
    // The account's rows in user_keys go with it through ON DELETE CASCADE.
    return run("remove", "DELETE FROM users WHERE name_key = $1", {bytes(name_key(name))}).changed() == 1;
  }

  std::vector<UserRecord> list() override {
    const auto r = run("list", std::string("SELECT ") + kColumns + " FROM users ORDER BY name_key", {});
    std::vector<UserRecord> found;
    for (int row = 0; row < r.rows(); ++row) found.push_back(record_of(r, row));
    return found;
  }

  std::int64_t count() override { return run("count", "SELECT count(*) FROM users", {}).integer(0, 0); }

 private:
  // A dropped connection is made again first; its statements then prepared again.
  void ensure_connected() {
    // PQstatus reports only what libpq has noticed so far. After a silent drop the first statement
    // fails and throws; it is the operation after that one which reconnects here.
    if (::PQstatus(conn_) == CONNECTION_OK) return;
    // Prepared statements belong to the server session that has ended. A name left in the set
    // would be executed on the new session without existing there.
    prepared_.clear();
    ::PQreset(conn_);
    if (::PQstatus(conn_) != CONNECTION_OK) fail("cannot reconnect");
  }

  [[noreturn]] void fail(const std::string& what) {
    // This is the message of the latest libpq operation on the connection, so fail has to be
    // called before another one replaces it.
    std::string detail = ::PQerrorMessage(conn_);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    throw StoreError("PostgreSQL: " + what + (detail.empty() ? "" : ": " + detail));
  }

  // The name stands for the SQL: once it is prepared, later calls under that name ignore the sql
  // argument. Two different statements must therefore never share a name.
  Result run(const char* name, const std::string& sql, const std::vector<Param>& params) {
    ensure_connected();
    if (!prepared_.contains(name)) {
      // No parameter types are passed, so the server infers them from the statement; the casts
      // such as $2::bigint settle them where they are written.
      Result prepared(::PQprepare(conn_, name, sql.c_str(), static_cast<int>(params.size()), nullptr));
      if (!prepared.ok()) fail(std::string("preparing ") + name);
      // Recorded only after success, so a statement that failed to prepare is tried afresh next
      // time.
      prepared_.insert(name);
    }
    // The three arrays run in parallel, one entry per parameter. The pointers reach into params,
    // which outlives the call; a null pointer is what libpq sends as SQL NULL.
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const auto& p : params) {
      values.push_back(p.value ? p.value->data() : nullptr);
      lengths.push_back(p.value ? static_cast<int>(p.value->size()) : 0);
      formats.push_back(p.binary ? 1 : 0);
    }
    // The final 0 asks for all columns in text format, which Result's integer, boolean and bytea
    // readers depend on.
    Result r(::PQexecPrepared(conn_, name, static_cast<int>(params.size()), values.data(), lengths.data(),
                              formats.data(), 0));
    if (!r.ok()) {
      // A statement lost with the connection is prepared again on the next one.
      if (::PQstatus(conn_) != CONNECTION_OK) prepared_.clear();
      fail(name);
    }
    return r;
  }

  PGconn* conn_;
  std::set<std::string> prepared_;
};

// Runs constant SQL; the error's text when it fails.
std::string exec(PGconn* conn, const char* sql) {
  // PQexec accepts several statements in one string and stops at the first that fails, which lets
  // a whole schema step go through here.
  Result r(::PQexec(conn, sql));
  if (r.ok()) return {};
  std::string detail = ::PQerrorMessage(conn);
  while (!detail.empty() && detail.back() == '\n') detail.pop_back();
  return detail;
}

// Returns an empty string once the schema is current and committed. Tables are created and altered
// inside the transaction, so a step that fails halfway is rolled back whole.
std::string prepare_schema(PGconn* conn) {
  if (auto why = exec(conn, "BEGIN"); !why.empty()) return why;
  // Taken before looking at the schema: a second machine waits here, then finds the first one's
  // tables already committed. The lock belongs to the transaction and goes at COMMIT or ROLLBACK.
  std::string why = exec(conn, kSchemaLock);
  if (why.empty()) {
    // to_regclass gives NULL for a name that does not exist instead of an error, which would abort
    // the transaction.
    Result found(::PQexec(conn, "SELECT to_regclass('glidran_schema') IS NOT NULL, to_regclass('users') IS NOT NULL"));
    if (!found.ok() || found.rows() != 1) {
      why = ::PQerrorMessage(conn);
    } else if (found.str(0, 0) == "t") {
      Result version(::PQexec(conn, "SELECT max(version) FROM glidran_schema"));
      const auto v = version.rows() == 1 ? version.integer(0, 0) : 0;
      if (v > kPostgresSchemaVersion) {
        why = "its schema is version " + std::to_string(v) + ", newer than this build's " +
              std::to_string(kPostgresSchemaVersion);
      } else if (v < 2) {
        // A database at version 1 takes just this step; one already at 2 passes both tests and is
        // left alone.
        why = exec(conn, kSchemaV2);
      }
    } else if (found.str(0, 1) == "t") {
      why = "it has a users table of something else (no glidran_schema)";
    } else {
      // A new database walks through the same steps as an old one, so both end with the same
      // schema.
      why = exec(conn, kSchemaV1);
      if (why.empty()) why = exec(conn, kSchemaV2);
    }
  }
  // COMMIT can fail too, and its error is then the answer. After an earlier failure that first
  // reason is returned, whatever ROLLBACK says.
  const auto end = exec(conn, why.empty() ? "COMMIT" : "ROLLBACK");
  return why.empty() ? end : why;
}

}  // namespace

OpenedStore open_postgres_store(const std::string& connection) {
  OpenedStore opened;
  PGconn* conn = ::PQconnectdb(connection.c_str());
  // The connection's text may hold a password: the store is named without it.
  const auto refuse = [&](std::string why) {
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    // The database name is read while the connection still exists. why is a copy for the same
    // reason: PQerrorMessage's text is lost with PQfinish.
    opened.error = "user store " + std::string(conn && ::PQdb(conn) ? ::PQdb(conn) : "") + " on PostgreSQL: " + why;
    ::PQfinish(conn);
    return std::move(opened);
  };
  // PQconnectdb returns null only when it cannot allocate the connection; other failures leave an
  // object that carries the message and still has to be finished.
  if (!conn) return refuse("out of memory");
  if (::PQstatus(conn) != CONNECTION_OK) return refuse(::PQerrorMessage(conn));
  // Keeps the server from sending notices, which libpq prints to stderr by default.
  if (auto why = exec(conn, "SET client_min_messages = warning"); !why.empty()) return refuse(why);
  if (auto why = prepare_schema(conn); !why.empty()) return refuse(why);
  // From here the store owns the connection; until now each way out went through refuse, which
  // closes it.
  opened.store = std::make_unique<PostgresStore>(conn);
  return opened;
}

}  // namespace users
