#include "tests/support/account.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace test_support {

namespace {

// useradd waits for no one: tests running side by side take turns at the lock.
bool run_with_retries(const std::string& command) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (std::system(command.c_str()) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

ThrowAwayUser::ThrowAwayUser() : name_("glidran-test-" + std::to_string(::getpid())) {
  // One left by a test of an earlier process of the same number that was killed.
  if (::getpwnam(name_.c_str()) != nullptr) run_with_retries("/usr/sbin/userdel " + name_ + " >/dev/null 2>&1");
  if (!run_with_retries("/usr/sbin/useradd --system --user-group --no-create-home --shell /usr/sbin/nologin " + name_ +
                        " >/dev/null 2>&1")) {
    return;
  }
  if (const passwd* entry = ::getpwnam(name_.c_str())) {
    made_ = true;
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
  }
}

ThrowAwayUser::~ThrowAwayUser() {
  // userdel takes the user's own group along.
  if (made_) run_with_retries("/usr/sbin/userdel " + name_ + " >/dev/null 2>&1");
}

std::vector<std::string> ThrowAwayUser::as_user(const std::vector<std::string>& argv) const {
  std::vector<std::string> words{"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_),
                                 "--regid=" + std::to_string(gid_), "--clear-groups", "--"};
  words.insert(words.end(), argv.begin(), argv.end());
  return words;
}

}  // namespace test_support
