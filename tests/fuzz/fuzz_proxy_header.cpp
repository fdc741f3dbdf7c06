// Any bytes at the start of a telnet call from a trusted proxy: the PROXY
// header parser never reads past what it is given, a header it takes is
// whole and within the bound, what follows a header never changes it, and
// every shorter prefix of a header asks for more rather than deciding.
#include <cstdint>
#include <string>

#include "host/pbhost/caller/proxy/proxy_header.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using pbhost::proxy::kMaxProxyHeader;
using pbhost::proxy::parse_proxy_header;
using pbhost::proxy::ProxyHeader;
using State = ProxyHeader::State;

bool same(const ProxyHeader& a, const ProxyHeader& b) {
  return a.state == b.state && a.length == b.length && a.source == b.source && a.source_port == b.source_port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const ProxyHeader header = parse_proxy_header(bytes);
  if (header.state != State::Done) {
    fuzz::check(header.length == 0 && !header.source, "only a whole header has a length and an address");
    // A decision other than "more" stands whatever follows.
    if (header.state != State::NeedMore) {
      fuzz::check(parse_proxy_header(bytes + "\r\n0 0 0 0\r\n").state == header.state, "a decision that changed");
    }
    return 0;
  }
  fuzz::check(header.length > 0 && header.length <= bytes.size(), "a header longer than the bytes");
  fuzz::check(header.length <= kMaxProxyHeader, "a header over the bound");
  const std::string whole = bytes.substr(0, header.length);
  fuzz::check(same(parse_proxy_header(whole), header), "the bytes after the header changed it");
  fuzz::check(same(parse_proxy_header(whole + "PROXY TCP4 1.2.3.4 5.6.7.8 1 2\r\n"), header),
              "a second header changed the first");
  for (std::size_t n = 0; n < header.length; ++n) {
    fuzz::check(parse_proxy_header(whole.substr(0, n)).state == State::NeedMore, "a prefix of a header decided");
  }
  return 0;
}
