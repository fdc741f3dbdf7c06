#include "indexer/message_reader.h"

namespace indexer {

long MessageReader::length() {
  if (stream_.seek(0, SEEK_END) != 0) return -1;
  const long end = stream_.tell();
  if (stream_.seek(0, SEEK_SET) != 0) return -1;
  return end;
}

bool MessageReader::read_next() {
  current_ = stream_.tell();
  size_ = stream_.get_line(msg_, maxLngth);
  if (size_ == 0) return false;
  test_ = stream_.tell();
  return true;
}

}  // namespace indexer
