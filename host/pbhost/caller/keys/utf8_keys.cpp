#include "host/pbhost/caller/keys/utf8_keys.h"

#include "host/pbhost/caller/deadline.h"
#include "term/cp437.h"

namespace pbhost {

namespace {

constexpr unsigned char kFirstCp437Letter = 0x80;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::optional<unsigned char> Utf8Keys::decode(unsigned char byte) {
  if (missing_ > 0 && is_continuation(byte)) {
    code_ = (code_ << 6) | (byte & 0x3F);
    if (--missing_ > 0) return std::nullopt;
    const bool valid = code_ >= least_ && code_ <= 0x10FFFF && (code_ < 0xD800 || code_ > 0xDFFF);
    const auto cp437 = valid ? term::unicode_to_cp437(code_) : std::nullopt;
    if (cp437 && *cp437 >= kFirstCp437Letter) return *cp437;
    return std::nullopt;
  }
  // A sequence cut short by this byte is dropped; the byte starts afresh.
  missing_ = 0;
  if (byte < 0x80) return byte;
  if (byte >= 0xC2 && byte <= 0xDF) {
    code_ = byte & 0x1F;
    missing_ = 1;
    least_ = 0x80;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    code_ = byte & 0x0F;
    missing_ = 2;
    least_ = 0x800;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    code_ = byte & 0x07;
    missing_ = 3;
    least_ = 0x10000;
  }
  return std::nullopt;  // a lead byte, or one no sequence starts with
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
