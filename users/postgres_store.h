// The user store of a board on several machines: one PostgreSQL database
// through libpq, named by a "postgresql://..." URI or a "service=NAME"
// line. Every statement is prepared once per connection; a connection that
// dropped (the server restarted) is made again at the next operation. The
// schema's version is kept in a table of its own, glidran_schema, and
// brought up to this build's under an advisory lock, so two machines
// starting at once do it once. A database with a newer schema, or with a
// users table of something else, is refused.
#pragma once

#include <string>

#include "users/user_store.h"

namespace users {

inline constexpr int kPostgresSchemaVersion = 2;

[[nodiscard]] OpenedStore open_postgres_store(const std::string& connection);

}  // namespace users
