// Any bytes from a telnet client, cut into reads at any points: the keys,
// negotiations and subnegotiations do not depend on the cuts; no NUL or LF
// reaches the keyboard; without IAC the keys follow a plain model of the
// line-end rules; and our answers are never more than what was asked.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/pbhost/caller/telnet/telnet_input.h"
#include "host/pbhost/caller/telnet/telnet_options.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using pbhost::telnet::Parsed;
using pbhost::telnet::TelnetInput;
using pbhost::telnet::TelnetOptions;

constexpr std::size_t kMaxCuts = 16;

Parsed parse(const std::string& bytes, const std::vector<std::size_t>& cuts = {}) {
  TelnetInput input;
  Parsed parsed;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    if (cut < from) continue;
    input.feed(std::string_view(bytes).substr(from, cut - from), parsed);
    from = cut;
  }
  input.feed(std::string_view(bytes).substr(from), parsed);
  return parsed;
}

// CR, CR LF and CR NUL are one Enter, a lone LF is one, NUL is none.
std::string model_keys(const std::string& bytes) {
  std::string keys;
  bool after_cr = false;
  for (char c : bytes) {
    if (c == '\n') {
      if (!after_cr) keys += '\r';
    } else if (c != '\0') {
      keys += c;
    }
    after_cr = c == '\r';
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader reader(data, size);
  std::vector<std::size_t> cuts(reader.byte() % (kMaxCuts + 1));
  for (auto& cut : cuts) cut = reader.word();
  const std::string stream = reader.rest();
  for (auto& cut : cuts) cut = stream.empty() ? 0 : cut % (stream.size() + 1);
  std::sort(cuts.begin(), cuts.end());

  const Parsed whole = parse(stream);
  const Parsed split = parse(stream, cuts);
  fuzz::check_equal(split.keys, whole.keys, "keys depend on where reads end");
  fuzz::check(split.negotiations == whole.negotiations, "negotiations depend on where reads end");
  fuzz::check(split.subnegotiations == whole.subnegotiations, "subnegotiations depend on where reads end");
  fuzz::check(whole.keys.find('\0') == std::string::npos, "a NUL key");
  fuzz::check(whole.keys.find('\n') == std::string::npos, "an LF key");
  for (const auto& sub : whole.subnegotiations) {
    fuzz::check(sub.data.size() <= pbhost::telnet::kMaxSubnegotiation, "subnegotiation beyond its cap");
  }
  if (stream.find('\xFF') == std::string::npos) fuzz::check_equal(whole.keys, model_keys(stream), "keys without IAC");

  // Each request gets one answer at most (a TERMINAL-TYPE agreement adds
  // its SEND): we never say more than we were asked.
  TelnetOptions ours;
  ours.opening();
  fuzz::check(ours.answer(whole).size() <= 9 * whole.negotiations.size(), "answers larger than the requests");
  return 0;
}
