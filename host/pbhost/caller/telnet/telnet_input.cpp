#include "host/pbhost/caller/telnet/telnet_input.h"

#include <utility>

#include "host/pbhost/caller/telnet/telnet_codes.h"

namespace pbhost::telnet {

namespace {

constexpr unsigned char kCr = '\r';
constexpr unsigned char kLf = '\n';

bool is_negotiation_verb(unsigned char byte) { return byte >= kWill && byte <= kDont; }

}  // namespace

void TelnetInput::data_byte(unsigned char byte, Parsed& out) {
  const bool after_cr = std::exchange(after_cr_, byte == kCr);
  if (byte == kCr) {
    out.keys += static_cast<char>(kCr);
  } else if (byte == kLf) {
    if (!after_cr) out.keys += static_cast<char>(kCr);
  } else if (byte != 0) {
    out.keys += static_cast<char>(byte);
  }
}

void TelnetInput::feed(std::string_view bytes, Parsed& out) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::Data:
        if (byte == kIac) {
          state_ = State::Iac;
        } else {
          data_byte(byte, out);
        }
        break;
      case State::Iac:
        if (byte == kIac) {
          data_byte(byte, out);
          state_ = State::Data;
        } else if (is_negotiation_verb(byte)) {
          verb_ = byte;
          state_ = State::Verb;
        } else if (byte == kSb) {
          state_ = State::SbOption;
        } else {
          state_ = State::Data;  // NOP, GA, AYT, BRK, a stray SE...: nothing for the keyboard
        }
        break;
      case State::Verb:
        out.negotiations.push_back({verb_, byte});
        state_ = State::Data;
        break;
      case State::SbOption:
        sub_ = Subnegotiation{byte, {}};
        state_ = State::SbData;
        break;
      case State::SbData:
        if (byte == kIac) {
          state_ = State::SbIac;
        } else if (sub_.data.size() < kMaxSubnegotiation) {
          sub_.data += static_cast<char>(byte);
        }
        break;
      case State::SbIac:
        if (byte == kIac) {
          if (sub_.data.size() < kMaxSubnegotiation) sub_.data += static_cast<char>(byte);
          state_ = State::SbData;
        } else if (byte == kSe) {
          out.subnegotiations.push_back(std::move(sub_));
          sub_ = {};
          state_ = State::Data;
        } else {
          // A command inside a subnegotiation: the client never closed it.
          // Drop it rather than swallow all input that follows.
          sub_ = {};
          state_ = State::Iac;
          feed(std::string_view(&c, 1), out);
        }
        break;
    }
  }
}

}  // namespace pbhost::telnet
