// The board's accounts behind one small interface, whatever keeps them
// (sqlite_store.h: one file on this machine; postgres_store.h: one server
// for a board on several machines). Names are looked up without regard to
// letter case (name_rules.h); the store itself does not check a name's
// rules, its callers do. Every statement is a prepared one: nothing of a
// name, a password hash or a key becomes SQL text.
//
// A store that fails once open (disk full, server restarted, busy past its
// timeout) throws StoreError with the detail; nothing stored is lost, and
// the next operation tries again. Operations on a name that has no account
// return false or nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "users/user_record.h"

namespace users {

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct NewUser {
  std::string name;
  std::string password_hash;
  int level = 0;
  std::int64_t created = 0;
};

enum class Created { Made, NameTaken };

class UserStore {
 public:
  virtual ~UserStore() = default;

  [[nodiscard]] virtual std::optional<UserRecord> find(std::string_view name) = 0;
  // Of two that race for one name, exactly one is Made.
  [[nodiscard]] virtual Created create(const NewUser& user) = 0;
  // A log-on: the call counted, its time kept, the failures cleared.
  [[nodiscard]] virtual bool record_call(std::string_view name, std::int64_t at) = 0;
  [[nodiscard]] virtual bool set_choices(std::string_view name, const Choices& choices) = 0;
  [[nodiscard]] virtual bool set_password_hash(std::string_view name, std::string_view hash) = 0;
  [[nodiscard]] virtual bool set_level(std::string_view name, int level) = 0;
  // 0 unlocks.
  [[nodiscard]] virtual bool lock_until(std::string_view name, std::int64_t until) = 0;
  // The failures within window_s seconds of now, this one included; none
  // when there is no such account. The count is the store's, so every
  // machine of the board sees it.
  [[nodiscard]] virtual std::optional<int> record_failure(std::string_view name, std::int64_t now,
                                                          std::int64_t window_s) = 0;
  [[nodiscard]] virtual bool clear_failures(std::string_view name) = 0;
  // False also when the account has that key already.
  [[nodiscard]] virtual bool add_key(std::string_view name, const UserKey& key) = 0;
  [[nodiscard]] virtual std::vector<UserKey> keys(std::string_view name) = 0;
  [[nodiscard]] virtual bool remove_key(std::string_view name, std::string_view fingerprint) = 0;
  // The account and its keys.
  [[nodiscard]] virtual bool remove(std::string_view name) = 0;
  // Sorted by name without regard to case.
  [[nodiscard]] virtual std::vector<UserRecord> list() = 0;
  [[nodiscard]] virtual std::int64_t count() = 0;
};

struct OpenedStore {
  std::unique_ptr<UserStore> store;  // none: error says why, naming the store
  std::string error;
};

// "postgresql://..." or "postgres://..." or "service=NAME" (a libpq
// connection) is PostgreSQL; anything else is an SQLite file's path, made
// (mode 0660) when missing, refused when it is not a user store of this
// build's schema or an older one.
[[nodiscard]] OpenedStore open_user_store(const std::string& where);
[[nodiscard]] bool names_postgres(std::string_view where);

}  // namespace users
