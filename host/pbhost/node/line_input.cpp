/*
 * Reads one line from the caller key by key, echoing what it accepts; the is_ functions are
 * ready-made filters to pass as accepts. Enter on an empty line returns an empty string, not
 * nullopt.
 */
#include "host/pbhost/node/line_input.h"

namespace pbhost {

namespace {

constexpr unsigned char kEnter = '\r';
constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kBackspace = '\b';
constexpr unsigned char kDel = 0x7F;
constexpr unsigned char kCtrlU = 0x15;

}  // namespace

bool is_digit_byte(unsigned char ch) { return ch >= '0' && ch <= '9'; }

bool is_printable_ascii(unsigned char ch) { return ch >= 0x20 && ch < 0x7F; }

bool is_printable_cp437(unsigned char ch) { return is_printable_ascii(ch) || (ch >= 0x80 && ch < 0xFF); }

std::optional<std::string> read_typed_line(Caller& caller, std::size_t max_length, AcceptsByte accepts) {
  std::string typed;
  for (;;) {
    const auto ch = static_cast<unsigned char>(caller.wait_key() & 0xFF);
    if (ch == kEnter) return typed;
    if (ch == kEsc) return std::nullopt;
    if (ch == kBackspace || ch == kDel || ch == kCtrlU) {
      const std::size_t keep = ch == kCtrlU ? 0 : typed.size() - (typed.empty() ? 0 : 1);
      for (; typed.size() > keep; typed.pop_back()) caller.text("\b \b");
      continue;
    }
    if (accepts(ch) && typed.size() < max_length) {
      typed += static_cast<char>(ch);
      caller.text(std::string(1, static_cast<char>(ch)));
    }
  }
}

}  // namespace pbhost
