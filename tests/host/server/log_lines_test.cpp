// The listener's lines in the sysop's log: each kind with its fields in
// their places.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "host/pbhost/server/log_lines.h"
#include "stderr_capture.h"

namespace pbhost {
namespace {

// The stamp of every line replaced, so that lines compare whatever the time.
std::string unstamped(const std::string& lines) {
  return std::regex_replace(lines, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ )"), "T ");
}

TEST(LogLines, EachKindOfCallLineHasItsFieldsInTheirPlaces) {
  const CallSeen call{3, "127.0.0.1:40212", "telnet"};
  const std::string lines = unstamped(stderr_of([&] {
    log_listening("[::]:2323", "telnet");
    log_refused({0, "10.0.0.9:5000", "ssh"}, "busy");
    log_connect(call, 4711);
    log_logon(call, "Ann");
    log_logoff(call, "Ann", 754, "quit");
    log_logoff(call, std::nullopt, std::nullopt, "unannounced");
    log_closed(call, "no-call");
    log_host_key(true, "/etc/k y", "SHA256:abc");
    log_shutdown();
  }));
  EXPECT_EQ(lines,
            "T listening address=[::]:2323 transport=telnet\n"
            "T refused peer=10.0.0.9:5000 transport=ssh why=busy\n"
            "T connect node=3 pid=4711 peer=127.0.0.1:40212 transport=telnet\n"
            "T logon node=3 peer=127.0.0.1:40212 transport=telnet user=\"Ann\"\n"
            "T logoff node=3 peer=127.0.0.1:40212 transport=telnet user=\"Ann\" duration=754s why=quit\n"
            "T logoff node=3 peer=127.0.0.1:40212 transport=telnet why=unannounced\n"
            "T closed node=3 peer=127.0.0.1:40212 transport=telnet why=no-call\n"
            "T host-key-made transport=ssh path=\"/etc/k y\" fingerprint=SHA256:abc\n"
            "T shutdown\n");
}

}  // namespace
}  // namespace pbhost
