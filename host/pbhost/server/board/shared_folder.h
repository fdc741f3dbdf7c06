// The board's shared folders (the event folder and its status folder, on
// a mount that several machines share) as the listener checks them: at
// start whether it may write there at all, and during a run whether the
// folder is still reachable. A problem that lasts is one `problem` line in
// the sysop's log when it starts and one `problem-ended` line when it is
// over, never a line per attempt:
//   2027-01-05T02:40:00Z problem about=shared-folder folder=/srv/board/events/nodes/ detail="No such file or directory"
//   2027-01-05T02:41:10Z problem-ended about=shared-folder folder=/srv/board/events/nodes/ lasted=70s
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>

namespace pbhost {

// Empty when a file can be made and removed in folder, else one sentence
// naming the folder and the error.
[[nodiscard]] std::string check_writable(const std::string& folder);

// Empty unless folder holds files owned by a uid other than uid (numeric
// owners differ between machines); then a sentence that says so. At most
// a bounded number of entries are looked at.
[[nodiscard]] std::string foreign_owners(const std::string& folder, uid_t uid);

// mkdir(2), tried again while it fails with EIO (two network clients making
// one folder at once). An existing folder is no error, and not made.
struct FolderMade {
  int error = 0;  // 0 or the errno
  bool made = false;
};
[[nodiscard]] FolderMade make_folder(const std::string& folder, mode_t mode);

// The state of one shared folder during a run.
class SharedFolderWatch {
 public:
  explicit SharedFolderWatch(std::string folder);
  ~SharedFolderWatch();
  SharedFolderWatch(const SharedFolderWatch&) = delete;
  SharedFolderWatch& operator=(const SharedFolderWatch&) = delete;

  // An attempt failed: the first of a run is logged.
  void failed(std::string_view error, std::time_t now);
  // An attempt worked; true when the folder was down until now (logged).
  bool worked(std::time_t now);
  [[nodiscard]] bool down() const { return down_since_ != 0; }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::time_t down_since_ = 0;
};

// 1 while every watched folder of this process is reachable, 0 while one
// is down, -1 when none is watched: the metrics' gauge.
[[nodiscard]] int shared_folder_up();

}  // namespace pbhost
