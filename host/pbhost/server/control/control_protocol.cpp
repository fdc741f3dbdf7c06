#include "host/pbhost/server/control/control_protocol.h"

namespace pbhost {

std::string encode_control_request(const std::vector<std::string>& words) {
  std::string bytes;
  for (const auto& word : words) {
    bytes += word;
    bytes += '\0';
  }
  return bytes;
}

std::vector<std::string> decode_control_request(std::string_view bytes) {
  std::vector<std::string> words;
  if (bytes.empty() || bytes.back() != '\0') return words;
  while (!bytes.empty()) {
    const auto end = bytes.find('\0');
    words.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  return words;
}

std::string encode_control_answer(const ControlAnswer& answer) {
  return (answer.ok ? "ok\n" : "error\n") + answer.text;
}

}  // namespace pbhost
