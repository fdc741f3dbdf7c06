// Keys from a terminal that sends UTF-8, as the CP437 bytes the host and
// the PEX read, so that a name or a message is the same for every node. A
// letter that CP437 lacks is dropped, and so is a broken sequence; a
// sequence split between reads still counts. The look-alikes of control
// codes (U+263A is CP437's 01h) are dropped too: they would act as keys.
#pragma once

#include <optional>

#include "common/utf8_decoder.h"
#include "host/pbhost/caller/caller_input.h"

namespace pbhost {

class Utf8Keys final : public KeySource {
 public:
  // utf8 false: the keys are CP437 already and pass as they are.
  Utf8Keys(KeySource& keys, bool utf8) : keys_(keys), utf8_(utf8) {}

  std::optional<unsigned char> read_key(int timeout_ms) override;
  bool ended() const override { return keys_.ended(); }

 private:
  // The CP437 byte once byte completes a letter.
  std::optional<unsigned char> decode(unsigned char byte);

  KeySource& keys_;
  bool utf8_;
  glidran::Utf8Decoder decoder_;
};

}  // namespace pbhost
