// The caller a trusted proxy names, seen by the listener at accept so that
// it gates them exactly as a direct caller (the rate block included) before
// any node starts. Looks at what the proxy has sent without taking it off
// the socket (MSG_PEEK): the node reads the same bytes again. A proxy sends
// its header at once, so the look waits at most kProxyLookMs; a proxy that
// has said nothing by then is judged by the node (ranges and the limit).
#pragma once

#include <optional>
#include <string_view>

#include "host/pbhost/caller/transport.h"
#include "net/cidr_list.h"
#include "net/ip_address.h"

namespace pbhost {

inline constexpr int kProxyLookMs = 50;

// From bytes a proxy sent first: the caller a PROXY header (telnet) or a
// request's X-Forwarded-For (web) names; nullopt when it names none or the
// bytes are not whole yet. A pure function.
[[nodiscard]] std::optional<IpAddress> forwarded_caller_in(std::string_view bytes, Transport transport,
                                                           const CidrList& trusted);

// The same, from what has arrived on fd within kProxyLookMs.
[[nodiscard]] std::optional<IpAddress> peek_forwarded_caller(int fd, Transport transport, const CidrList& trusted);

}  // namespace pbhost
