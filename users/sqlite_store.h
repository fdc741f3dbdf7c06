// The embedded user store: one SQLite file in WAL mode with a busy timeout,
// the schema's version in PRAGMA user_version and its upgrades in code.
// A missing file is made with mode 0660 (the board's group shares it); an
// existing file is never replaced: one that is not a database, holds other
// tables, or has a newer schema than this build is refused with the reason.
// SQLite's own advice: keep the file on a local disk, never on a network
// filesystem; a board on several machines uses PostgreSQL.
#pragma once

#include <string>

#include "users/user_store.h"

namespace users {

inline constexpr int kSqliteSchemaVersion = 2;
inline constexpr int kSqliteBusyTimeoutMs = 5000;

[[nodiscard]] OpenedStore open_sqlite_store(const std::string& path);

}  // namespace users
