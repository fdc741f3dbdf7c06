// What in a message library will look wrong to a caller, found while the
// scan reads it. Warnings only: the index and the exit status stay as they are.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace indexer {

class LibraryWarnings {
 public:
  // One indexed message as read, its line feed (if any) still at the end;
  // continues_line: it is the rest of a line too long for one message.
  void check(int message, std::string_view text, bool continues_line = false);

  bool empty() const;
  // The warnings in words for the screen (and so the log): a text per kind
  // found, and after the UTF-8 one the command that converts data_path.
  std::vector<std::string> texts(std::string_view data_path) const;

 private:
  enum Kind { kControlByte, kUtf8, kBlank, kCutLine, kKinds };
  struct Place {
    int message;
    int column;  // 1-based; 0 when the whole message is meant
  };
  // The first few places of a kind are named; the rest only counted.
  static constexpr std::size_t kNamed = 3;
  struct Found {
    int count = 0;
    std::vector<Place> named;
  };
  void note(Kind kind, int message, int column);

  std::array<Found, kKinds> found_{};
  bool previous_continued_ = false;
};

}  // namespace indexer
