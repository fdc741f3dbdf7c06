// What goes over the console's socket. The sysop's side sends the words of
// one command, NUL after each, and shuts its half; the answer is a status
// line ("ok" or "error") and text, or for spy the line spy_greeting gives
// and the node's screen, until either side closes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pbhost {

inline constexpr std::size_t kMaxControlRequestBytes = 4096;

std::string encode_control_request(const std::vector<std::string>& words);
// Empty when the bytes are not words each ended by a NUL.
std::vector<std::string> decode_control_request(std::string_view bytes);

struct ControlAnswer {
  bool ok = true;
  std::string text;  // lines, each ending in a line feed
};

std::string encode_control_answer(const ControlAnswer& answer);

}  // namespace pbhost
