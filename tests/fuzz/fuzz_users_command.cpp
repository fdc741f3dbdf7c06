// What the board's accounts parse from people: the sysop's users command
// (words split at NUL), a pasted SSH key line, and a name typed in UTF-8.
// A command taken names an account that may exist, with its level, minutes
// and key in range, and parses the same again; a key taken is one printable
// line that reads back as the same key; a name converts back unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "host/pbhost/node/accounts/typed_name.h"
#include "host/pbhost/node/accounts/users_command.h"
#include "tests/fuzz/fuzz_support.h"
#include "users/name_rules.h"
#include "users/ssh_key_line.h"

namespace {

std::vector<std::string> words_of(const std::string& bytes) {
  std::vector<std::string> words;
  std::size_t from = 0;
  for (std::size_t at; (at = bytes.find('\0', from)) != std::string::npos; from = at + 1) {
    words.push_back(bytes.substr(from, at - from));
  }
  words.push_back(bytes.substr(from));
  return words;
}

bool same(const pbhost::UsersCommand& a, const pbhost::UsersCommand& b) {
  return a.verb == b.verb && a.name == b.name && a.level == b.level && a.minutes == b.minutes && a.key == b.key;
}

void check_command(const std::string& bytes) {
  const auto words = words_of(bytes);
  const auto parsed = pbhost::parse_users_command(words);
  if (!parsed.command) {
    fuzz::check(!parsed.error.empty() && parsed.error.find('\n') == std::string::npos, "a refusal without one line");
    return;
  }
  const auto& c = *parsed.command;
  if (c.verb != pbhost::UsersVerb::List) fuzz::check(users::name_problem(c.name).empty(), "a name no account has");
  fuzz::check(c.level >= 0 && c.level <= 255, "a level out of range");
  fuzz::check(!c.minutes || *c.minutes >= 1, "a lock of no minutes");
  fuzz::check((c.verb == pbhost::UsersVerb::AddKey || c.verb == pbhost::UsersVerb::RemoveKey) == !c.key.empty(),
              "a key where none belongs, or none where one does");
  const auto again = pbhost::parse_users_command(words);
  fuzz::check(again.command && same(*again.command, c), "a second parse differs");
}

void check_key(const std::string& bytes) {
  const auto parsed = users::parse_key_line(bytes);
  if (!parsed.key) {
    fuzz::check(!parsed.why.empty(), "a key refused without a reason");
    return;
  }
  for (const char ch : parsed.key->line) {
    fuzz::check(static_cast<unsigned char>(ch) >= 0x20 || ch == '\t', "a control byte in a key taken");
  }
  fuzz::check(parsed.key->fingerprint.rfind("SHA256:", 0) == 0, "a fingerprint not OpenSSH's");
  const auto again = users::parse_key_line(parsed.key->line);
  fuzz::check(again.key && *again.key == *parsed.key, "a key's kept line reads as another");
}

void check_name(const std::string& bytes) {
  const auto cp437 = pbhost::cp437_of_utf8(bytes);
  if (!cp437) return;
  if (users::name_problem(*cp437).empty()) {
    fuzz::check_equal(pbhost::cp437_of_utf8(pbhost::utf8_of_cp437(*cp437)).value_or("?"), *cp437,
                      "a name that does not come back from UTF-8");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  check_command(bytes);
  check_key(bytes);
  check_name(bytes);
  return 0;
}
