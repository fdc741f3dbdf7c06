// What a caller's terminal type says about the bytes to send it: the
// character set, and whether it may be sent insert/delete character.
//
// The system's terminfo database decides the capabilities of every type it
// knows. Terminal programs of the BBS world name types terminfo may not
// know, and speak CP437; this table covers them:
//
//   type                        charset   insert/delete character
//   ansi, ansi-bbs, ansi.sys,   CP437     when terminfo says so, else no
//   ansisys, pcansi, netrunner,
//   mtelnet
//   syncterm, cterm             CP437     when terminfo says so, else yes
//   (none given)                CP437     no
//
// Any other type that terminfo knows (xterm*, screen*, tmux*, linux,
// vt220...) is a Unix terminal: UTF-8. A type nobody knows is taken for a
// BBS terminal: CP437 without insert/delete character.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/pbhost/caller/terminal/terminfo.h"
#include "term/charset.h"

namespace pbhost {

// The name a terminal gives itself, as every line keeps it: printable
// ASCII only, lower case, at most 40 characters (no terminal's is longer).
std::string given_terminal_type(std::string_view raw);

struct TerminalTraits {
  term::Charset charset = term::Charset::Cp437;
  bool line_editing = false;
};

using LineEditingLookup = std::function<std::optional<bool>(std::string_view type)>;

// type as the terminal gives it (any case). The lookup is terminfo's but
// for tests.
TerminalTraits traits_of_terminal_type(std::string_view type, const LineEditingLookup& lookup = terminfo_line_editing);

// Whether the type leaves the terminal's charset or line editing to be
// asked of the terminal itself: none given, a BBS terminal's, or one
// nobody knows (taken for a BBS terminal's).
bool terminal_type_leaves_it_open(std::string_view type, const LineEditingLookup& lookup = terminfo_line_editing);

}  // namespace pbhost
