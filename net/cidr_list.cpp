#include "net/cidr_list.h"

#include <fcntl.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "common/trimmed.h"
#include "dos/regular_file.h"

namespace pbhost {

namespace {

// Far beyond any real deny list (a line is at most ~45 bytes), and small
// enough to read at a SIGHUP without a pause anyone notices.
constexpr std::size_t kMaxListFile = 4 * 1024 * 1024;

std::string quoted(std::string_view text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

}  // namespace

bool Cidr::contains(const IpAddress& address) const {
  return address.v6 == network.v6 && masked(address, prefix) == network;
}

std::optional<Cidr> parse_cidr(std::string_view text, std::string& error) {
  const auto slash = text.find('/');
  const auto ip = parse_ip(text.substr(0, slash));
  if (!ip) {
    error = quoted(text) + " is no address range: give an address or ADDRESS/BITS, as in 192.0.2.0/24 or 2001:db8::/32";
    return std::nullopt;
  }
  Cidr cidr{*ip, ip->bits()};
  if (slash != std::string_view::npos) {
    const std::string_view bits = text.substr(slash + 1);
    int prefix = -1;
    const auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
    if (ec != std::errc() || end != bits.data() + bits.size() || bits.empty() || prefix < 0 || prefix > ip->bits()) {
      error = quoted(text) + ": the bits after / are 0 to " + std::to_string(ip->bits()) +
              (ip->v6 ? " for IPv6" : " for IPv4");
      return std::nullopt;
    }
    cidr.prefix = prefix;
  }
  cidr.network = masked(*ip, cidr.prefix);
  if (cidr.network != *ip) {
    error = quoted(text) + " has bits set beyond its /" + std::to_string(cidr.prefix) + " (the range is " +
            ip_text(cidr.network) + "/" + std::to_string(cidr.prefix) + ")";
    return std::nullopt;
  }
  return cidr;
}

namespace {

std::string network_key(const IpAddress& address, int prefix) {
  const IpAddress network = masked(address, prefix);
  return std::string(reinterpret_cast<const char*>(network.bytes.data()), static_cast<std::size_t>(address.bits() / 8));
}

}  // namespace

void CidrList::add(const Cidr& cidr) {
  if (by_prefix_[{cidr.network.v6, cidr.prefix}].insert(network_key(cidr.network, cidr.prefix)).second) ++size_;
}

void CidrList::add_all(const CidrList& other) {
  for (const auto& [length, networks] : other.by_prefix_) {
    for (const auto& network : networks) {
      if (by_prefix_[length].insert(network).second) ++size_;
    }
  }
}

bool CidrList::contains(const IpAddress& address) const {
  for (const auto& [length, networks] : by_prefix_) {
    if (length.first == address.v6 && networks.contains(network_key(address, length.second))) return true;
  }
  return false;
}

std::optional<CidrList> parse_cidr_lines(std::string_view text, std::string& error) {
  CidrList list;
  int number = 0;
  while (!text.empty()) {
    ++number;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    line = glidran::trimmed(line.substr(0, line.find('#')), " \t\r");
    if (line.empty()) continue;
    std::string why;
    const auto cidr = parse_cidr(line, why);
    if (!cidr) {
      error = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    }
    list.add(*cidr);
  }
  return list;
}

std::optional<CidrList> read_cidr_file(const std::string& path, std::string& error) {
  const dos::Descriptor fd(dos::open_regular_file(path, O_RDONLY, dos::LastLink::Follow));
  if (fd.get() < 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  const auto text = dos::read_up_to(fd.get(), kMaxListFile + 1);
  if (!text) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (text->size() > kMaxListFile) {
    error = path + " is larger than " + std::to_string(kMaxListFile / (1024 * 1024)) + " MB";
    return std::nullopt;
  }
  std::string why;
  auto list = parse_cidr_lines(*text, why);
  if (!list) error = path + ", " + why;
  return list;
}

}  // namespace pbhost
