#include "host/pbhost/server/service/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/regular_file.h"

namespace pbhost {

namespace {

// Callers' names and addresses: for the sysop and their group only.
constexpr mode_t kLogUmask = 027;

}  // namespace

glidran::Result<void> point_log_at(const std::string& path, const std::optional<Account>& owner) {
  const mode_t umask_before = ::umask(kLogUmask);
  if (owner && ::geteuid() == 0) {
    // Only a file made just now is given away, never one the sysop has made.
    const dos::Descriptor made(dos::open_regular_file(path, O_WRONLY | O_CREAT | O_EXCL));
    if (made.get() >= 0 && ::fchown(made.get(), owner->uid, owner->gid) != 0) {
      const int error = errno;
      ::umask(umask_before);
      return glidran::Problem{"cannot give the log file " + path + " to the account: " + std::strerror(error), error};
    }
  }
  const dos::Descriptor fd(dos::open_regular_file(path, O_WRONLY | O_APPEND | O_CREAT));
  const int error = errno;
  ::umask(umask_before);
  if (fd.get() < 0) {
    const char* refusal = dos::refusal_text(error);
    return glidran::Problem{
        "cannot write the log file " + path + ": " + (refusal ? std::string("it ") + refusal : std::strerror(error)),
        error};
  }
  if (::dup2(fd.get(), STDERR_FILENO) < 0) {
    return glidran::Problem{"cannot write the log file " + path + ": " + std::strerror(errno), errno};
  }
  return {};
}

}  // namespace pbhost
