/*
 * Puts the nodes' event files in place and clears them away. An EventDraft writes the whole record
 * under a temporary name, and publish hard-links it to its real name, which fails when that name
 * exists; so a reader finds a complete record and an unread one is not replaced. deliver_file is a
 * draft published once. The remove_events_for functions go the other way: receiver_of reads the
 * receiver's number out of a file name, and files for the wanted nodes are unlinked. The umask and
 * the counter for temporary names are kept once for the process.
 */
#include "host/pbhost/node/event_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "dos/drive_table.h"
#include "dos/regular_file.h"
#include "host/pbhost/metrics/board_counters.h"
#include "term/tty.h"

namespace pbhost {

namespace {

// Replaces n bytes with n bytes, so the record keeps its size; it must already be filled with
// NULs. A 45-byte user name is cut to its first 39 bytes and then has no NUL after it.
void put_field(std::string& record, std::size_t offset, std::size_t size, std::string_view text) {
  const std::size_t n = std::min(size, text.size());
  record.replace(offset, n, text.substr(0, n));
}

constexpr std::string_view kTakenSuffix = glidran::kTakenSuffix;
// A folder of others' files is read only so far.
constexpr int kMaxEntries = 100'000;
// Group read and write (other nodes' software renames and deletes), none for others.
constexpr mode_t kEventFileMode = 0660;
constexpr int kTempAttempts = 100;
unsigned g_temp_counter = 0;

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// 3 for "JOINED7.3" or "joined7.3~taken"; none for a name that is no event's.
std::optional<int> receiver_of(std::string_view name) {
  const bool kind_word_first =
      std::any_of(std::begin(glidran::kEventKinds), std::end(glidran::kEventKinds),
                  [&](EventKind kind) { return starts_with_nocase(name, glidran::event_word(kind)); });
  if (!kind_word_first) return std::nullopt;
  // For "joined7.3~taken" this leaves "7.3~taken"; the sender's digits and the full stop go next,
  // then end is 1 and rest is "~taken".
  name.remove_prefix(glidran::kEventWordLength);
  const auto digits = name.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos || name[digits] != '.') return std::nullopt;
  name.remove_prefix(digits + 1);
  const std::size_t end = std::min(name.find_first_not_of("0123456789"), name.size());
  const std::string_view rest = name.substr(end);
  // end is tested first because name is empty for "JOINED7.", where front() would be undefined.
  // Five digits at most keep atoi within int.
  if (end == 0 || name.front() == '0' || end > 5) return std::nullopt;
  if (!rest.empty() && !(rest.size() == kTakenSuffix.size() && starts_with_nocase(rest, kTakenSuffix))) {
    return std::nullopt;
  }
  return std::atoi(std::string(name.substr(0, end)).c_str());
}

std::string with_slash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// The reader finds names without regard to case, so an unread file may
// be spelt differently: dir's own spelling of name, when it has one.
std::string spelt_as_found(const std::string& dir, const std::string& name, dos::FolderListings* listings) {
  return listings ? dir + listings->match(dir, name).value_or(name)
                  : dos::resolve_path(dir + name, dos::DriveTable{}).value_or(dir + name);
}

}  // namespace

bool umask_takes_from(mode_t mode) {
  // The umask can be read only by setting it, so the old one goes straight back. The static does
  // this once; a later change of the umask goes unnoticed.
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return (mask & mode) != 0;
}

std::string event_file_name(EventKind kind, int sender, int receiver) {
  return std::string(glidran::event_word(kind)) + std::to_string(sender) + "." + std::to_string(receiver);
}

std::string message_record(std::string_view from_name, std::string_view text) {
  std::string record(kMessageRecordSize, '\0');
  put_field(record, 0, kUserNameSize, from_name);
  put_field(record, kUserNameSize, kMessageTextSize, text);
  return record;
}

std::string user_record(std::string_view user_name) {
  std::string record(kUserNameSize, '\0');
  put_field(record, 0, kUserNameSize, user_name);
  return record;
}

