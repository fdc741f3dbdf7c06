// A second real account for tests of what happens between two users: made
// with useradd (only root may), removed with userdel when the object goes,
// also when the test fails.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

class ThrowAwayUser {
 public:
  ThrowAwayUser();  // check made()
  ~ThrowAwayUser();
  ThrowAwayUser(const ThrowAwayUser&) = delete;
  ThrowAwayUser& operator=(const ThrowAwayUser&) = delete;

  bool made() const { return made_; }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  // argv run as this user, with no supplementary groups.
  std::vector<std::string> as_user(const std::vector<std::string>& argv) const;

 private:
  std::string name_;
  bool made_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace test_support
