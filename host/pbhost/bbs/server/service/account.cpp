#include "host/pbhost/bbs/server/service/account.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace pbhost {

std::string become_account(const std::string& name) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  const int error = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (found == nullptr) {
    return "--user " + name + ": " + (error != 0 ? std::strerror(error) : "there is no such account");
  }
  const uid_t uid = found->pw_uid;
  const gid_t gid = found->pw_gid;
  if (::getuid() == uid && ::geteuid() == uid) return {};  // already that account
  // The groups first: once the user id is given up, they cannot be changed.
  if (::initgroups(name.c_str(), gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
    const int why = errno;
    return "cannot become the account " + name + ": " + std::strerror(why) +
           (why == EPERM ? " (only root may change to another account)" : "");
  }
  if (uid != 0 && (::setuid(0) == 0 || ::seteuid(0) == 0)) return "could not give up root for the account " + name;
  return {};
}

}  // namespace pbhost
