// The --keys schedule: bytes that reach the keyboard ring once the host
// clock has reached their time.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pbhost {

// One --keys option: bytes that reach the keyboard ring at a clock time.
struct ScriptedKeys {
  std::int64_t at_ms = 0;
  std::string bytes;
};

// "T:TEXT" or "TEXT" (time 0). TEXT takes the escapes \r \n \t \\ \xHH.
// nullopt with a message on a bad escape or time.
std::optional<ScriptedKeys> parse_key_option(std::string_view option, std::string& message);

class KeyScript {
 public:
  // Entries of equal time keep their command-line order.
  explicit KeyScript(std::vector<ScriptedKeys> entries = {});

  // Bytes due at now_ms, in order; they leave the script.
  std::string take_due(std::int64_t now_ms);
  // Time of the next byte still to come.
  std::optional<std::int64_t> next_time() const;
  bool empty() const { return bytes_.empty(); }

 private:
  struct Key {
    std::int64_t at_ms;
    char byte;
  };
  std::deque<Key> bytes_;
};

}  // namespace pbhost
