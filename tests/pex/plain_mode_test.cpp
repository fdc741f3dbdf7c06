// Plain mode, as a screen reader meets it: the message once as text,
// alerts and notices as lines, nothing moved between a sentence's letters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/pex/scroller_fixture.h"

namespace {

using testhost::print_op;
using testhost::printed_texts;
using testhost::RunEnd;
using testhost::write_file;
using Ops = std::vector<std::string>;

using testhost::message_record;
using testhost::user_record;

long count_kind(const Ops& ops, const std::string& kind) {
  return std::count_if(ops.begin(), ops.end(), [&](const std::string& op) { return op.rfind(kind, 0) == 0; });
}

// Everything printed, in order, as one text.
std::string read_out(const Ops& ops) {
  std::string text;
  for (const auto& printed : printed_texts(ops)) text += printed;
  return text;
}

class PlainMode : public testhost::ScrollerTest {};

TEST_F(PlainMode, TheCommandLineOrTheIniFileShowsTheMessageOnceAsALineAndTheKeyStillGoesBack) {
  const std::string message = "Meet the sysop in the chat room tonight";
  library({message});
  struct Case {
    const char* how;
    std::vector<std::string> args;
    std::string ini;
    bool plain;
    bool host_told;  // the host did not ask for it, so it learns it
  };
  const Case cases[] = {
      {"-p", {"-p"}, "", true, false},
      {"/P", {"/P"}, "", true, false},
      {"PLAIN=yes", {}, "[GLIDRAN]\nPLAIN=Yes\n", true, true},
      {"PLAIN=on", {}, "[GLIDRAN]\nPLAIN=on\n", true, true},
      {"-p and PLAIN=yes", {"-p"}, "[GLIDRAN]\nPLAIN=yes\n", true, false},
      {"PLAIN=no", {}, "[GLIDRAN]\nPLAIN=no\n", false, false},
      {"neither", {}, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    write_file(pb() / "glidran.ini", c.ini);
    host.ops.clear();
    host.keys.assign(200, 0);  // more than two passes' polls
    host.type("q");
    EXPECT_EQ(run(c.args), RunEnd::Exited);
    EXPECT_EQ(host.ring_keys(), std::vector<std::uint16_t>{'q'});
    EXPECT_EQ(count_kind(host.ops, "plain_mode_on"), c.host_told ? 1 : 0);
    if (!c.plain) {
      EXPECT_GT(count_kind(host.ops, "putchar"), 0);
      continue;
    }
    EXPECT_EQ(count_kind(host.ops, "putchar"), 0) << "a marquee step";
    const auto texts = printed_texts(host.ops);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), message), 1);
    const auto shown = std::find(host.ops.begin(), host.ops.end(), print_op(message));
    ASSERT_NE(shown, host.ops.begin());
    EXPECT_EQ(*(shown - 1), "goto_xy 1 5");         // from column 1 of the band's row
    EXPECT_EQ(count_kind(host.ops, "goto_xy"), 2);  // there, and the exit's
  }
}

TEST_F(PlainMode, AHostOfTheFirstVersionIsNotToldButTheRunIsPlainAllTheSame) {
  library({"Meet the sysop in the chat room tonight"});
  write_file(pb() / "glidran.ini", "[GLIDRAN]\nPLAIN=yes\n");
  host.set_api_version(1);
  host.keys.assign(200, 0);
  host.type("q");
  EXPECT_EQ(run({}), RunEnd::Exited);
  EXPECT_EQ(count_kind(host.ops, "plain_mode_on"), 0);
  EXPECT_EQ(count_kind(host.ops, "putchar"), 0) << "a marquee step";
}

TEST_F(PlainMode, ALongMessageBreaksAtSpacesIntoLinesThatFitTheScreen) {
  std::string message;
  for (int i = 0; message.size() < 170; ++i) message += "word" + std::to_string(i) + " ";
  message.pop_back();
  library({message});
  host.type("q");
  EXPECT_EQ(run({"-p"}), RunEnd::Exited);
  const std::string text = read_out(host.ops);
  std::string joined;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos || at < text.size(); at = end + 1) {
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    EXPECT_LE(line.size(), 79u) << line;
    EXPECT_NE(line.front(), ' ');
    joined += (joined.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(joined, message);
}

TEST_F(PlainMode, AlertsAndNoticesAreLinesInReadingOrderWithoutSweepOrFlash) {
  library({"hello"});
  write_file(events() / "IN_MSG1.1", message_record("Alice", "Lunch at noon?"));
  host.type("\r");
  EXPECT_EQ(run({"-p"}), RunEnd::Exited);
  EXPECT_EQ(read_out(host.ops),
            "\x1b[0m\f***Incoming Communication***\n"
            "You have a message from Alice, on node 1.\nMessage: Lunch at noon?\nPress Enter to continue.\n");
  EXPECT_EQ(count_kind(host.ops, "putchar"), 0);
  EXPECT_EQ(count_kind(host.ops, "pause_ms"), 0);
  EXPECT_EQ(count_kind(host.ops, "goto_xy"), 1);  // the exit's
  EXPECT_EQ(host.ring_keys(), std::vector<std::uint16_t>{13});

  write_file(events() / "JOINED1.1", user_record("Bob"));
  host.ops.clear();
  host.type("\r");
  EXPECT_EQ(run({"-p"}), RunEnd::Exited);
  EXPECT_NE(read_out(host.ops).find("Bob has logged on to node 1.\nPress Enter to continue.\n"), std::string::npos);

  write_file(events() / "IN_MSG0.1", message_record("Sysop", "Back in 5"));
  host.ops.clear();
  host.type("\r");
  EXPECT_EQ(run({"-p"}), RunEnd::Exited);
  EXPECT_NE(read_out(host.ops).find("You have a message from Sysop.\nMessage: Back in 5\n"), std::string::npos);

  write_file(node_dir() / "HANGUP.NOW", "");
  host.ops.clear();
  EXPECT_EQ(run({"-p"}), RunEnd::Exited);
  EXPECT_EQ(printed_texts(host.ops).front(), "\x1b[0m\f***SHUTTING DOWN***\n");
  EXPECT_EQ(count_kind(host.ops, "pause_ms"), 0);
  EXPECT_EQ(host.ops.back(), "pex_exit");
}

}  // namespace
