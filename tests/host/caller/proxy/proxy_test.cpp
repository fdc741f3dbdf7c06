// What a trusted proxy says about the caller: the PROXY protocol header
// (v1 and v2) and X-Forwarded-For, each as a table of what arrives and
// what is believed.
#include <gtest/gtest.h>

#include <string>

#include "host/pbhost/caller/proxy/forwarded_for.h"
#include "host/pbhost/caller/proxy/proxy_header.h"
#include "net/cidr_list.h"

namespace pbhost::proxy {
namespace {

using State = ProxyHeader::State;

// Turns a missing address into "(none)", so the tables can state their expectations as plain text,
// and a row that names no source is still compared when the state is Done.
std::string text_of(const std::optional<IpAddress>& address) { return address ? ip_text(*address) : "(none)"; }

TEST(ProxyHeader, VersionOneLines) {
  struct Case {
    // Source, port and length are compared only for rows whose state is Done. The rows for other
    // states leave them at their defaults.
    std::string bytes;
    State state;
    std::string source = "(none)";
    std::uint16_t port = 0;
    std::size_t length = 0;
  };
  // This line is 43 bytes long with its CR LF. The first row puts "Ann\r" behind it and still
  // expects a length of 43, because the length must cover the header alone: what follows is the
  // caller's own typing.
  const std::string tcp4 = "PROXY TCP4 198.51.100.7 192.0.2.1 5555 23\r\n";
  // Three outcomes have to stay apart. "PRO" and "PROXY" could still grow into a header, so they
  // give NeedMore. "PROXX" differs at its fifth byte and is None, meaning ordinary input. Once
  // "PROXY " has matched, a mistake is Invalid: a third port, a leading zero, a double space, or
  // port 65536 where 65535 still passes. The 126 bytes without a line end in the last row are
  // Invalid as well, not a reason to go on waiting.
  const Case cases[] = {
      {tcp4 + "Ann\r", State::Done, "198.51.100.7", 5555, tcp4.size()},
      {"PROXY TCP6 2001:db8::9 2001:db8::1 65535 23\r\n", State::Done, "2001:db8::9", 65535, 45},
      {"PROXY UNKNOWN\r\n", State::Done, "(none)", 0, 15},
      {"PROXY UNKNOWN ffff::1 ffff::2 1 2\r\n", State::Done, "(none)", 0, 35},
      {"PROXY TCP4 198.51.100.7 192.0.2.1 5555", State::NeedMore},
      {"PRO", State::NeedMore},
      {"", State::NeedMore},
      {"Ann\r", State::None},
      {"PROXY", State::NeedMore},
      {"PROXX", State::None},
      {"PROXY TCP4 198.51.100.7 192.0.2.1 5555 23 9\r\n", State::Invalid},
      {"PROXY TCP4 198.51.100.7 192.0.2.1 5555\r\n", State::Invalid},
      {"PROXY TCP4 2001:db8::9 192.0.2.1 5555 23\r\n", State::Invalid},
      {"PROXY TCP4 198.51.100.7 192.0.2.1 65536 23\r\n", State::Invalid},
      {"PROXY TCP4 198.51.100.7 192.0.2.1 05555 23\r\n", State::Invalid},
      {"PROXY UDP4 198.51.100.7 192.0.2.1 5555 23\r\n", State::Invalid},
      {"PROXY TCP4  198.51.100.7 192.0.2.1 5555 23\r\n", State::Invalid},
      {"PROXY " + std::string(120, 'x'), State::Invalid},
  };
  for (const auto& c : cases) {
    const auto header = parse_proxy_header(c.bytes);
    EXPECT_EQ(header.state, c.state) << c.bytes;
    // Without a finished header there is no source, port or length to hold against the row.
    if (c.state != State::Done) continue;
    EXPECT_EQ(text_of(header.source), c.source) << c.bytes;
    EXPECT_EQ(header.source_port, c.port) << c.bytes;
    EXPECT_EQ(header.length, c.length) << c.bytes;
  }
}

std::string v2(unsigned char version_command, unsigned char family, const std::string& body) {
  // The explicit 12 is needed because the signature has a NUL as its fifth byte. Built from the
  // literal alone, the string would stop after four bytes.
  std::string header("\r\n\r\n\0\r\nQUIT\n", 12);
  header += static_cast<char>(version_command);
  header += static_cast<char>(family);
  // The body length goes out high byte first: a body of 600 bytes is written as 0x02 0x58. It is
  // taken from the body as given, so a shortened body still gets a length that matches it.
  header += static_cast<char>(body.size() >> 8);
  header += static_cast<char>(body.size() & 0xFF);
  return header + body;
}

TEST(ProxyHeader, VersionTwoHeaders) {
  const std::string v4_body = std::string("\xC6\x33\x64\x07\xC0\x00\x02\x01\x15\xB3\x00\x17", 12);
  // Two addresses of 16 bytes each, then the two ports. The destination stays zero, as the test
  // looks only at the source. Port bytes 12 34 are 4660.
  std::string v6_body(32, '\0');
  v6_body[0] = '\x20', v6_body[1] = '\x01', v6_body[2] = '\x0d', v6_body[3] = '\xb8', v6_body[15] = '\x09';
  v6_body += std::string("\x12\x34\x00\x17", 4);
  // Ten zero bytes, FF FF and then 7F 00 00 05 is the IPv6 form of 127.0.0.5. The table expects
  // the plain IPv4 text back, with port 0x0050 = 80.
  std::string mapped_body(32, '\0');
  mapped_body[10] = mapped_body[11] = '\xFF';
  mapped_body[12] = '\x7F', mapped_body[15] = '\x05';
  mapped_body += std::string("\x00\x50\x00\x17", 4);
  struct Case {
    std::string what;
    std::string bytes;
    State state;
    std::string source = "(none)";
    std::uint16_t port = 0;
  };
  // The first argument holds the version in its high half and the command in its low half, so 0x21
  // is version 2 with PROXY and 0x20 is LOCAL. LOCAL, UDP and Unix socket headers are Done without
  // a source: they are skipped, not refused. Compare the two short rows: cutting the body before
  // v2() declares 8 bytes that can't hold the addresses, which is Invalid, while cutting the
  // finished header leaves 4 of 12 declared bytes, which is NeedMore.
  const Case cases[] = {
      {"TCP over IPv4", v2(0x21, 0x11, v4_body), State::Done, "198.51.100.7", 5555},
      {"with a TLV after the addresses", v2(0x21, 0x11, v4_body + std::string("\x04\x00\x01X", 4)), State::Done,
       "198.51.100.7", 5555},
      {"TCP over IPv6", v2(0x21, 0x21, v6_body), State::Done, "2001:db8::9", 4660},
      {"IPv4 mapped into IPv6", v2(0x21, 0x21, mapped_body), State::Done, "127.0.0.5", 80},
      {"LOCAL: the proxy's own call", v2(0x20, 0x00, ""), State::Done},
      {"UDP: no caller to take", v2(0x21, 0x12, v4_body), State::Done},
      {"a Unix socket", v2(0x21, 0x31, std::string(216, '\0')), State::Done},
      {"version 1 in the v2 form", v2(0x11, 0x11, v4_body), State::Invalid},
      {"an unknown command", v2(0x22, 0x11, v4_body), State::Invalid},
      {"addresses cut short", v2(0x21, 0x11, v4_body.substr(0, 8)), State::Invalid},
      {"longer than we take", v2(0x21, 0x11, std::string(600, '\0')), State::Invalid},
      {"only the signature", std::string("\r\n\r\n\0\r\nQUIT\n", 12), State::NeedMore},
      {"the body still on its way", v2(0x21, 0x11, v4_body).substr(0, 20), State::NeedMore},
      {"half a signature", std::string("\r\n\r\n\0\r", 6), State::NeedMore},
      {"a signature gone wrong", std::string("\r\n\r\n\0\rX", 7), State::None},
  };
  for (const auto& c : cases) {
    const auto header = parse_proxy_header(c.bytes);
    EXPECT_EQ(header.state, c.state) << c.what;
    if (c.state != State::Done) continue;
    EXPECT_EQ(text_of(header.source), c.source) << c.what;
    EXPECT_EQ(header.source_port, c.port) << c.what;
    // The length takes in the whole header, even the parts not understood. The TLV row must give
    // 16 + 12 + 4 = 32, or the TLV would be left over as input.
    EXPECT_EQ(header.length, c.bytes.size()) << c.what;
  }
}

TEST(ForwardedFor, TheNearestAddressNoTrustedProxyAddedIsTheCaller) {
  CidrList trusted;
  std::string error;
  for (const char* range : {"127.0.0.0/8", "10.0.0.0/8", "::1"}) trusted.add(*parse_cidr(range, error));
  struct Case {
    std::string header;
    std::string caller;
  };
  const Case cases[] = {
      {"203.0.113.5", "203.0.113.5"},
      {"203.0.113.5, 10.1.2.3", "203.0.113.5"},
      {"198.51.100.1, 203.0.113.5, 10.1.2.3, 127.0.0.1", "203.0.113.5"},  // the caller's own claims are left of it
      {"  203.0.113.5  ,10.1.2.3 ", "203.0.113.5"},
      {"[2001:db8::5]:4711, ::1", "2001:db8::5"},
      {"2001:db8::5", "2001:db8::5"},
      {"203.0.113.5:4711", "203.0.113.5"},
      {"10.1.2.3, 127.0.0.1", "10.1.2.3"},  // all ours: the farthest one
      {"unknown, 10.1.2.3", "10.1.2.3"},    // broken beyond our proxies: the last one we know
      {"203.0.113.5, unknown", "(none)"},
      {"", "(none)"},
      {" , ", "(none)"},
      {"[2001:db8::5", "(none)"},
      {"[203.0.113.5]", "(none)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(caller_in_forwarded_for(c.header, trusted)), c.caller) << c.header;
  }
}

}  // namespace
}  // namespace pbhost::proxy
