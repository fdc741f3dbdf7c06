// Keys out of a burst of bytes that arrived together from a terminal (one
// read of a keyboard or one network packet): a cursor or function key's
// escape sequence comes whole in one burst and is dropped whole, while an
// ESC at the end of a burst is the ESC key.
//
// A terminal's answer to a query (a cursor position report, ESC [ row ; col
// R, or its device attributes, ESC [ ? ... c and the like) comes whole in a
// burst too. Only the side that asked can tell a position report from a key
// (Ctrl-F3 sends the same bytes), so a caller's line keeps answers in the
// key stream, byte by byte, for the terminal probe to take out
// (Answers::Keep); a reader that never asks drops them like keys' sequences.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace term {

enum class Answers { Keep, Drop };

// Takes the first key off the front of burst (which must not be empty);
// nullopt when what it took was an escape sequence.
std::optional<unsigned char> take_key(std::string& burst, Answers answers = Answers::Keep);

// The length of the terminal's answer at the front of bytes; 0 when bytes
// do not start with a whole one.
std::size_t terminal_answer_length(std::string_view bytes);
// Whether bytes could still grow into a terminal's answer.
bool starts_terminal_answer(std::string_view bytes);

}  // namespace term
