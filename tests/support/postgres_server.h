// Debian's PostgreSQL server in a scratch folder, for the tests of what a
// board keeps there: initdb and pg_ctl from the packaged binaries, a unix
// socket in the folder and no TCP, run as a throw-away account when the
// tests run as root (the server refuses root). Stopped and removed with the
// object. Outside CI a machine without the server skips; in CI (CI=true)
// the missing server is a failure.
#pragma once

#include <memory>
#include <string>

#include "tests/support/account.h"
#include "tests/support/scratch.h"

namespace test_support {

class PostgresServer {
 public:
  PostgresServer();  // check running(), else why()
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  bool running() const { return running_; }
  const std::string& why() const { return why_; }
  // Whether a machine without the server may skip (not in CI).
  static bool may_skip();

  // A new empty database of the server; its connection URI.
  std::string new_database();
  // The server stopped and started again, as a restart during a call.
  bool stop();
  bool start();

 private:
  bool as_server(const std::vector<std::string>& argv, std::string* out = nullptr);

  std::unique_ptr<ThrowAwayUser> account_;
  TempDir dir_;
  bool running_ = false;
  int databases_ = 0;
  std::string why_;
};

}  // namespace test_support
