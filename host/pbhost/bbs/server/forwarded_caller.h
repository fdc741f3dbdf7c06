// A caller who comes through one of the sysop's trusted proxies: the
// proxy names them (PROXY protocol on telnet, X-Forwarded-For on the web),
// and from then on the node's log names them and the per-address limit
// counts them, as if they had called directly.
#pragma once

#include <cstdint>
#include <optional>

#include "common/cidr.h"
#include "host/pbhost/bbs/server/node_process.h"
#include "host/pbhost/options.h"

namespace pbhost {

// Whether the call's TCP peer is one of the trusted proxies.
bool from_trusted_proxy(const HostOptions& options, const NodeCall& call);

// Takes address (and port, when the proxy says) as the caller's. false:
// that address already has as many calls as it may; refused and logged.
bool take_forwarded_caller(const HostOptions& options, NodeCall& call, const common::IpAddress& address,
                           std::optional<std::uint16_t> port);

// On a telnet line from a trusted proxy, a PROXY header (v1 or v2) before
// the caller's bytes, taken off the stream. false: the call ends here (a
// broken header, or the caller refused by the limit); the socket stays
// open for the refusal.
bool take_proxy_header(const HostOptions& options, NodeCall& call);

}  // namespace pbhost
