#include "host/pbhost/bbs/event_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dos/drive_table.h"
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

DeliveryResult deliver_file(const std::string& unix_dir, const std::string& name, std::string_view bytes) {
  const std::string dir = with_slash(unix_dir);
  // The reader finds names without regard to case, so an unread file may
  // be spelt differently: link onto the spelling it has.
  const std::string target = dos::resolve_path(dir + name, dos::DriveTable{}).value_or(dir + name);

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

}  // namespace pbhost
