// Our side of telnet's option negotiation: the opening offers and
// requests, the answers to what the client asks (each request answered at
// most once, none to a confirmation, so that two sides never loop; an
// option we do not support is refused once, so a flood of asks gets no
// flood of answers), and
// what the client told us: its window size and terminal type.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "host/pbhost/caller/connection.h"
#include "host/pbhost/caller/telnet/telnet_input.h"
#include "host/pbhost/caller/window_reports.h"

namespace pbhost::telnet {

class TelnetOptions {
 public:
  // already_negotiated: a BBS has done the opening for us (door mode) and
  // left the usual options on.
  explicit TelnetOptions(bool already_negotiated = false);

  // WILL ECHO, WILL SGA, DO SGA, WILL BINARY, DO BINARY, DO NAWS, DO TTYPE.
  std::string opening();
  // The bytes that answer what parsed holds.
  std::string answer(const Parsed& parsed);

  // The client has answered what the opening asked about the window and
  // the terminal type (or never will: it refused).
  bool answers_in() const { return naws_answered_ && ttype_answered_; }
  std::optional<WindowSize> window() const { return window_.window(); }
  bool take_resize() { return window_.take_resize(); }
  // As given_terminal_type keeps it; empty when the client did not say.
  const std::string& terminal_type() const { return terminal_type_; }

 private:
  struct Side {
    bool enabled = false;
    bool asked = false;    // we have sent WILL/DO and wait for the answer
    bool refused = false;  // unsupported, and said so once: a repeat gets no answer
  };
  void on_negotiation(const Negotiation& n, std::string& reply);
  void on_subnegotiation(const Subnegotiation& sub);
  void note_answered(unsigned char option);
  void ask(std::string& out, unsigned char verb, unsigned char option);

  std::array<Side, 256> ours_{};    // options we perform (WILL/WONT)
  std::array<Side, 256> theirs_{};  // options the client performs (DO/DONT)
  bool naws_answered_ = false;
  bool ttype_answered_ = false;
  WindowReports window_;
  std::string terminal_type_;
};

}  // namespace pbhost::telnet
