// Plain mode, for a caller with a screen reader: the message is shown once
// as text, alerts and notices are lines, and nothing moves or is redrawn
// between the characters of a sentence.
#pragma once

#include <cstdint>

namespace pex {

// Whether an INI value turns a switch on: yes, on, true or 1, in any case.
bool ini_switch_on(const char* value);

// text (its control bytes shown as '.') from column 1 of the cursor's row,
// broken at spaces into lines that fit the screen.
void print_plain_lines(const char* text);

// The plain stand-in for a marquee pass over a band of width columns:
// the message, printed at the band's row the first time, then as many
// key polls and pauses as the pass would take. The key that ended it
// (1..127), else the last poll's value.
signed char plain_pass(const char* message, bool first, std::int16_t row, std::int16_t width, std::uint16_t delay);

}  // namespace pex
