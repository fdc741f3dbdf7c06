// Callers whose terminals differ, over telnet to the node server: each kind
// of client is asked (or not) what its terminal reads and gets those bytes;
// every caller's own letters reach the others; a screen reader's caller
// gets each message and notice as text in reading order.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "node_server.h"

namespace e2e {
namespace {

constexpr char kIac = '\xFF', kWill = '\xFB', kWont = '\xFC', kSb = '\xFA', kSe = '\xF0';
constexpr char kTtype = 24, kNaws = 31;

// What a screen reader reads: the stream without colours and erasures.
std::string read_aloud(const std::string& stream) {
  static const std::regex silent("\x1b\\[[0-9;]*[mKJ]");
  return std::regex_replace(stream, silent, "");
}

// How a client of the table answers.
struct Client {
  const char* kind;
  const char* terminal_type;  // nullptr: TERMINAL-TYPE refused
  bool answers_position;
  const char* attributes;  // the device attributes answer, nullptr: none
  bool utf8;               // what its terminal reads (it moves one column for a two-byte letter)
};

constexpr Client kXterm{"xterm-like", "xterm-256color", true, "\x1b[?62;22c", true};
constexpr Client kSyncterm{"SyncTERM-like", "syncterm", true, "\x1b[=67;84;101;114;109;1;324c", false};
constexpr Client kNetRunner{"NetRunner-like", nullptr, true, nullptr, false};
constexpr Client kSilent{"silent", nullptr, false, nullptr, false};

// A telnet client on a raw socket that says what the row says and answers
// the terminal queries it is sent. stream() is what it received, telnet
// commands taken out.
class TerminalClient {
 public:
  TerminalClient(int port, const Client& client) : client_(client) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    std::string hello{kIac, kWont, kNaws};
    if (client.terminal_type) {
      hello += std::string{kIac, kWill, kTtype, kIac, kSb, kTtype, 0} + client.terminal_type + std::string{kIac, kSe};
    } else {
      hello += std::string{kIac, kWont, kTtype};
    }
    send(hello);
  }
  ~TerminalClient() { ::close(fd_); }
  TerminalClient(const TerminalClient&) = delete;
  TerminalClient& operator=(const TerminalClient&) = delete;

  bool connected() const { return connected_; }
  void send(const std::string& bytes) const {
    [[maybe_unused]] const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // Typed before the answers go out, in the same packet.
  void type_with_answers(std::string keys) { early_keys_ = std::move(keys); }

  // Waits for text to be read out (colours and erasures left out).
  bool wait_for(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20)) {
    return wait_until([&] { return pump(50), read_aloud(stream_.substr(mark_)).find(text) != std::string::npos; },
                      limit);
  }
  // Takes in what arrives for ms.
  void drain(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) pump(20);
  }
  // Later waits look only at what arrives after now.
  void mark() { mark_ = stream_.size(); }
  const std::string& stream() const { return stream_; }
  int position_queries() const { return position_queries_; }

 private:
  void pump(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return;
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    const std::size_t before = stream_.size();
    for (ssize_t i = 0; i < n; ++i) take(buffer[i]);
    answer_from(before);
  }
  void take(char c) {
    if (in_command_ > 0) {
      if (in_command_ == 1 && c == kSb) {
        in_command_ = 3;
      } else if (in_command_ == 1 && c == kIac) {
        stream_ += c;  // an escaped 0xFF
        in_command_ = 0;
      } else if (in_command_ == 3) {
        if (c == kSe) in_command_ = 0;
      } else {
        in_command_ = in_command_ == 1 ? 2 : 0;
      }
      return;
    }
    if (c == kIac) {
      in_command_ = 1;
      return;
    }
    stream_ += c;
  }
  void answer_from(std::size_t from) {
    std::string answers;
    bool asked = false;
    const std::size_t start = from >= 4 ? from - 4 : 0;
    for (std::size_t at = start; at < stream_.size(); ++at) {
      if (at < answered_to_) continue;
      if (stream_.compare(at, 3, "\x1b[c") == 0) {
        answered_to_ = at + 3;
        asked = true;
        if (client_.attributes) answers += client_.attributes;
      } else if (stream_.compare(at, 4, "\x1b[6n") == 0) {
        answered_to_ = at + 4;
        asked = true;
        const int column = ++position_queries_ == 1 ? 1 : client_.utf8 ? 2 : 3;
        if (client_.answers_position) answers += "\x1b[1;" + std::to_string(column) + "R";
      }
    }
    if (!asked) return;
    send(early_keys_ + answers);
    early_keys_.clear();
  }

