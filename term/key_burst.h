// Keys out of a burst of bytes that arrived together from a terminal (one
// read of a keyboard or one network packet): a cursor or function key's
// escape sequence comes whole in one burst and is dropped whole, while an
// ESC at the end of a burst is the ESC key.
#pragma once

#include <optional>
#include <string>

namespace term {

// Takes the first key off the front of burst (which must not be empty);
// nullopt when what it took was an escape sequence.
std::optional<unsigned char> take_key(std::string& burst);

}  // namespace term
