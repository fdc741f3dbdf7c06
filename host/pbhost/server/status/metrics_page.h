// The board's metrics in the Prometheus text exposition format (0.0.4):
// the shared counters, and gauges read at the moment of the scrape.
#pragma once

#include <cstddef>
#include <string>

#include "host/pbhost/metrics/board_counters.h"

namespace pbhost {

inline constexpr std::string_view kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

struct BoardGauges {
  std::size_t nodes = 0;
  std::size_t nodes_in_use = 0;
  std::size_t blocked_groups = 0;
  int shared_folder_up = -1;  // 1 reachable, 0 down, -1 no shared folder
};

std::string metrics_page(const metrics::CounterBlock& counters, const BoardGauges& gauges);

}  // namespace pbhost
