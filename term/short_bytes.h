// A few bytes of an escape sequence, kept in place: a frame is built from
// many of them, and none may cost an allocation.
#pragma once

#include <array>
#include <cstddef>
#include <ostream>
#include <string_view>

namespace term {

class ShortBytes {
 public:
  // Longer than any one sequence the renderer sends (an SGR with every
  // part, a cursor position); bytes past it are dropped, never written over.
  static constexpr std::size_t kCapacity = 32;

  ShortBytes() = default;
  ShortBytes(std::string_view bytes) { append(bytes); }                   // NOLINT: bytes are bytes
  ShortBytes(const char* bytes) : ShortBytes(std::string_view(bytes)) {}  // NOLINT: so is a literal

  void push_back(char c) {
    if (size_ < kCapacity) data_[size_++] = c;
  }
  void append(std::string_view bytes) {
    for (char c : bytes) push_back(c);
  }
  // A count or position, in decimal.
  void append_number(int value) {
    char digits[12];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0 && n < 12);
    while (n > 0) push_back(digits[--n]);
  }

  std::string_view view() const { return {data_.data(), size_}; }
  operator std::string_view() const { return view(); }  // NOLINT: used as bytes everywhere
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  friend bool operator==(const ShortBytes& a, std::string_view b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const ShortBytes& bytes) { return out << bytes.view(); }

 private:
  std::array<char, kCapacity> data_;  // only [0, size_) is ever read
  std::size_t size_ = 0;
};

}  // namespace term
