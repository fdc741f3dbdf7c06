#include "host/pbhost/caller/keys/key_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace pbhost {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const int lower = std::tolower(static_cast<unsigned char>(c));
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

std::optional<std::string> unescape(std::string_view text, std::string& message) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) {
      message = "ends in a lone backslash (write \\\\ for one)";
      return std::nullopt;
    }
    switch (text[i]) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case 'x': {
        const int hi = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
        const int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          message = "has \\x without two hex digits";
          return std::nullopt;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        message = std::string("has the unknown escape \\") + text[i] + " (known: \\r \\n \\t \\\\ \\xHH)";
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::optional<ScriptedKeys> parse_key_option(std::string_view option, std::string& message) {
  ScriptedKeys keys;
  std::string_view text = option;
  const auto digits = std::find_if_not(option.begin(), option.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits != option.begin() && digits != option.end() && *digits == ':') {
    const auto [end, ec] = std::from_chars(option.data(), &*digits, keys.at_ms);
    if (ec != std::errc() || end != &*digits) {
      message = "has a time that is too large";
      return std::nullopt;
    }
    text = option.substr(static_cast<std::size_t>(digits - option.begin()) + 1);
  }
  auto bytes = unescape(text, message);
  if (!bytes) return std::nullopt;
  keys.bytes = std::move(*bytes);
  return keys;
}

KeyScript::KeyScript(std::vector<ScriptedKeys> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ScriptedKeys& l, const ScriptedKeys& r) { return l.at_ms < r.at_ms; });
  for (const auto& entry : entries) {
    for (char c : entry.bytes) bytes_.push_back({entry.at_ms, c});
  }
}

std::string KeyScript::take_due(std::int64_t now_ms) {
  std::string due;
  while (!bytes_.empty() && bytes_.front().at_ms <= now_ms) {
    due += bytes_.front().byte;
    bytes_.pop_front();
  }
  return due;
}

std::optional<std::int64_t> KeyScript::next_time() const {
  if (bytes_.empty()) return std::nullopt;
  return bytes_.front().at_ms;
}

}  // namespace pbhost
