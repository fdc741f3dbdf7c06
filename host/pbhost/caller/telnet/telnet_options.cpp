#include "host/pbhost/caller/telnet/telnet_options.h"

#include <utility>

#include "host/pbhost/caller/telnet/telnet_codes.h"

namespace pbhost::telnet {

namespace {

bool we_perform(unsigned char option) { return option == kOptBinary || option == kOptEcho || option == kOptSga; }

bool they_may_perform(unsigned char option) {
  return option == kOptBinary || option == kOptSga || option == kOptNaws || option == kOptTerminalType;
}

void command(std::string& out, unsigned char verb, unsigned char option) {
  out += static_cast<char>(kIac);
  out += static_cast<char>(verb);
  out += static_cast<char>(option);
}

std::string terminal_type_request() {
  return {static_cast<char>(kIac),       static_cast<char>(kSb),  static_cast<char>(kOptTerminalType),
          static_cast<char>(kTtypeSend), static_cast<char>(kIac), static_cast<char>(kSe)};
}

}  // namespace

TelnetOptions::TelnetOptions(bool already_negotiated) {
  if (!already_negotiated) return;
  for (unsigned char option : {kOptBinary, kOptEcho, kOptSga}) ours_[option].enabled = true;
  for (unsigned char option : {kOptBinary, kOptSga}) theirs_[option].enabled = true;
  // Whatever the BBS learnt about the window and terminal, we will not hear it.
  naws_answered_ = ttype_answered_ = true;
}

void TelnetOptions::ask(std::string& out, unsigned char verb, unsigned char option) {
  Side& side = verb == kWill ? ours_[option] : theirs_[option];
  if (side.enabled || side.asked) return;
  side.asked = true;
  command(out, verb, option);
}

std::string TelnetOptions::opening() {
  std::string out;
  ask(out, kWill, kOptEcho);
  ask(out, kWill, kOptSga);
  ask(out, kDo, kOptSga);
  ask(out, kWill, kOptBinary);
  ask(out, kDo, kOptBinary);
  ask(out, kDo, kOptNaws);
  ask(out, kDo, kOptTerminalType);
  return out;
}

std::string TelnetOptions::answer(const Parsed& parsed) {
  std::string reply;
  for (const auto& n : parsed.negotiations) on_negotiation(n, reply);
  for (const auto& sub : parsed.subnegotiations) on_subnegotiation(sub);
  return reply;
}

void TelnetOptions::note_answered(unsigned char option) {
  if (option == kOptNaws) naws_answered_ = true;
  if (option == kOptTerminalType) ttype_answered_ = true;
}

void TelnetOptions::on_negotiation(const Negotiation& n, std::string& reply) {
  const bool about_them = n.verb == kWill || n.verb == kWont;
  const bool on = n.verb == kWill || n.verb == kDo;
  Side& side = about_them ? theirs_[n.option] : ours_[n.option];
  const bool supported = about_them ? they_may_perform(n.option) : we_perform(n.option);
  const unsigned char yes = about_them ? kDo : kWill;
  const unsigned char no = about_them ? kDont : kWont;

  const bool was_asked = std::exchange(side.asked, false);
  if (on) {
    if (!supported) {
      if (!std::exchange(side.refused, true)) command(reply, no, n.option);
      return;
    }
    if (side.enabled) return;  // a confirmation of what is already on
    side.enabled = true;
    if (!was_asked) command(reply, yes, n.option);
    if (about_them && n.option == kOptTerminalType) reply += terminal_type_request();
    return;
  }
  if (about_them) note_answered(n.option);
  if (!side.enabled) return;  // refused what we asked, or already off
  side.enabled = false;
  command(reply, no, n.option);
}

void TelnetOptions::on_subnegotiation(const Subnegotiation& sub) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sub.data[i]); };
  if (sub.option == kOptNaws && sub.data.size() >= 4) {
    naws_answered_ = true;
    window_.note(byte(0) << 8 | byte(1), byte(2) << 8 | byte(3));
  } else if (sub.option == kOptTerminalType && !sub.data.empty() && byte(0) == kTtypeIs) {
    ttype_answered_ = true;
    if (!terminal_type_.empty()) return;  // the first name is the one the client prefers
    terminal_type_ = given_terminal_type(std::string_view(sub.data).substr(1));
  }
}

}  // namespace pbhost::telnet
