// What the probe makes of each kind of caller's terminal, and that keys
// typed meanwhile survive while answers never become keys.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "host/pbhost/caller/terminal/terminal_probe.h"
#include "term/key_burst.h"

namespace pbhost {
namespace {

using term::Charset;

// A terminal on a line: it answers the probe's queries as told, the way a
// caller's line hands the answers on (whole, in the key stream).
class FakeTerminal final : public Connection {
 public:
  FakeTerminal(std::string type, std::string answers) : type_(std::move(type)), answers_(std::move(answers)) {}

  // Sleeps for real and adds to waited_ms only when nothing has arrived and the timeout is
  // positive. When take_key uses up bytes without giving a key, the call repeats with a zero
  // timeout, so it goes on to what is left and ends with no key once input is empty.
  std::optional<unsigned char> read_key(int timeout_ms) override {
    ++reads;
    if (input.empty()) {
      if (timeout_ms > 0) {
        waited_ms += timeout_ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
      }
      return std::nullopt;
    }
    const auto key = term::take_key(input);
    return key ? key : read_key(0);
  }
  bool ended() const override { return false; }
  bool send(std::string_view bytes) override {
    sent += bytes;
    // The answers arrive only for the whole query string sent in one call, and they are in input
    // before send returns. Any other bytes, the erase sequence among them, are just recorded.
    if (bytes == kProbeQueries) input += answers_ + typed_after;
    return true;
  }
  std::string terminal_type() const override { return type_; }

  std::string input;        // what has arrived and not been read
  std::string typed_after;  // keys the caller types just after the answers
  std::string sent;
  int reads = 0;
  int waited_ms = 0;

