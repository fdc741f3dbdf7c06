// The caller a trusted proxy names, as the listener reads it from the
// proxy's first bytes: whole headers name them, partial ones and other
// transports name nobody, and X-Forwarded-For is read as the node reads it.
#include <gtest/gtest.h>

#include <string>

#include "host/pbhost/server/calls/forwarded_peek.h"

namespace pbhost {
namespace {

TEST(ForwardedPeek, NamesTheCallerOnlyFromAWholeHeader) {
  std::string error;
  CidrList trusted;
  trusted.add(*parse_cidr("127.0.0.0/8", error));
  struct Case {
    const char* what;
    Transport transport;
    std::string bytes;
    const char* caller;  // nullptr: nobody
  };
  const Case cases[] = {
      {"PROXY v1", Transport::Telnet, "PROXY TCP4 198.51.100.7 192.0.2.1 5555 23\r\nhello", "198.51.100.7"},
      {"PROXY v1 not whole yet", Transport::Telnet, "PROXY TCP4 198.51.100.7 19", nullptr},
      {"the proxy's own call", Transport::Telnet, "PROXY UNKNOWN\r\n", nullptr},
      {"no header", Transport::Telnet, "Ann\r\n", nullptr},
      {"X-Forwarded-For", Transport::Web,
       "GET / HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 198.51.100.1, 203.0.113.5, 127.0.0.9\r\n\r\n", "203.0.113.5"},
      {"two X-Forwarded-For fields are one list", Transport::Web,
       "GET / HTTP/1.1\r\nX-Forwarded-For: 203.0.113.5\r\nX-Forwarded-For: 203.0.113.6\r\n\r\n", "203.0.113.6"},
      {"a request not whole yet", Transport::Web, "GET / HTTP/1.1\r\nX-Forwarded-For: 203.0.113.5\r\n", nullptr},
      {"no X-Forwarded-For", Transport::Web, "GET / HTTP/1.1\r\nHost: x\r\n\r\n", nullptr},
      {"not HTTP", Transport::Web, "HELLO THERE\r\n\r\n", nullptr},
      {"SSH names nobody", Transport::Ssh, "PROXY TCP4 198.51.100.7 192.0.2.1 5555 22\r\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto caller = forwarded_caller_in(c.bytes, c.transport, trusted);
    if (c.caller == nullptr) {
      EXPECT_FALSE(caller.has_value()) << ip_text(*caller);
    } else {
      ASSERT_TRUE(caller.has_value());
      EXPECT_EQ(ip_text(*caller), c.caller);
    }
  }
}

}  // namespace
}  // namespace pbhost
