// The telnet client's bytes taken apart, whole and split at every byte
// boundary, and our answers to its option negotiation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/pbhost/caller/telnet/telnet_codes.h"
#include "host/pbhost/caller/telnet/telnet_input.h"
#include "host/pbhost/caller/telnet/telnet_options.h"

namespace pbhost::telnet {
namespace {

// Takes ints so that 0 and values above 127 can be listed directly. A NUL is kept like any other
// byte, where a plain string literal would end at it.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// These are ints so that they can stand beside plain numbers in bytes(). ECHO_ has its underscore
// because ECHO is a macro in <termios.h>.
constexpr int IAC = kIac, SB = kSb, SE = kSe, WILL = kWill, WONT = kWont, DO = kDo, DONT = kDont;
constexpr int NAWS = kOptNaws, TTYPE = kOptTerminalType, ECHO_ = kOptEcho, SGA = kOptSga, BINARY = kOptBinary;
// An option the server does not support in either direction, used below to provoke refusals.
constexpr int LINEMODE = 34;

// The expected results are totals for the whole input, however many pieces it is fed in. Rows
// without negotiations or subnegotiations expect none.
struct ParseCase {
  const char* what;
  std::string input;
  std::string keys;
  std::vector<Negotiation> negotiations = {};
  std::vector<Subnegotiation> subnegotiations = {};
};

std::vector<ParseCase> parse_cases() {
  // CR gives Enter at once, and an LF or NUL right after it is swallowed; an LF on its own is an
  // Enter too. So CR CR LF makes two: one for each CR, with the LF dropped. LF CR also makes two,
  // as only CR takes a partner. A command in between does not break up a CR LF pair, so the parser
  // must remember the CR across it.
  std::vector<ParseCase> cases = {
      {"plain keys", "abc", "abc"},
      {"IAC IAC is the byte 0xFF", bytes({'a', IAC, IAC, 'b'}), bytes({'a', 0xFF, 'b'})},
      {"CR LF is one Enter", "a\r\nb", "a\rb"},
      {"CR NUL is one Enter", std::string("a\r\0b", 4), "a\rb"},
      {"a lone CR is Enter", "a\rb", "a\rb"},
      {"a lone LF is Enter", "a\nb", "a\rb"},
      {"LF LF are two Enters", "\n\n", "\r\r"},
      {"CR CR LF are two Enters", "\r\r\n", "\r\r"},
      {"LF CR is two Enters", "\n\r", "\r\r"},
      {"a lone NUL is no key", std::string("a\0b", 3), "ab"},
      {"a command between CR and LF leaves one Enter", bytes({'\r', IAC, 241, '\n'}), "\r"},
      {"WILL, WONT, DO, DONT",
       bytes({IAC, WILL, NAWS, 'x', IAC, WONT, 5, IAC, DO, ECHO_, IAC, DONT, 200}),
       "x",
       {{kWill, NAWS}, {kWont, 5}, {kDo, ECHO_}, {kDont, 200}}},
      {"NAWS subnegotiation",
       bytes({'a', IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE, 'b'}),
       "ab",
       {},
       {{kOptNaws, bytes({0, 80, 0, 25})}}},
      {"IAC IAC inside a subnegotiation is data",
       bytes({IAC, SB, NAWS, 0, IAC, IAC, 0, 25, IAC, SE}),
       "",
       {},
       {{kOptNaws, bytes({0, 0xFF, 0, 25})}}},
      {"terminal type",
       bytes({IAC, SB, TTYPE, 0, 'A', 'N', 'S', 'I', IAC, SE, '\r'}),
       "\r",
       {},
       {{kOptTerminalType, bytes({0, 'A', 'N', 'S', 'I'})}}},
      {"an empty subnegotiation", bytes({IAC, SB, 99, IAC, SE}), "", {}, {{99, ""}}},
      {"CR, LF and NUL inside a subnegotiation are data",
       bytes({IAC, SB, 99, '\r', '\n', 0, IAC, SE}),
       "",
       {},
       {{99, bytes({'\r', '\n', 0})}}},
      {"a subnegotiation never closed gives way to the next command",
       bytes({IAC, SB, TTYPE, 0, 'x', IAC, WILL, NAWS, 'k'}),
       "k",
       {{kWill, NAWS}}},
      {"IAC followed by a data byte is dropped with it", bytes({'a', IAC, 'x', 'b'}), "ab"},
      {"a stray SE is dropped", bytes({'a', IAC, SE, 'b'}), "ab"},
  };
  // Every other command carries no key: EOR, NOP, DM, BRK, IP, AO, AYT, EC, EL, GA.
  for (int command : {239, 241, 242, 243, 244, 245, 246, 247, 248, 249}) {
    cases.push_back({"a command without an option", bytes({'a', IAC, command, 'b'}), "ab"});
  }
  // The 50 bytes too many are dropped, but the parser still looks for IAC SE among them. The "k"
  // behind it must come out as a key, not as more data.
  std::string long_data(kMaxSubnegotiation + 50, 'z');
  cases.push_back({"over-long subnegotiation data is cut",
                   bytes({IAC, SB, 99}) + long_data + bytes({IAC, SE}) + "k",
                   "k",
                   {},
                   {{99, std::string(kMaxSubnegotiation, 'z')}}});
  return cases;
}

void expect_parsed(const Parsed& got, const ParseCase& c) {
  EXPECT_EQ(got.keys, c.keys);
  EXPECT_EQ(got.negotiations, c.negotiations);
  EXPECT_EQ(got.subnegotiations, c.subnegotiations);
}

TEST(TelnetInput, TakesCommandsOutOfTheKeysWholeOrSplitAnywhere) {
  for (const auto& c : parse_cases()) {
    SCOPED_TRACE(c.what);
    // Split 0 and the split at the full size feed one empty piece, which must change nothing. Both
    // pieces add to the same Parsed, and the parser has to keep its place between them: IAC IAC
    // cut in the middle is still one 0xFF.
    for (std::size_t split = 0; split <= c.input.size(); ++split) {
      SCOPED_TRACE("split at " + std::to_string(split));
      TelnetInput input;
      Parsed parsed;
      input.feed(std::string_view(c.input).substr(0, split), parsed);
      input.feed(std::string_view(c.input).substr(split), parsed);
      expect_parsed(parsed, c);
    }
    // A single split pauses the parser once. Feeding one byte at a time pauses it in every state
    // the input passes through.
    TelnetInput input;
    Parsed parsed;
    for (char byte : c.input) input.feed(std::string_view(&byte, 1), parsed);
    expect_parsed(parsed, c);
  }
}

// Feeds the client's bytes to options and returns our answer.
std::string answer(TelnetOptions& options, const std::string& from_client) {
  // The parser is new on each call, so from_client has to hold whole commands. What is remembered
  // from one exchange to the next lives in options alone.
  TelnetInput input;
  Parsed parsed;
  input.feed(from_client, parsed);
  return options.answer(parsed);
}

TEST(TelnetOptions, TheOpeningOffersAndAsksForWhatABbsTerminalExpects) {
  TelnetOptions options;
  EXPECT_EQ(options.opening(), bytes({IAC,    WILL, ECHO_, IAC,    WILL, SGA, IAC,  DO,  SGA, IAC,  WILL,
                                      BINARY, IAC,  DO,    BINARY, IAC,  DO,  NAWS, IAC, DO,  TTYPE}));
  // Nothing has come back yet about the window size or the terminal type.
  EXPECT_FALSE(options.answers_in());
}

TEST(TelnetOptions, AnswersEachRequestOnceAndNeverAConfirmation) {
  struct Case {
    const char* what;
    // The two lists run in step: replies[i] is the answer to from_client[i], and an empty string
    // means that silence is expected.
    std::vector<std::string> from_client;  // one exchange each
    std::vector<std::string> replies;
  };
  // The two directions of an option are kept apart. DO ECHO agrees to our offer and gets no reply,
  // while WILL ECHO would have the client echo and is refused with DONT. A refusal is remembered,
  // so a repeat of the request gets nothing.
  const Case cases[] = {
      {"agreement to what we asked", {bytes({IAC, WILL, NAWS, IAC, DO, ECHO_, IAC, WILL, SGA, IAC, DO, BINARY})}, {""}},
      {"WILL TTYPE is answered with SEND", {bytes({IAC, WILL, TTYPE})}, {bytes({IAC, SB, TTYPE, 1, IAC, SE})}},
      {"a repeated WILL is not answered again",
       {bytes({IAC, WILL, TTYPE}), bytes({IAC, WILL, TTYPE})},
       {bytes({IAC, SB, TTYPE, 1, IAC, SE}), ""}},
      {"refusals of what we asked need no answer", {bytes({IAC, WONT, NAWS, IAC, DONT, ECHO_})}, {""}},
      {"what we do not do is refused",
       {bytes({IAC, DO, LINEMODE, IAC, WILL, LINEMODE})},
       {bytes({IAC, WONT, LINEMODE, IAC, DONT, LINEMODE})}},
      {"a flood of what we do not do is refused once",
       {bytes({IAC, WILL, ECHO_}), bytes({IAC, WILL, ECHO_, IAC, WILL, ECHO_}), bytes({IAC, DO, LINEMODE}),
        bytes({IAC, DO, LINEMODE})},
       {bytes({IAC, DONT, ECHO_}), "", bytes({IAC, WONT, LINEMODE}), ""}},
      {"turning off what was on is confirmed once",
       {bytes({IAC, WILL, BINARY}), bytes({IAC, WONT, BINARY}), bytes({IAC, WONT, BINARY})},
       {"", bytes({IAC, DONT, BINARY}), ""}},
      {"DONT after agreement is confirmed once",
       {bytes({IAC, DO, ECHO_}), bytes({IAC, DONT, ECHO_}), bytes({IAC, DONT, ECHO_})},
       {"", bytes({IAC, WONT, ECHO_}), ""}},
      {"an option we offered and they refused may be asked for again",
       {bytes({IAC, DONT, ECHO_}), bytes({IAC, DO, ECHO_})},
       {"", bytes({IAC, WILL, ECHO_})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TelnetOptions options;
    // Called for its effect on the state, not for its bytes. Without it, WILL NAWS would be an
    // unasked offer and would be answered with DO.
    options.opening();
    for (std::size_t i = 0; i < c.from_client.size(); ++i)
      EXPECT_EQ(answer(options, c.from_client[i]), c.replies[i]) << i;
  }
}

TEST(TelnetOptions, TwoSidesByTheseRulesGoQuietAfterTheOpening) {
  for (const bool peer_negotiated : {false, true}) {
    TelnetOptions ours;
    TelnetOptions peer(peer_negotiated);  // a client that believes some options on already
    std::string to_peer = ours.opening();
    // Each round passes our bytes to the peer and its reply back to us. Two sides that confirmed
    // confirmations would go on forever; the counter stops them after nine rounds with to_peer not
    // empty, which fails the check.
    int rounds = 0;
    while (!to_peer.empty() && ++rounds < 10) to_peer = answer(ours, answer(peer, to_peer));
    EXPECT_TRUE(to_peer.empty()) << peer_negotiated;
  }
}

TEST(TelnetOptions, OptionsTheClientOffersUnaskedAreAgreedOrRefused) {
  TelnetOptions options;  // no opening: the client speaks first
  // Unasked offers do get an answer: DO for the window size, WILL for SGA, and WONT for option 5,
  // which is not supported.
  EXPECT_EQ(answer(options, bytes({IAC, WILL, NAWS, IAC, DO, SGA, IAC, DO, 5})),
            bytes({IAC, DO, NAWS, IAC, WILL, SGA, IAC, WONT, 5}));
  // Here the same kinds of request count as confirmations of what is already on, so no reply goes
  // out. No answer is being waited for either, though neither a window size nor a terminal type
  // has come.
  TelnetOptions negotiated(true);  // a door's socket: the BBS agreed the usual ones
  EXPECT_EQ(answer(negotiated, bytes({IAC, DO, ECHO_, IAC, WILL, BINARY})), "");
  EXPECT_TRUE(negotiated.answers_in());
}

TEST(TelnetOptions, WindowSizeAndTerminalTypeFromTheSubnegotiations) {
  TelnetOptions options;
  options.opening();
  answer(options, bytes({IAC, WILL, NAWS, IAC, SB, NAWS, 0, 100, 0, 30, IAC, SE}));
  ASSERT_TRUE(options.window());
  EXPECT_EQ(options.window()->cols, 100);
  EXPECT_EQ(options.window()->rows, 30);
  // Taking the resize clears it, so one change is reported once.
  EXPECT_TRUE(options.take_resize());
  EXPECT_FALSE(options.take_resize());
  EXPECT_FALSE(options.answers_in());  // the terminal type is still to come

  answer(options, bytes({IAC, SB, NAWS, 0, 100, 0, 30, IAC, SE}));  // the same size again
  EXPECT_FALSE(options.take_resize());
  // A width of 0 does not replace the 100 columns already known.
  answer(options, bytes({IAC, SB, NAWS, 0, 0, 0, 40, IAC, SE}));  // a width the client does not know
  EXPECT_EQ(options.window()->cols, 100);
  // Sizes are two bytes, high byte first: 1 * 256 + 44 = 300 columns.
  answer(options, bytes({IAC, SB, NAWS, 1, 44, 0, 50, IAC, SE}));
  EXPECT_EQ(options.window()->cols, 300);
  EXPECT_TRUE(options.take_resize());

  // The 0 in front marks a reply that carries the name. The ESC, byte 27, is dropped from the
  // middle and the capitals are lowered.
  answer(options, bytes({IAC, SB, TTYPE, 0, 'X', 'T', 'e', 'r', 'm', 27, '-', '2', '5', '6', IAC, SE}));
  EXPECT_EQ(options.terminal_type(), "xterm-256");  // lower case, no control bytes
  answer(options, bytes({IAC, SB, TTYPE, 0, 'a', 'n', 's', 'i', IAC, SE}));
  EXPECT_EQ(options.terminal_type(), "xterm-256");  // the first name counts
  EXPECT_TRUE(options.answers_in());
}

TEST(TelnetOptions, RefusalsAreAnswersToo) {
  TelnetOptions options;
  options.opening();
  // A WONT settles its question just as a value would, so nobody has to wait for a client that has
  // neither. The window and the type simply stay empty.
  answer(options, bytes({IAC, WONT, NAWS, IAC, WONT, TTYPE}));
  EXPECT_TRUE(options.answers_in());
  EXPECT_FALSE(options.window());
  EXPECT_EQ(options.terminal_type(), "");
}

}  // namespace
}  // namespace pbhost::telnet
