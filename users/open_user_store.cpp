/*
 * Chooses the backend from the location's text alone: a PostgreSQL URI or a service= line goes to
 * libpq, anything else is taken as an SQLite path.
 */
#include "users/postgres_store.h"
#include "users/sqlite_store.h"
#include "users/user_store.h"

namespace users {

bool names_postgres(std::string_view where) {
  return where.starts_with("postgresql://") || where.starts_with("postgres://") || where.starts_with("service=");
}

OpenedStore open_user_store(const std::string& where) {
  return names_postgres(where) ? open_postgres_store(where) : open_sqlite_store(where);
}

}  // namespace users