  Client client_;
  int fd_ = -1;
  bool connected_ = false;
  std::string stream_;
  std::size_t mark_ = 0;
  std::size_t answered_to_ = 0;
  int in_command_ = 0;
  int position_queries_ = 0;
  std::string early_keys_;
};

// The menu's M, step by step: the PEX empties the keyboard of what follows its stop key.
void send_message(TerminalClient& from, int node, const std::string& text) {
  from.mark();
  from.send("m");
  ASSERT_TRUE(from.wait_for("Send a message to node:")) << from.stream();
  from.send(std::to_string(node) + "\r");
  ASSERT_TRUE(from.wait_for("Message:")) << from.stream();
  from.send(text + "\r");
  ASSERT_TRUE(from.wait_for("Message sent to node")) << from.stream();
}

std::string in_charset(const Client& client, const std::string& utf8, const std::string& cp437) {
  return client.utf8 ? utf8 : cp437;
}

// Notices come between the scroller's passes: short ones bring them sooner.
const std::vector<std::string> kShortPasses{"-d", "10"};

class CallerTerminals : public ::testing::Test {
 protected:
  Scratch scratch;
  Library library{scratch};
};

TEST_F(CallerTerminals, EachKindOfClientIsAskedOnlyWhenItsTypeLeavesItOpenAndGetsWhatItReads) {
  NodeServer server(scratch, library, 4, {kTerminalsDecide});
  ASSERT_TRUE(server.started()) << server.log();
  struct Row {
    Client client;
    bool asked;
    bool line_editing;
  };
  for (const Row& row : {Row{kXterm, false, true}, Row{kSyncterm, true, true}, Row{kNetRunner, true, false},
                         Row{kSilent, true, false}}) {
    SCOPED_TRACE(row.client.kind);
    TerminalClient caller(server.port(), row.client);
    ASSERT_TRUE(caller.connected());
    const std::string name = in_charset(row.client,
                                        "Ren\xC3\xA9"
                                        "e",
                                        "Ren\x82"
                                        "e");
    // Keys typed while the probe waits are the caller's, not answers.
    const std::size_t early = row.asked ? 1 : 0;
    caller.type_with_answers(name.substr(0, early));
    ASSERT_TRUE(caller.wait_for("What is your name?")) << caller.stream();
    EXPECT_EQ(caller.position_queries(), row.asked ? 2 : 0);
    if (row.asked) {
      // The probe's letter is erased before the prompt.
      const std::size_t letter = caller.stream().find("\xC3\xA9");
      ASSERT_NE(letter, std::string::npos);
      EXPECT_EQ(caller.stream().compare(letter + 6, 4, "\r\x1b[K"), 0);
    }
    caller.send(name.substr(early) + "\r");
    ASSERT_TRUE(caller.wait_for("Welcome, " + name + "!")) << caller.stream();
    // Marquee steps go by: insert and delete character only where the terminal has them.
    caller.drain(1500);
    const std::string frames = caller.stream().substr(caller.stream().find("Welcome"));
    EXPECT_EQ(frames.find("\x1b[P") != std::string::npos, row.line_editing);
    caller.send("q");
    EXPECT_TRUE(caller.wait_for("Goodbye")) << caller.stream();
  }
  // The log writes every caller's name as UTF-8.
  EXPECT_TRUE(
      server.wait_log("user=\"Ren\xC3\xA9"
                      "e\""))
      << server.log();
}

// Every code point of a UTF-8 stream, or nullopt where it is not UTF-8.
std::optional<std::u32string> code_points(const std::string& bytes) {
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > bytes.size()) return std::nullopt;
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    out += cp;
    i += length;
  }
  return out;
}

