/*
 * Settles what one connection on the web listener becomes. The request is read once; a caller
 * named by a proxy is then checked, and only after that is the request answered with a page,
 * refused, or upgraded to a WebSocket that telnet runs over. What is learnt about the caller on
 * the way is kept in call, which the returned line belongs to.
 */
#include "host/pbhost/server/calls/web_call.h"

#include "host/pbhost/caller/proxy/forwarded_for.h"
#include "host/pbhost/caller/telnet/telnet_connection.h"
#include "host/pbhost/caller/websocket/page_files.h"
#include "host/pbhost/caller/websocket/web_request.h"
#include "host/pbhost/server/calls/caller_hosts.h"
#include "host/pbhost/server/calls/forwarded_caller.h"
#include "host/pbhost/server/calls/node_connection.h"
#include "host/pbhost/server/log_lines.h"

namespace pbhost {

std::unique_ptr<Connection> open_web_call(const ServerSettings& options, NodeCall& call) {
  // The forwarded header counts only when this holds: any client can write one of its own.
  const bool proxied = from_trusted_proxy(options, call);
  auto request = websocket::read_web_request(call.socket_fd);
  if (!request) return nullptr;
  if (proxied) {
    const auto caller = proxy::caller_in_forwarded_for(request->header("X-Forwarded-For"), trusted_proxies(options));
    if (caller) {
      if (const auto refusal = take_forwarded_caller(options, call, *caller, std::nullopt)) {
        request->refuse(*refusal);
        return nullptr;
      }
    }
  }
  // Pages are served ahead of the address limit below, so a direct caller who has used up the
  // limit can still load one.
  if (!request->wants_websocket()) {
    const websocket::PageFacts facts{options.board.name};
    request->answer_with_page(options.web_root.empty() ? websocket::default_web_root() : options.web_root, facts);
    return nullptr;
  }
  // An upgrade is a call: refused now if it would be at log-on (a proxy's caller was checked when named).
  if (!proxied && call.hosts && !within_address_limit(*call.hosts, call.group, options.max_per_address)) {
    log_refused({call.node, call.peer, transport_name(call.transport)}, "address-limit");
    request->refuse(address_limit_text(options.max_per_address));
    return nullptr;
  }
  // The page's screen-reader switch; a plain port's calls are plain anyway.
  if (websocket::asks_plain_mode(request->target())) call.plain = call.screen_reader = true;
  auto wire = request->accept_websocket();
  if (!wire) return nullptr;
  TelnetSettings telnet;
  telnet.max_backlog = options.max_backlog;
  telnet.read_per_second = line_read_rate(options);
  return open_telnet_over(std::move(wire), telnet);
}

}  // namespace pbhost
