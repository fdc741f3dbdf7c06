/*
 * Returns the sysop's password from one of two readers, chosen by whether standard input is a
 * terminal; both take a single byte per read, so neither reads past the end of its line.
 */
#include "host/pbhost/node/accounts/password_entry.h"

#include <unistd.h>

#include <cstdio>

#include "term/tty.h"

namespace pbhost {

namespace {

// One line from fd 0 without echo; none at the end of input.
std::optional<std::string> typed_line(std::string_view prompt) {
  term::write_all(STDERR_FILENO, prompt);
  // Declared outside the block so that the line survives it: raw mode ends with the block, before
  // the newline is written.
  std::optional<std::string> line;
  {
    term::RawMode raw(STDIN_FILENO, STDERR_FILENO, "", term::RawMode::SignalKeys::Kept);
    std::string typed;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1) {
      if (c == '\r' || c == '\n') {
        line = std::move(typed);
        break;
      }
      if (c == 0x7F || c == 0x08) {
        if (!typed.empty()) typed.pop_back();
      } else if (c == 0x15) {  // Ctrl-U: start again
        typed.clear();
      } else if (c == 0x04) {  // Ctrl-D
        break;
      } else if (typed.size() < kMaxPasswordInput) {
        typed += c;
      }
    }
  }
  term::write_all(STDERR_FILENO, "\n");
  return line;
}

std::optional<std::string> piped_line() {
  std::string line;
  char c = 0;
  // Tells an empty line, which gives an empty string, from end of input, which gives none.
  bool any = false;
  while (::read(STDIN_FILENO, &c, 1) == 1) {
    any = true;
    if (c == '\n') break;
    // Holds one byte over the limit, so a 4096-byte password followed by CR LF still has its CR
    // here to be dropped below.
    if (line.size() <= kMaxPasswordInput) line += c;
  }
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::optional<std::string> read_sysop_password(std::string_view prompt) {
  if (!term::is_tty(STDIN_FILENO)) return piped_line();
  auto first = typed_line(prompt);
  if (!first) return std::nullopt;
  const auto again = typed_line("Again: ");
  if (!again || *again != *first) {
    std::fputs("pbhost: the two passwords differ\n", stderr);
    return std::nullopt;
  }
  return first;
}

}  // namespace pbhost
