// UTF-8 decoded a byte at a time, with the one definition of valid that
// every reader of UTF-8 here shares: the standard one. A character is at
// most U+10FFFF, never a surrogate (U+D800..U+DFFF), and always in its
// shortest form; C0, C1 and F5..FF begin nothing. A bad sequence is
// found at its first byte that cannot belong (the second byte carries the
// range checks), so a broken sequence costs the bytes before that one,
// and that byte is then read afresh.
//
// The decoder keeps its state between calls, so a sequence split between
// reads still counts. What a bad sequence becomes ('?', nothing, a
// refusal) is the caller's choice.
#pragma once

namespace glidran {

class Utf8Decoder {
 public:
  enum class Step {
    More,     // a lead or a continuation byte: the character is not finished
    Char,     // code_point() is a whole character
    Invalid,  // the byte starts no sequence (a stray continuation, C0, C1, F5..FF); it is used up
    Broken,   // the byte cannot continue the sequence begun: that sequence is dropped and
              // the byte is not used; feed it again
  };

  [[nodiscard]] constexpr Step feed(unsigned char byte) {
    if (missing_ == 0) return lead(byte);
    if (byte < low_ || byte > high_) {
      missing_ = 0;
      return Step::Broken;
    }
    low_ = kContinuationLow;
    high_ = kContinuationHigh;
    code_ = (code_ << 6) | (byte & 0x3Fu);
    return --missing_ == 0 ? Step::Char : Step::More;
  }

  // The character Char reported.
  [[nodiscard]] constexpr char32_t code_point() const { return code_; }
  // True between a lead byte and the character's last byte.
  [[nodiscard]] constexpr bool in_sequence() const { return missing_ > 0; }
  // Forgets a sequence begun.
  constexpr void reset() { missing_ = 0; }

 private:
  static constexpr unsigned char kContinuationLow = 0x80;
  static constexpr unsigned char kContinuationHigh = 0xBF;

  constexpr Step lead(unsigned char byte) {
    low_ = kContinuationLow;
    high_ = kContinuationHigh;
    if (byte < 0x80) {
      code_ = byte;
      return Step::Char;
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
      code_ = byte & 0x1Fu;
      missing_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      code_ = byte & 0x0Fu;
      missing_ = 2;
      if (byte == 0xE0) low_ = 0xA0;   // below: an overlong form of U+0000..U+07FF
      if (byte == 0xED) high_ = 0x9F;  // above: a surrogate
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      code_ = byte & 0x07u;
      missing_ = 3;
      if (byte == 0xF0) low_ = 0x90;   // below: an overlong form of U+0000..U+FFFF
      if (byte == 0xF4) high_ = 0x8F;  // above: past U+10FFFF
    } else {
      return Step::Invalid;
    }
    return Step::More;
  }

  char32_t code_ = 0;
  int missing_ = 0;  // continuation bytes still to come
  // The range the next continuation byte must be in.
  unsigned char low_ = kContinuationLow;
  unsigned char high_ = kContinuationHigh;
};

}  // namespace glidran
