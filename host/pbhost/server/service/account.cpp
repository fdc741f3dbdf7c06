/*
 * Looks a name up in the system's account database and moves the whole process over to it. The
 * lookup comes before any id changes, so an unknown name leaves the process as it was.
 */
#include "host/pbhost/server/service/account.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace pbhost {

std::optional<Account> find_account(const std::string& name, std::string& why) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // An unknown name gives a return of 0 with found null, so error tells a lookup that broke from
  // an account that does not exist.
  const int error = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (found == nullptr) {
    why = "--run-as " + name + ": " + (error != 0 ? std::strerror(error) : "there is no such account");
    return std::nullopt;
  }
  return Account{found->pw_uid, found->pw_gid};
}

std::string become_account(const std::string& name) {
  std::string why;
  const auto account = find_account(name, why);
  if (!account) return why;
  const uid_t uid = account->uid;
  const gid_t gid = account->gid;
  if (::getuid() == uid && ::geteuid() == uid) return {};  // already that account
  // The groups first: once the user id is given up, they cannot be changed.
  if (::initgroups(name.c_str(), gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
    const int error = errno;
    return "cannot become the account " + name + ": " + std::strerror(error) +
           (error == EPERM ? " (only root may change to another account)" : "");
  }
  // Taking root back has to fail here; if either call succeeds, the change was not final and
  // counts as a failure.
  if (uid != 0 && (::setuid(0) == 0 || ::seteuid(0) == 0)) return "could not give up root for the account " + name;
  return {};
}

}  // namespace pbhost
