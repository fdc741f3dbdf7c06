// Cuts the data file into messages: successive text-mode reads of at most
// 179 characters, each up to and including the next line feed.
#pragma once

#include <cstddef>
#include <string_view>

#include "dos/dos_file.h"

namespace indexer {

inline constexpr int maxLngth = 180;  // read buffer: one read gives at most 179 characters

class MessageReader {
 public:
  explicit MessageReader(dos::File& data) : stream_(data) {}

  // fLngth: the data file's length in bytes; -1 when it cannot be found.
  long length();

  // One read. false when the text has ended (end of file, Ctrl-Z) or the
  // read failed (read_failed() tells which).
  bool read_next();

  // A read of fewer than 2 characters (an empty line, or one character at
  // the end of the file) is not a message.
  bool is_message() const { return size_ >= 2; }
  bool read_failed() const { return stream_.error(); }
  // The read filled the buffer before the line's end: the line goes on in
  // the next read.
  bool ends_inside_line() const { return size_ == maxLngth - 1 && msg_[size_ - 1] != '\n'; }

  long current() const { return current_; }  // position of the read's first character
  long test() const { return test_; }        // position after the read
  char* msg() { return msg_; }
  std::string_view text() const { return {msg_, size_}; }

 private:
  dos::File& stream_;
  long current_ = 0;
  long test_ = 0;
  std::size_t size_ = 0;
  char msg_[500] = "";
};

}  // namespace indexer
