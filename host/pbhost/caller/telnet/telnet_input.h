// The bytes a telnet client sends, taken apart: the caller's keys, and the
// option negotiations and subnegotiations between them. A pure unit: state
// carries over between feeds, so a command split across reads is whole.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pbhost::telnet {

// WILL, WONT, DO or DONT for one option.
struct Negotiation {
  unsigned char verb = 0;
  unsigned char option = 0;
  bool operator==(const Negotiation&) const = default;
};

// IAC SB option data... IAC SE, with IAC IAC in the data undone.
struct Subnegotiation {
  unsigned char option = 0;
  std::string data;
  bool operator==(const Subnegotiation&) const = default;
};

struct Parsed {
  std::string keys;
  std::vector<Negotiation> negotiations;
  std::vector<Subnegotiation> subnegotiations;
};

// Longer subnegotiation data is cut here (nothing we read is longer).
inline constexpr std::size_t kMaxSubnegotiation = 256;

class TelnetInput {
 public:
  // Adds what bytes complete to out. Keys: IAC IAC is 0xFF; CR, CR LF and
  // CR NUL are one Enter (13), and so is a lone LF; NUL is no key. Every
  // other command is dropped.
  void feed(std::string_view bytes, Parsed& out);

 private:
  enum class State { Data, Iac, Verb, SbOption, SbData, SbIac };
  void data_byte(unsigned char byte, Parsed& out);

  State state_ = State::Data;
  unsigned char verb_ = 0;
  bool after_cr_ = false;
  Subnegotiation sub_;
};

}  // namespace pbhost::telnet