 private:
  std::string type_;
  std::string answers_;
};

// The zero timeout makes this take what has already arrived and stop, without sleeping.
std::string all_keys(Connection& line) {
  std::string keys;
  while (const auto key = line.read_key(0)) keys += static_cast<char>(*key);
  return keys;
}

// Cursor position reports, row then column. The first stands at column 1; in the cases below a
// second at column 2 settles on Utf8 and one at column 3 on Cp437.
constexpr const char* kCpr1 = "\x1b[1;1R";
constexpr const char* kCprUtf8 = "\x1b[1;2R";
constexpr const char* kCprCp437 = "\x1b[1;3R";
constexpr const char* kCterm = "\x1b[=67;84;101;114;109;1;324c";
// Device attributes replies: in the cases below the one that opens with 62 brings line editing,
// the one that opens with 1 does not.
constexpr const char* kVt220 = "\x1b[?62;1;6;22c";
constexpr const char* kVt100 = "\x1b[?1;2c";

TEST(TerminalProbe, EachKindOfClientGetsWhatItsTerminalCanDo) {
  struct Case {
    const char* client;
    const char* type;
    std::string answers;
    bool probed;
    Charset charset;
    bool line_editing;
  };
  const Case cases[] = {
      {"xterm-like: a type that says it all", "xterm-256color", std::string(kVt220) + kCpr1 + kCprUtf8, false,
       Charset::Utf8, true},
      {"SyncTERM-like", "syncterm", std::string(kCterm) + kCpr1 + kCprCp437, true, Charset::Cp437, true},
      {"NetRunner-like", "", std::string(kCpr1) + kCprCp437, true, Charset::Cp437, false},
      {"silent", "", "", true, Charset::Cp437, false},
      {"a BBS type, silent: the type's table stands", "ansi-bbs", "", true, Charset::Cp437, false},
      {"UTF-8 terminal naming no type, a VT220", "", std::string(kVt220) + kCpr1 + kCprUtf8, true, Charset::Utf8, true},
      {"VT100 has no insert character", "", std::string(kVt100) + kCpr1 + kCprUtf8, true, Charset::Utf8, false},
      {"an unknown type is asked too", "some-bbs-client", std::string(kCterm) + kCpr1 + kCprUtf8, true, Charset::Utf8,
       true},
      {"only one report: the charset stays", "", std::string(kCpr1), true, Charset::Cp437, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client);
    FakeTerminal terminal(c.type, c.answers);
    // The short bound keeps the rows that never complete their answers from slowing the test.
    const auto line = open_probed_line(terminal, {.bound_ms = 40});
    const TerminalTraits traits = line->terminal_traits();
    if (c.probed) {
      EXPECT_EQ(terminal.sent, std::string(kProbeQueries) + std::string(kProbeErase));
      EXPECT_LT(terminal.sent.size(), 100u);
    } else {
      // Nothing was asked, so the fake never handed over its answers: Utf8 here comes from the
      // type alone.
      EXPECT_EQ(terminal.sent, "");
    }
    EXPECT_EQ(traits.charset, c.charset);
    // c.type is a char pointer, so one side has to be a std::string for the text to be compared
    // and not the addresses.
    if (c.type != std::string("xterm-256color")) {
      EXPECT_EQ(traits.line_editing, c.line_editing);
    }
    EXPECT_EQ(all_keys(*line), "") << "an answer reached the keys";
  }
}

TEST(TerminalProbe, AWholeAnswerEndsTheWaitAndNoAnswerWaitsOnlyTheBound) {
  FakeTerminal answering("", std::string(kCpr1) + kCprCp437);
  // Both reports are in input as soon as the queries are sent. A probe that sat out its bound
  // regardless would show up as waited_ms above zero.
  open_probed_line(answering, {.bound_ms = 1000});
  EXPECT_EQ(answering.waited_ms, 0);

  FakeTerminal silent("", "");
  const auto start = std::chrono::steady_clock::now();
  open_probed_line(silent, {.bound_ms = 30});
  // waited_ms adds up the timeouts asked for, not the time slept, so a busy machine cannot upset
  // it. The one millisecond over the bound leaves room for rounding; the clock check after it is
  // far looser.
  EXPECT_LE(silent.waited_ms, 31);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(TerminalProbe, TheWaitIsAFewTimesWhatOpeningTheLineTookWithinItsBounds) {
  using std::chrono::milliseconds;
  // The figures fit four times the opening time, held between 250 and 1000: 100 gives 400, 0 is
  // raised to 250, and 400 would give 1600 but is cut to 1000.
  EXPECT_EQ(probe_bound_ms(milliseconds(0)), 250);     // loopback: still room for a slow terminal
  EXPECT_EQ(probe_bound_ms(milliseconds(100)), 400);   // a far caller
  EXPECT_EQ(probe_bound_ms(milliseconds(400)), 1000);  // no telnet answers at all
  EXPECT_EQ(probe_bound_ms(milliseconds(60'000)), 1000);
}

TEST(TerminalProbe, KeysTypedAroundTheAnswersAreKeptInOrder) {
  // With the keys set below, the line carries R, e, n, a report, ESC, a report, e and a return.
  // Taking out the two reports must leave the rest in that order, whether typed before, between or
  // after them.
  FakeTerminal terminal("", std::string("n") + kCpr1 + "\x1b" + kCprCp437);
  terminal.input = "Re";  // typed before the probe went out
  terminal.typed_after = "e\r";
  const auto line = open_probed_line(terminal, {.bound_ms = 40});
  EXPECT_EQ(line->terminal_traits().charset, Charset::Cp437);
  // The ESC key between two answers is a key as well.
  EXPECT_EQ(all_keys(*line),
            "Ren\x1b"
            "e\r");
}

TEST(TerminalProbe, LateAnswersAndTheirLookAlikesNeverBecomeKeys) {
  FakeTerminal terminal("", "");
  const auto line = open_probed_line(terminal, {.bound_ms = 10});
  // The probe is over when these arrive, so the filter has to work on later reads too. The column
  // 2 report would mean Utf8 if it still counted. ESC [1;5R is also what xterm sends for Ctrl+F3,
  // but it has a report's shape and is dropped as one.
  terminal.input = std::string("a") + kCprUtf8 + "b" + kCterm + "\x1b[1;5R" + "c";
  EXPECT_EQ(all_keys(*line), "abc");
  EXPECT_EQ(line->terminal_traits().charset, Charset::Cp437);  // settled once, by the probe
}

TEST(TerminalProbe, TheCommandLineSettlingBothMeansNoQuestions) {
  FakeTerminal terminal("", std::string(kCpr1) + kCprUtf8);
  // The answers held ready would give Utf8. Cp437 shows that they were never asked for and that
  // the empty type decided.
  const auto line = open_probed_line(terminal, {.charset = false, .line_editing = false});
  EXPECT_EQ(terminal.sent, "");
  EXPECT_EQ(line->terminal_traits().charset, Charset::Cp437);
}

TEST(TerminalAnswers, OnlyWholeAnswersOfTheAskedShapesAreKeptFromTheKeys) {
  struct Case {
    std::string bytes;
    // Bytes at the front that form one whole answer, or 0 if none do. ESC [12;40R is 8 bytes, and
    // a key after it is not counted.
    std::size_t length;
  };
  const Case cases[] = {
      {"\x1b[12;40R", 8},
      {"\x1b[12;40Rx", 8},
      {"\x1b[=67;84;101;114;109;1;324c", 27},
      {"\x1b[?62;22c", 9},
      {"\x1b[>1;10;0c", 10},
      {"\x1b[12;40", 0},  // cut short
      {"\x1b[A", 0},
      {"\x1b[15~", 0},
      {"\x1b[5R", 0},  // one number: not a report
      {"\x1b[;5R", 0},
      {"\x1b[?1;2R", 0},
      {"\x1b[1;2c", 0},  // attributes carry a marker
      {"x", 0},
      {"\x1b", 0},
  };
  for (const Case& c : cases) {
    // Leaves out the first byte, which is ESC in all rows but one, to keep the trace readable.
    // Each row has at least one byte, so substr cannot throw.
    SCOPED_TRACE(c.bytes.substr(1));
    EXPECT_EQ(term::terminal_answer_length(c.bytes), c.length);
    std::string kept = c.bytes;
    std::string keys;
    // Ends only because take_key shortens its argument on each call, even when it returns no key.
    // One that left the bytes in place would hang the test.
    while (!kept.empty()) {
      if (const auto key = term::take_key(kept)) keys += static_cast<char>(*key);
    }
    if (c.length > 0) {
      // By default an answer passes through byte for byte. Rows with length 0 are not compared,
      // here or below.
      EXPECT_EQ(keys.substr(0, c.length), c.bytes.substr(0, c.length));
    }
    std::string dropped = c.bytes;
    keys.clear();
    while (!dropped.empty()) {
      // Drop swallows the whole answer and nothing behind it: for ESC [12;40Rx only the x comes
      // out.
      if (const auto key = term::take_key(dropped, term::Answers::Drop)) keys += static_cast<char>(*key);
    }
    if (c.length > 0) {
      EXPECT_EQ(keys, c.bytes.substr(c.length));
    }
  }
  // The column is the second number; a reply that is no position report gives 0.
  EXPECT_EQ(report_column("\x1b[3;17R"), 17);
  EXPECT_EQ(report_column("\x1b[?62c"), 0);
}

}  // namespace
}  // namespace pbhost
