#include "term/key_burst.h"

#include <algorithm>

namespace term {

namespace {

constexpr unsigned char kEsc = 0x1B;

bool is_parameter(char c) { return (c >= '0' && c <= '9') || c == ';'; }

// Private markers of the device attributes answers: VT (?), CTerm (= and <), secondary (>).
bool is_answer_marker(char c) { return c == '?' || c == '=' || c == '<' || c == '>'; }

struct AnswerScan {
  std::size_t length = 0;  // of the whole answer, 0 when not (yet) one
  bool may_grow = false;
};

AnswerScan scan_answer(std::string_view bytes) {
  if (bytes.empty() || static_cast<unsigned char>(bytes[0]) != kEsc) return {};
  if (bytes.size() < 2) return {0, true};
  if (bytes[1] != '[') return {};
  std::size_t i = 2;
  const bool marked = i < bytes.size() && is_answer_marker(bytes[i]);
  if (marked) ++i;
  const std::size_t params = i;
  int separators = 0;
  while (i < bytes.size() && is_parameter(bytes[i])) separators += bytes[i++] == ';';
  if (i == bytes.size()) return {0, true};
  const char final = bytes[i];
  // A position report is two numbers; device attributes carry a marker.
  const bool report = !marked && final == 'R' && separators == 1 && bytes[params] != ';' && bytes[i - 1] != ';';
  const bool attributes = marked && final == 'c';
  return {report || attributes ? i + 1 : 0, false};
}

}  // namespace

std::size_t terminal_answer_length(std::string_view bytes) { return scan_answer(bytes).length; }

bool starts_terminal_answer(std::string_view bytes) {
  const AnswerScan scan = scan_answer(bytes);
  return scan.length > 0 || scan.may_grow;
}

std::optional<unsigned char> take_key(std::string& burst, Answers answers) {
  const auto key = static_cast<unsigned char>(burst.front());
  if (key == kEsc && answers == Answers::Keep && terminal_answer_length(burst) > 0) {
    burst.erase(0, 1);
    // The rest of the answer follows as plain bytes: no key starts with them.
    return key;
  }
  burst.erase(0, 1);
  if (key != kEsc || burst.empty()) return key;

  std::size_t length = 0;
  if (burst[0] == 'O') {
    length = std::min<std::size_t>(2, burst.size());
  } else if (burst[0] == '[') {
    length = 1;
    if (burst.size() > 1 && burst[1] == '[') {
      length = std::min<std::size_t>(3, burst.size());  // Linux console F1-F5: ESC [ [ A
    } else {
      while (length < burst.size() && burst[length] >= 0x20 && burst[length] <= 0x3F) ++length;
      if (length < burst.size() && burst[length] >= 0x40 && burst[length] <= 0x7E) ++length;
    }
  } else {
    return key;
  }
  burst.erase(0, length);
  return std::nullopt;
}

}  // namespace term
