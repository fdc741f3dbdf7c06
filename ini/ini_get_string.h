// Looks up "key = value" entries in sectioned INI text files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ini {

// One text file opened for reading, line by line. The caller supplies it
// so that the lookup runs wherever files come from (the PEX reads through
// its host).
class LineSource {
 public:
  virtual ~LineSource() = default;
  // Opens path for reading as text; false when it cannot be opened.
  virtual bool open(const char* path) = 0;
  // fgets: at most size-1 characters, up to and including the line feed;
  // false at the end of the file.
  virtual bool read_line(char* buf, int size) = 0;
  virtual void close() = 0;
};

// The longest section name: "[" name "]" must fit in 82 bytes.
inline constexpr std::size_t kMaxSectionName = 79;

}  // namespace ini

// dest receives the value (or default_value, cut to dest_size, when the
// entry is missing). A value that does not fit dest counts as missing.
// 0 when the entry was found, -1 otherwise. section may be nullptr: the
// whole file is searched then.
std::int16_t ini_get_string(const char* path, const char* section, const char* key, char* dest, std::size_t dest_size,
                            const char* default_value, ini::LineSource& file);
