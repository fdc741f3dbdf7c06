#include "host/pbhost/caller/proxy/proxy_header.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

namespace pbhost::proxy {

namespace {

using State = ProxyHeader::State;

constexpr std::string_view kV1Start = "PROXY ";
constexpr std::size_t kMaxV1 = 107;
constexpr char kV2Signature[] = "\r\n\r\n\0\r\nQUIT\n";
constexpr std::size_t kV2SignatureSize = sizeof kV2Signature - 1;
constexpr std::size_t kV2Fixed = 16;

ProxyHeader with(State state, std::size_t length = 0) {
  ProxyHeader header;
  header.state = state;
  header.length = length;
  return header;
}

ProxyHeader invalid() { return with(State::Invalid); }

// Whether bytes could still become prefix (or already start with it).
bool starts_as(std::string_view bytes, std::string_view prefix) {
  const std::size_t n = std::min(bytes.size(), prefix.size());
  return bytes.substr(0, n) == prefix.substr(0, n);
}

std::optional<std::uint16_t> port_of(std::string_view text) {
  unsigned value = 0;
  if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// "PROXY TCP4 src dst sport dport\r\n" or "PROXY UNKNOWN ...\r\n".
ProxyHeader parse_v1(std::string_view bytes) {
  const std::size_t end = bytes.substr(0, kMaxV1).find("\r\n");
  if (end == std::string_view::npos) return bytes.size() >= kMaxV1 ? invalid() : with(State::NeedMore);
  std::string_view line = bytes.substr(kV1Start.size(), end - kV1Start.size());
  std::string_view fields[5];
  std::size_t count = 0;
  while (!line.empty() && count < 5) {
    const std::size_t space = line.find(' ');
    fields[count++] = line.substr(0, space);
    if (space == std::string_view::npos) {
      line = {};
      break;
    }
    line.remove_prefix(space + 1);
  }
  ProxyHeader header = with(State::Done, end + 2);
  if (count >= 1 && fields[0] == "UNKNOWN") return header;
  if (count != 5 || !line.empty() || (fields[0] != "TCP4" && fields[0] != "TCP6")) return invalid();
  const auto source = parse_ip(fields[1]);
  const auto destination = parse_ip(fields[2]);
  const auto source_port = port_of(fields[3]);
  const bool v6 = fields[0] == "TCP6";
  if (!source || !destination || !source_port || !port_of(fields[4])) return invalid();
  // An IPv4 address mapped into IPv6 reads as IPv4: TCP6 may carry one.
  if (!v6 && (source->v6 || destination->v6)) return invalid();
  header.source = *source;
  header.source_port = *source_port;
  return header;
}

ProxyHeader parse_v2(std::string_view bytes) {
  if (bytes.size() < kV2Fixed) return with(State::NeedMore);
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  if ((byte(12) >> 4) != 2) return invalid();
  const int command = byte(12) & 0x0F;
  if (command > 1) return invalid();
  const std::size_t body = static_cast<std::size_t>(byte(14)) << 8 | byte(15);
  if (kV2Fixed + body > kMaxProxyHeader) return invalid();
  if (bytes.size() < kV2Fixed + body) return with(State::NeedMore);
  ProxyHeader header = with(State::Done, kV2Fixed + body);
  if (command == 0) return header;  // LOCAL: the proxy's own connection
  const int family = byte(13) >> 4;
  const int protocol = byte(13) & 0x0F;
  if (protocol != 1 || (family != 1 && family != 2)) return header;  // not TCP over IP: no address to take
  const std::size_t size = family == 1 ? 4 : 16;
  if (body < 2 * size + 4) return invalid();
  IpAddress source;
  source.v6 = family == 2;
  std::memcpy(source.bytes.data(), bytes.data() + kV2Fixed, size);
  if (source.v6) {
    // A mapped IPv4 address counts as IPv4, as everywhere else.
    if (const auto plain = parse_ip(ip_text(source))) source = *plain;
  }
  header.source = source;
  header.source_port = static_cast<std::uint16_t>(byte(kV2Fixed + 2 * size) << 8 | byte(kV2Fixed + 2 * size + 1));
  return header;
}

}  // namespace

ProxyHeader parse_proxy_header(std::string_view bytes) {
  if (bytes.empty()) return with(State::NeedMore);
  if (starts_as(bytes, kV1Start)) return bytes.size() < kV1Start.size() ? with(State::NeedMore) : parse_v1(bytes);
  const std::string_view signature(kV2Signature, kV2SignatureSize);
  if (starts_as(bytes, signature)) return bytes.size() < signature.size() ? with(State::NeedMore) : parse_v2(bytes);
  return with(State::None);
}

}  // namespace pbhost::proxy
