// How DOS text mode reads a file, written out plainly from the file's
// bytes: the model the fuzz targets hold the real readers to.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fuzz {

struct TextRead {
  std::string chars;      // what the read delivered (NUL bytes included)
  std::size_t first = 0;  // raw offset of its first character
  std::size_t next = 0;   // raw offset where the next read starts
};

// fgets in text mode from raw offset pos: CRs are dropped, a Ctrl-Z or the
// end of the bytes ends the text; at most max_chars characters, up to and
// including a line feed. Nothing when the text has ended.
std::optional<TextRead> text_line(std::string_view bytes, std::size_t pos, std::size_t max_chars);

// fread of n bytes in text mode from raw offset pos.
std::string text_block(std::string_view bytes, std::size_t pos, std::size_t n);

// The text up to its first NUL, as C code sees a buffer.
std::string c_string(std::string_view chars);

}  // namespace fuzz
