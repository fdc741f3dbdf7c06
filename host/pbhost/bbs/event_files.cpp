#include "host/pbhost/bbs/event_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dos/drive_table.h"
#include "host/pbhost/metrics/board_counters.h"
#include "term/tty.h"

namespace pbhost {

namespace {

const char* kind_word(EventKind kind) {
  switch (kind) {
    case EventKind::Message: return "IN_MSG";
    case EventKind::LogOn: return "JOINED";
    case EventKind::LogOff: return "LOGOFF";
  }
  return "";
}

void put_field(std::string& record, std::size_t offset, std::size_t size, std::string_view text) {
  const std::size_t n = std::min(size, text.size());
  record.replace(offset, n, text.substr(0, n));
}

constexpr EventKind kKinds[] = {EventKind::Message, EventKind::LogOn, EventKind::LogOff};
constexpr std::string_view kTakenSuffix = "~taken";
// A folder of others' files is read only so far.
constexpr int kMaxEntries = 100'000;

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i]))) return false;
  }
  return true;
}

// "JOINED7.3" or "joined7.3~taken" for receiver 3.
bool addressed_to(std::string_view name, const std::string& receiver) {
  const bool kind_word_first = std::any_of(std::begin(kKinds), std::end(kKinds),
                                           [&](EventKind kind) { return starts_with_nocase(name, kind_word(kind)); });
  if (!kind_word_first) return false;
  name.remove_prefix(6);
  const auto digits = name.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos || name[digits] != '.') return false;
  name.remove_prefix(digits + 1);
  if (name.substr(0, receiver.size()) != receiver) return false;
  name.remove_prefix(receiver.size());
  return name.empty() || (name.size() == kTakenSuffix.size() && starts_with_nocase(name, kTakenSuffix));
}

std::string with_slash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

std::string event_file_name(EventKind kind, int sender, int receiver) {
  return std::string(kind_word(kind)) + std::to_string(sender) + "." + std::to_string(receiver);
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

DeliveryResult deliver_file(const std::string& unix_dir, const std::string& name, std::string_view bytes,
                            dos::FolderListings* listings) {
  const std::string dir = with_slash(unix_dir);
  // The reader finds names without regard to case, so an unread file may
  // be spelt differently: link onto the spelling it has.
  const std::string target = listings ? dir + listings->match(dir, name).value_or(name)
                                      : dos::resolve_path(dir + name, dos::DriveTable{}).value_or(dir + name);

  std::string temp = dir + ".pbhost-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return {Delivery::Failed, "cannot write in " + dir + ": " + std::strerror(errno)};
  ::fchmod(fd, 0644);  // other nodes' software must be able to read it
  const bool written = term::write_all(fd, bytes);
  const int write_errno = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(temp.c_str());
    return {Delivery::Failed, "cannot write " + temp + ": " + std::strerror(written ? errno : write_errno)};
  }
  const int linked = ::link(temp.c_str(), target.c_str());
  const int link_errno = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return {Delivery::Delivered, {}};
  if (link_errno == EEXIST) return {Delivery::NameTaken, {}};
  return {Delivery::Failed, "cannot create " + target + ": " + std::strerror(link_errno)};
}

void remove_delivered(const std::string& unix_dir, const std::string& name) {
  const std::string dir = with_slash(unix_dir);
  ::unlink(dos::resolve_path(dir + name, dos::DriveTable{}).value_or(dir + name).c_str());
}

void remove_events_for(const std::string& unix_dir, int receiver) {
  const int fd = ::open(unix_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  const std::string number = std::to_string(receiver);
  int seen = 0;
  for (const dirent* entry; seen < kMaxEntries && (entry = ::readdir(dir)) != nullptr; ++seen) {
    if (addressed_to(entry->d_name, number) && ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) {
      metrics::count(metrics::Count::EventsCleared);
    }
  }
  ::closedir(dir);
}

}  // namespace pbhost
