/*
 * Tests a folder with real file operations at start and keeps an up or down state for it during a
 * run. The start checks are free functions that return a sentence or an errno and log nothing. A
 * watch turns a stream of failed and worked calls into one log line per change of state, and keeps
 * two counters of this process in step, from which shared_folder_up answers. The counters are
 * plain ints without a lock, so watches belong on one thread.
 */
#include "host/pbhost/server/board/shared_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/regular_file.h"
#include "host/pbhost/log/sysop_log.h"

namespace pbhost {

namespace {

constexpr int kEioTries = 5;
constexpr int kOwnerLookLimit = 1000;
int g_watched = 0;
int g_down = 0;

std::string with_slash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string check_writable(const std::string& folder) {
  const dos::Descriptor dir(dos::open_folder(folder));
  if (dir.get() < 0) return "cannot write in " + with_slash(folder) + ": " + std::strerror(errno);
  char host[64] = {};
  ::gethostname(host, sizeof host - 1);
  // Host and process id keep machines that share the mount from removing each other's probe.
  const std::string probe = ".pbhost-probe-" + std::string(host) + "-" + std::to_string(::getpid());
  const dos::Descriptor made(dos::create_exclusive_at(dir.get(), probe, O_WRONLY, 0600));
  // A probe left under this very name is no failure: the unlink below tests the folder and clears
  // it away.
  if (made.get() < 0 && errno != EEXIST) return "cannot write in " + with_slash(folder) + ": " + std::strerror(errno);
  if (::unlinkat(dir.get(), probe.c_str(), 0) != 0) {
    return "cannot remove a file in " + with_slash(folder) + ": " + std::strerror(errno);
  }
  return {};
}

std::string foreign_owners(const std::string& folder, uid_t uid) {
  const int fd = dos::open_folder(folder);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  // Once fdopendir works, closedir closes the descriptor too; when it fails the descriptor is
  // still ours. A folder that cannot be opened reads as one without foreign files.
  if (dir == nullptr) {
    if (fd >= 0) ::close(fd);
    return {};
  }
  std::string found;
  int looked = 0;
  // Stops at the first foreign file. Names with a leading dot are skipped but still use up the
  // limit.
  for (const dirent* e; found.empty() && looked < kOwnerLookLimit && (e = ::readdir(dir)) != nullptr; ++looked) {
    if (e->d_name[0] == '.') continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid == uid) continue;
    found = with_slash(folder) + " holds files of uid " + std::to_string(st.st_uid) + " (" + e->d_name +
            "), and this service runs as uid " + std::to_string(uid) +
            ": give the service's account the same uid and gid on every machine";
  }
  ::closedir(dir);
  return found;
}

// The pause doubles from 100 ms to 1600 ms, so five EIO answers in a row take about 3.1 seconds
// before EIO is returned. Another errno is returned at once.
FolderMade make_folder(const std::string& folder, mode_t mode) {
  for (int tried = 0; tried < kEioTries; ++tried) {
    if (::mkdir(folder.c_str(), mode) == 0) return {0, true};
    if (errno == EEXIST) return {};
    if (errno != EIO) return {errno, false};
    ::usleep(100'000 << tried);
  }
  return {EIO, false};
}

SharedFolderWatch::SharedFolderWatch(std::string folder) : folder_(std::move(folder)) { ++g_watched; }

// A watch that goes while down takes its share out of g_down, or the gauge would stay at 0. No end
// line is logged.
SharedFolderWatch::~SharedFolderWatch() {
  --g_watched;
  if (down_since_ != 0) --g_down;
}

void SharedFolderWatch::failed(std::string_view error, std::time_t now) {
  if (down_since_ != 0) return;
  // 0 stands for "up", so a failure at time 0 is kept as 1.
  down_since_ = now == 0 ? 1 : now;
  ++g_down;
  write_note("problem", {{"about", "shared-folder"}, {"folder", folder_}, {"detail", error}});
}

bool SharedFolderWatch::worked(std::time_t now) {
  if (down_since_ == 0) return false;
  // Down since 100 and working at 170 gives "70s"; a clock that went back gives "0s", not a
  // negative time.
  const std::string lasted = std::to_string(now > down_since_ ? now - down_since_ : 0) + "s";
  down_since_ = 0;
  --g_down;
  write_note("problem-ended", {{"about", "shared-folder"}, {"folder", folder_}, {"lasted", lasted}});
  return true;
}

int shared_folder_up() {
  if (g_watched == 0) return -1;
  return g_down == 0 ? 1 : 0;
}

}  // namespace pbhost
