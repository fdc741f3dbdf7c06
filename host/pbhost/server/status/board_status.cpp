/*
 * Sets up the status server on a new or handed-over socket and gives it one function that turns a
 * path into a page. Each request builds its page afresh from the node table, the call gate and the
 * shared counters.
 */
#include "host/pbhost/server/status/board_status.h"

#include <sys/socket.h>

#include <ctime>

#include "host/pbhost/log/sysop_log.h"
#include "host/pbhost/server/board/shared_folder.h"
#include "host/pbhost/server/listen_socket.h"
#include "host/pbhost/server/status/metrics_page.h"
#include "host/pbhost/server/status/status_page.h"

namespace pbhost {

namespace {

std::size_t nodes_in_use(const NodeTable& table) { return table.busy().size(); }

}  // namespace

BoardStatus open_board_status(const ListenAddress& address, const NodeTable& table, const CallGate& gate,
                              const metrics::SharedCounters& counters, int inherited_fd) {
  ListenSocket socket;
  if (inherited_fd >= 0) {
    socket.fd = inherited_fd;
    // Large enough for an IPv4 or an IPv6 address. When getsockname fails, the address in the log
    // stays empty but the socket is still used.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(inherited_fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
      socket.where = address_text(bound);
  } else {
    socket = open_listen_socket(address);
  }
  if (socket.fd < 0) return {nullptr, "status server: " + socket.error};
  const std::time_t started = std::time(nullptr);
  // The table, gate and counters are held by reference and read at each request; started is
  // copied, because this function's local is gone by then.
  auto pages = [&table, &gate, &counters, started](std::string_view path) -> std::optional<Page> {
    if (path == "/metrics") {
      const BoardGauges gauges{static_cast<std::size_t>(table.size()), nodes_in_use(table), gate.blocked_groups(),
                               shared_folder_up()};
      return Page{std::string(kMetricsContentType), metrics_page(counters.block(), gauges)};
    }
    if (path == "/status") {
      return Page{std::string(kStatusContentType),
                  status_page(table, BoardFacts{started, gate.blocked_groups(), &counters.block()}, std::time(nullptr),
                              StatusView::Counts)};
    }
    return std::nullopt;
  };
  auto server = std::make_unique<StatusServer>(socket.fd, std::move(pages));
  write_log({.event = "status-server", .address = socket.where});
  return {std::move(server), {}};
}

}  // namespace pbhost
