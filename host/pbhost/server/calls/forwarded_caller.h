// A caller who comes through one of the sysop's trusted proxies: the
// proxy names them (PROXY protocol on telnet, X-Forwarded-For on the web),
// and from then on the node's log names them, and the allow and deny
// ranges and the per-address limit check them, as if they had called
// directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/pbhost/server/node_process.h"
#include "host/pbhost/server/server_settings.h"
#include "net/cidr_list.h"

namespace pbhost {

// --trusted-proxy's ranges (checked when the options were read).
CidrList trusted_proxies(const ServerSettings& options);

// Whether the call's TCP peer is one of the trusted proxies.
bool from_trusted_proxy(const ServerSettings& options, const NodeCall& call);

// Takes address (and port, when the proxy says) as the caller's. The line
// the caller is refused with when the ranges or the limit refuse them
// (logged); none when they are taken.
std::optional<std::string> take_forwarded_caller(const ServerSettings& options, NodeCall& call,
                                                 const IpAddress& address, std::optional<std::uint16_t> port);

// On a telnet line from a trusted proxy, a PROXY header (v1 or v2) before
// the caller's bytes, taken off the stream. false: the call ends here (a
// broken header, or the caller refused, who has been told).
bool take_proxy_header(const ServerSettings& options, NodeCall& call);

}  // namespace pbhost
