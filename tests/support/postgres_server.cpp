#include "tests/support/postgres_server.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/process.h"

namespace test_support {

namespace {

constexpr const char* kBin = "/usr/lib/postgresql/15/bin/";

}  // namespace

bool PostgresServer::may_skip() {
  const char* ci = std::getenv("CI");
  return !(ci && std::string(ci) == "true");
}

PostgresServer::PostgresServer() {
  if (!std::filesystem::exists(std::string(kBin) + "initdb")) {
    why_ = std::string("no PostgreSQL server here (") + kBin + "initdb; Debian's postgresql package)";
    return;
  }
  if (::geteuid() == 0) {
    account_ = std::make_unique<ThrowAwayUser>();
    if (!account_->made()) {
      why_ = "cannot make an account to run PostgreSQL as";
      return;
    }
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
    if (::chown(dir_.str().c_str(), account_->uid(), account_->gid()) != 0) {
      why_ = "cannot give the scratch folder to the server's account";
      return;
    }
  }
  std::string out;
  if (!as_server({std::string(kBin) + "initdb", "-D", dir_.file("data"), "-U", "glidran", "-A", "trust", "--no-sync",
                  "--no-locale", "-E", "UTF8"},
                 &out)) {
    why_ = "initdb failed: " + out;
    return;
  }
  running_ = start();
  if (!running_) why_ = "pg_ctl start failed: " + read_file(dir_ / "log");
}

PostgresServer::~PostgresServer() {
  if (running_) stop();
}

bool PostgresServer::as_server(const std::vector<std::string>& argv, std::string* out) {
  const auto words = account_ ? account_->as_user(argv) : argv;
  RunOptions options;
  options.limit = std::chrono::seconds(60);
  options.cwd = dir_.str();
  const auto done = run(words, options);
  if (out) *out = done.out + done.err;
  return done.status == 0;
}

bool PostgresServer::start() {
  running_ = as_server({std::string(kBin) + "pg_ctl", "-D", dir_.file("data"), "-l", dir_.file("log"), "-w", "-o",
                        "-k " + dir_.str() + " -c listen_addresses= -c fsync=off -c full_page_writes=off", "start"});
  return running_;
}

bool PostgresServer::stop() {
  const bool stopped = as_server({std::string(kBin) + "pg_ctl", "-D", dir_.file("data"), "-m", "fast", "-w", "stop"});
  if (stopped) running_ = false;
  return stopped;
}

std::string PostgresServer::new_database() {
  const std::string name = "board" + std::to_string(++databases_);
  as_server({std::string(kBin) + "psql", "-h", dir_.str(), "-U", "glidran", "-d", "postgres", "-q", "-c",
             "CREATE DATABASE " + name});
  return "postgresql:///" + name + "?host=" + dir_.str() + "&user=glidran";
}

}  // namespace test_support