TEST_F(CallerTerminals, LettersTypedOnOneCharsetReachAnotherInItsOwnAndNeverAsC1Controls) {
  library.more_pex_args = kShortPasses;
  NodeServer server(scratch, library, 2, {kTerminalsDecide});
  ASSERT_TRUE(server.started()) << server.log();
  TerminalClient ann(server.port(), kXterm);
  ASSERT_TRUE(ann.wait_for("What is your name?")) << ann.stream();
  ann.send("Ann\r");
  ASSERT_TRUE(ann.wait_for("Select an option")) << ann.stream();
  TerminalClient bob(server.port(), kNetRunner);
  ASSERT_TRUE(bob.wait_for("What is your name?")) << bob.stream();
  bob.send("Bob\r");
  ASSERT_TRUE(bob.wait_for("Select an option")) << bob.stream();
  ASSERT_TRUE(ann.wait_for("Bob has logged on to node 2.")) << ann.stream();
  ann.send("\r");

  // UTF-8 typed, CP437 shown: "Grüße, Bob! ½ €" (the euro has no CP437 form).
  send_message(ann, 2,
               "Gr\xC3\xBC\xC3\x9F"
               "e, Bob! \xC2\xBD \xE2\x82\xAC");
  ASSERT_TRUE(
      bob.wait_for("Gr\x81\xE1"
                   "e, Bob! \xAB"))
      << bob.stream();
  bob.send("\r");
  ASSERT_TRUE(bob.wait_for("Select an option")) << bob.stream();
  // CP437 typed, UTF-8 shown: every letter of 80h-9Fh and above goes as UTF-8.
  ann.mark();
  send_message(bob, 1, "\x80\x81\x82\x9F\xE1\xFE ok");
  ASSERT_TRUE(ann.wait_for("\xC3\x87\xC3\xBC\xC3\xA9\xC6\x92\xC3\x9F\xE2\x96\xA0 ok")) << ann.stream();
  const auto points = code_points(ann.stream());
  ASSERT_TRUE(points.has_value()) << "the UTF-8 caller got bytes that are not UTF-8";
  for (const char32_t cp : *points) EXPECT_FALSE(cp >= 0x80 && cp <= 0x9F) << "a C1 control: " << static_cast<int>(cp);
}

TEST_F(CallerTerminals, APlainCallerGetsEachMessageAndNoticeAsTextInReadingOrder) {
  library.more_pex_args = kShortPasses;
  NodeServer server(scratch, library, 2, {kTerminalsDecide, "--plain-listen", "127.0.0.1:0"});
  ASSERT_TRUE(server.started()) << server.log();
  TerminalClient ann(server.port(), kSyncterm);
  ASSERT_TRUE(ann.wait_for("What is your name?")) << ann.stream();
  ann.send("Ann\r");
  ASSERT_TRUE(ann.wait_for("Select an option")) << ann.stream();
  // The scroller's message, once, as a line: no band moves.
  ASSERT_TRUE(wait_until([&] {
    ann.drain(100);
    const std::string text = read_aloud(ann.stream());
    for (int k = 1; !sample_message(k).empty(); ++k) {
      std::string message = sample_message(k);
      if (message.size() > 79) message = message.substr(0, message.rfind(' ', 79));
      if (text.find(message) != std::string::npos) return true;
    }
    return false;
  })) << read_aloud(ann.stream());
  ann.drain(1000);
  EXPECT_EQ(ann.stream().find("\x1b[P"), std::string::npos);

  TerminalClient bob(server.port(), kSyncterm);
  ASSERT_TRUE(bob.wait_for("What is your name?")) << bob.stream();
  ann.mark();
  bob.send("Bob\r");
  ASSERT_TRUE(ann.wait_for("Press Enter to continue.", std::chrono::seconds(30))) << ann.stream();
  EXPECT_NE(read_aloud(ann.stream())
                .find("***Incoming Communication***\r\nBob has logged on to node 2.\r\n"
                      "Press Enter to continue."),
            std::string::npos)
      << read_aloud(ann.stream());
  ann.send("\r");
  ASSERT_TRUE(bob.wait_for("Select an option")) << bob.stream();
  ann.mark();
  send_message(bob, 1, "Hello Ann, this sentence must reach you whole and in order.");
  ASSERT_TRUE(ann.wait_for("Press Enter to continue.", std::chrono::seconds(30))) << ann.stream();
  EXPECT_NE(read_aloud(ann.stream())
                .find("You have a message from Bob, on node 2.\r\n"
                      "Message: Hello Ann, this sentence must reach you whole and in order."),
            std::string::npos)
      << read_aloud(ann.stream());

  // P at the menu turns plain text off for this call: the band moves again.
  ann.send("\r");
  ASSERT_TRUE(ann.wait_for("Select an option")) << ann.stream();
  ann.mark();
  ann.send("p");
  ASSERT_TRUE(ann.wait_for("Plain text is off.")) << ann.stream();
  ann.drain(1500);
  EXPECT_NE(ann.stream().find("\x1b[P", ann.stream().find("Plain text is off.")), std::string::npos)
      << "no marquee step with line editing";
}

}  // namespace
}  // namespace e2e
