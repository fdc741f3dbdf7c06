#include "host/pbhost/caller/proxy/forwarded_for.h"

#include "common/trimmed.h"

namespace pbhost::proxy {

namespace {

// "192.0.2.1", "2001:db8::1", "[2001:db8::1]" or either with ":port".
std::optional<IpAddress> address_of(std::string_view entry) {
  if (auto plain = parse_ip(entry)) return plain;
  if (!entry.empty() && entry.front() == '[') {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const auto v6 = parse_ip(entry.substr(1, close - 1));
    return v6 && v6->v6 ? v6 : std::nullopt;
  }
  const std::size_t colon = entry.find(':');
  if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
    const auto v4 = parse_ip(entry.substr(0, colon));
    return v4 && !v4->v6 ? v4 : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<IpAddress> caller_in_forwarded_for(std::string_view header, const CidrList& trusted) {
  std::optional<IpAddress> last;
  while (!glidran::trimmed(header).empty()) {
    const std::size_t comma = header.rfind(',');
    const std::string_view entry =
        glidran::trimmed(comma == std::string_view::npos ? header : header.substr(comma + 1));
    header = comma == std::string_view::npos ? std::string_view{} : header.substr(0, comma);
    const auto address = address_of(entry);
    // A broken entry: what lies left of it was never checked by a proxy of ours.
    if (!address) return last;
    last = address;
    if (!trusted.contains(*address)) return address;
  }
  return last;
}

}  // namespace pbhost::proxy
