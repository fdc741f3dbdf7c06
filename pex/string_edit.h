// In-place string edits used on the message and on names from event files.
#pragma once

#include <cstddef>

namespace pex {

// Inserts ins before s[pos] (0 <= pos <= strlen(s)); s needs the room.
char* strins(char* s, const char* ins, std::size_t pos);

// Replaces every occurrence of find (not empty) by repl; inserted text is
// never searched again. s needs room for any growth.
char* strrepl(char* s, const char* find, const char* repl);

// Cuts trailing white space, but a text of nothing but white space keeps
// its first character.
char* strrtrim(char* s);

// Text from other users reaches the caller's terminal: control bytes
// (below 20h, and 7Fh) become '.', so none can act as a terminal command.
char* make_printable(char* s);

}  // namespace pex
