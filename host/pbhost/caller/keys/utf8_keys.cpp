#include "host/pbhost/caller/keys/utf8_keys.h"

#include "host/pbhost/caller/deadline.h"
#include "term/cp437.h"

namespace pbhost {

namespace {

constexpr unsigned char kFirstCp437Letter = 0x80;

}  // namespace

std::optional<unsigned char> Utf8Keys::decode(unsigned char byte) {
  using Step = glidran::Utf8Decoder::Step;
  Step step = decoder_.feed(byte);
  // A sequence cut short by this byte is dropped; the byte starts afresh.
  if (step == Step::Broken) step = decoder_.feed(byte);
  if (step != Step::Char) return std::nullopt;
  const char32_t code = decoder_.code_point();
  if (code < 0x80) return static_cast<unsigned char>(code);
  const auto cp437 = term::unicode_to_cp437(code);
  if (cp437 && *cp437 >= kFirstCp437Letter) return *cp437;
  return std::nullopt;
}

std::optional<unsigned char> Utf8Keys::read_key(int timeout_ms) {
  if (!utf8_) return keys_.read_key(timeout_ms);
  const KeyWait wait(timeout_ms);
  for (;;) {
    const auto byte = keys_.read_key(wait.left_ms());
    if (!byte) return std::nullopt;
    if (const auto key = decode(*byte)) return key;
  }
}

}  // namespace pbhost
