// A terminal's answers to the probe, in bursts as they arrive, mixed with
// keys: the probe ends once the line does, the session's keys are the
// input's bytes in order with only whole answers taken out (input without
// an ESC comes through untouched), and the probe settles line editing or
// the charset only from answers it asked for.
#include <cstdint>
#include <deque>
#include <string>

#include "host/pbhost/caller/terminal/terminal_probe.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The caller's line, each burst of bytes there at once and then a pause.
class BurstLine final : public pbhost::Connection {
 public:
  explicit BurstLine(std::deque<std::string> bursts) : bursts_(std::move(bursts)) {}
  std::optional<unsigned char> read_key(int) override {
    while (!bursts_.empty() && bursts_.front().empty()) {
      bursts_.pop_front();
      if (paused_ = !paused_; paused_) return std::nullopt;  // the pause between two bursts
    }
    if (bursts_.empty()) return std::nullopt;
    const auto key = static_cast<unsigned char>(bursts_.front()[0]);
    bursts_.front().erase(0, 1);
    return key;
  }
  bool ended() const override { return bursts_.empty(); }
  bool send(std::string_view bytes) override {
    sent_ += bytes;
    return true;
  }
  const std::string& sent() const { return sent_; }

 private:
  std::deque<std::string> bursts_;
  std::string sent_;
  bool paused_ = false;
};

// Whether keys can be had from input by leaving bytes out.
bool subsequence(const std::string& keys, const std::string& input) {
  std::size_t at = 0;
  for (const char c : input) {
    if (at < keys.size() && keys[at] == c) ++at;
  }
  return at == keys.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader in(data, size);
  const std::uint8_t flags = in.byte();
  pbhost::ProbeNeeds needs;
  needs.charset = flags & 1;
  needs.line_editing = flags & 2;
  needs.bound_ms = 250;
  std::deque<std::string> bursts;
  std::string input;
  while (!in.empty()) {
    bursts.push_back(in.piece(64));
    input += bursts.back();
  }
  BurstLine line(bursts);
  const auto probed = pbhost::open_probed_line(line, needs);
  std::string keys;
  for (int reads = 0; reads < 1 << 14; ++reads) {
    const auto key = probed->read_key(0);
    if (!key && probed->ended()) break;
    if (key) keys += static_cast<char>(*key);
  }
  fuzz::check(probed->ended(), "keys that never end");
  fuzz::check(subsequence(keys, input), "a key the caller never typed");
  if (input.find('\x1b') == std::string::npos) fuzz::check(keys == input, "a key lost without any answer");
  const bool asked = needs.charset || needs.line_editing;
  fuzz::check(asked == !line.sent().empty(), "a probe sent unasked, or not sent");
  const pbhost::TerminalTraits traits = probed->terminal_traits();
  if (!asked) {
    fuzz::check(!traits.line_editing && traits.charset == term::Charset::Cp437, "traits settled without a probe");
  }
  return 0;
}
