// Which bytes a terminal type gets: the BBS table and terminfo together.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "host/pbhost/caller/terminal/terminal_type.h"

namespace pbhost {
namespace {

using term::Charset;

TEST(TerminalType, BbsTypesGetCp437AndTerminfoDecidesLineEditingForTypesItKnows) {
  // What terminfo would say: absent = no entry.
  const std::map<std::string, bool> terminfo = {
      {"ansi", true}, {"xterm-256color", true}, {"vt100", false}, {"linux", true}, {"syncterm", false}};
  const LineEditingLookup lookup = [&](std::string_view type) -> std::optional<bool> {
    const auto found = terminfo.find(std::string(type));
    if (found == terminfo.end()) return std::nullopt;
    return found->second;
  };
  struct Case {
    const char* type;
    Charset charset;
    bool line_editing;
  };
  const Case cases[] = {
      {"", Charset::Cp437, false},                                               // a client that names no type
      {"ANSI", Charset::Cp437, true},                                            // BBS charset, terminfo's capabilities
      {"ansi-bbs", Charset::Cp437, false},                                       // unknown to terminfo: the table
      {"PCANSI", Charset::Cp437, false},   {"SyncTERM", Charset::Cp437, false},  // terminfo knows it: terminfo wins
      {"cterm", Charset::Cp437, true},     {"xterm-256color", Charset::Utf8, true},    {"vt100", Charset::Utf8, false},
      {"linux", Charset::Utf8, true},      {"some-bbs-client", Charset::Cp437, false},  // nobody knows it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const TerminalTraits traits = traits_of_terminal_type(c.type, lookup);
    EXPECT_EQ(traits.charset, c.charset);
    EXPECT_EQ(traits.line_editing, c.line_editing);
  }
}

// Entries every Debian system has (ncurses-base).
TEST(TerminalType, TerminfoSaysWhichTerminalsHaveInsertAndDeleteCharacter) {
  EXPECT_EQ(terminfo_line_editing("xterm-256color"), true);
  EXPECT_EQ(terminfo_line_editing("linux"), true);
  EXPECT_EQ(terminfo_line_editing("vt100"), false);  // a real VT100 has neither
  EXPECT_EQ(terminfo_line_editing("dumb"), false);
  EXPECT_EQ(terminfo_line_editing("no-such-terminal-anywhere"), std::nullopt);
  // A caller's string is never taken for a path.
  EXPECT_EQ(terminfo_line_editing("../x/xterm"), std::nullopt);
  EXPECT_EQ(terminfo_line_editing(""), std::nullopt);
}

// What every line keeps of the name a client sends (telnet's TTYPE, SSH's pty-req).
TEST(TerminalType, AGivenNameIsKeptPrintableLowerCaseAndShort) {
  const std::pair<std::string, std::string> cases[] = {
      {"XTERM-256color", "xterm-256color"},
      {std::string("an\x01si \x1b[2J\xff", 11), "ansi[2j"},  // no control, space or high byte reaches a log
      {std::string(50, 'A'), std::string(40, 'a')},
      {"", ""},
  };
  for (const auto& [given, kept] : cases) EXPECT_EQ(given_terminal_type(given), kept) << given;
}

}  // namespace
}  // namespace pbhost
