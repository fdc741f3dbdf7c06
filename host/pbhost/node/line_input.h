// A line the caller types at a prompt, echoed as it is typed (the telnet
// server has said it echoes): Backspace or DEL takes back the last
// character, Ctrl-U the whole line, Enter ends it and Esc cancels it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "host/pbhost/caller/caller.h"

namespace pbhost {

using AcceptsByte = bool (*)(unsigned char);

bool is_digit_byte(unsigned char ch);
bool is_printable_ascii(unsigned char ch);
// What CP437 shows as a character: not a control code, not DEL, not the blank 0xFF.
bool is_printable_cp437(unsigned char ch);

// nullopt when the caller pressed Esc. Bytes that accepts refuses, and
// those beyond max_length, are ignored.
std::optional<std::string> read_typed_line(Caller& caller, std::size_t max_length, AcceptsByte accepts);

}  // namespace pbhost