// A failure leaves temp_name_ empty and the reason in error_; publish and the destructor go by
// that.
EventDraft::EventDraft(const std::string& unix_dir, std::string_view bytes, const std::string& temp_dir)
    : dir_(with_slash(unix_dir)), drafts_(temp_dir.empty() ? -1 : dos::open_folder(temp_dir)) {
  const std::string drafts = temp_dir.empty() ? dir_ : with_slash(temp_dir);
  if (!temp_dir.empty() && drafts_.get() < 0) {
    error_ = "cannot write in " + drafts + ": " + std::strerror(errno);
    return;
  }
  const int at = drafts_.get() >= 0 ? drafts_.get() : AT_FDCWD;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < kTempAttempts; ++attempt) {
    // With a temp_dir the name is relative to the open folder, otherwise it carries dir_. A
    // leftover of an earlier process with the same pid gives EEXIST, and the next counter value is
    // tried.
    temp_name_ = (temp_dir.empty() ? dir_ : std::string()) + ".pbhost-" + std::to_string(::getpid()) + "-" +
                 std::to_string(g_temp_counter++);
    fd = dos::create_exclusive_at(at, temp_name_, O_WRONLY, kEventFileMode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error_ = "cannot write in " + drafts + ": " + std::strerror(errno);
    temp_name_.clear();
    return;
  }
  // Only a umask that takes group read or write away costs a call.
  if (umask_takes_from(kEventFileMode)) ::fchmod(fd, kEventFileMode);
  const bool written = term::write_all(fd, bytes);
  // Saved because close may overwrite errno. The close counts as part of the write, since some
  // filesystems report a failed write only there.
  const int write_errno = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    error_ = "cannot write " + (temp_dir.empty() ? temp_name_ : drafts + temp_name_) + ": " +
             std::strerror(written ? errno : write_errno);
    ::unlinkat(at, temp_name_.c_str(), 0);
    temp_name_.clear();
  }
}

EventDraft::~EventDraft() {
  // Takes away only the temporary name: published names are links to the same file and keep its
  // contents.
  if (!temp_name_.empty()) ::unlinkat(drafts_.get() >= 0 ? drafts_.get() : AT_FDCWD, temp_name_.c_str(), 0);
}

DeliveryResult EventDraft::publish(const std::string& name, dos::FolderListings* listings) const {
  if (temp_name_.empty()) return {Delivery::Failed, error_};
  // Linked onto the spelling an unread one has, so that it stays untouched.
  const std::string target = spelt_as_found(dir_, name, listings);
  const int at = drafts_.get() >= 0 ? drafts_.get() : AT_FDCWD;
  // A link, unlike a rename, fails when the target exists. NameTaken leaves the draft usable, so
  // it can be published again under another name.
  if (::linkat(at, temp_name_.c_str(), AT_FDCWD, target.c_str(), 0) == 0) return {Delivery::Delivered, {}};
  if (errno == EEXIST) return {Delivery::NameTaken, {}};
  return {Delivery::Failed, "cannot create " + target + ": " + std::strerror(errno)};
}

DeliveryResult deliver_file(const std::string& unix_dir, const std::string& name, std::string_view bytes,
                            dos::FolderListings* listings) {
  return EventDraft(unix_dir, bytes).publish(name, listings);
}

void remove_delivered(const std::string& unix_dir, const std::string& name, dos::FolderListings* listings) {
  ::unlink(spelt_as_found(with_slash(unix_dir), name, listings).c_str());
}

void remove_events_for(const std::string& unix_dir, int receiver, dos::FolderListings& listings) {
  const std::string dir = with_slash(unix_dir);
  for (const auto& name : listings.names(dir)) {
    if (receiver_of(name) == receiver) ::unlink((dir + name).c_str());
  }
}

void remove_events_for(const std::string& unix_dir, int receiver) { remove_events_for(unix_dir, receiver, receiver); }

void remove_events_for(const std::string& unix_dir, int first, int last) {
  const int fd = dos::openat_retrying_stale(AT_FDCWD, unix_dir.c_str(),
                                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  // fdopendir takes over fd only on success; from then on closedir closes it.
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  int seen = 0;
  for (const dirent* entry; seen < kMaxEntries && (entry = ::readdir(dir)) != nullptr; ++seen) {
    const auto receiver = receiver_of(entry->d_name);
    // Unlinked relative to the open folder, so it is the folder being read even if the path has
    // changed since. With first 2 and last 4, JOINED7.3 goes and JOINED7.12 stays; only files
    // really removed are counted.
    if (receiver && *receiver >= first && *receiver <= last && ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) {
      metrics::count(metrics::Count::EventsCleared);
    }
  }
  ::closedir(dir);
}

}  // namespace pbhost
