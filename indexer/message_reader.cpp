#include "indexer/message_reader.h"

#include <cstring>

namespace indexer {

long MessageReader::length() {
  if (stream_.seek(0, SEEK_END) != 0) return -1;
  const long end = stream_.tell();
  if (stream_.seek(0, SEEK_SET) != 0) return -1;
  return end;
}

bool MessageReader::read_next() {
  current_ = stream_.tell();
  if (stream_.get_line(msg_, maxLngth) == 0) {
    size_ = 0;
    return false;
  }
  // The message is the C string read: a NUL byte ends it there.
  size_ = std::strlen(msg_);
  test_ = stream_.tell();
  return true;
}

}  // namespace indexer
