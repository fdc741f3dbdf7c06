#include "host/pbhost/caller/caller_output.h"

#include <utility>

#include "term/cp437.h"

namespace pbhost {

std::string cp437_in_charset(std::string_view cp437, term::Charset charset) {
  if (charset == term::Charset::Cp437) return std::string(cp437);
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += term::cp437_to_utf8(byte);
    }
  }
  return out;
}

CallerOutput::CallerOutput(term::RenderOptions options, ByteSink sink)
    : charset_(options.charset), sink_(std::move(sink)), renderer_(options), sent_(options.charset) {}

void CallerOutput::queue_raw(const term::AnsiScreen& want, std::string_view cp437) {
  queued_ += renderer_.render(want.grid(), want.cursor());
  const std::string bytes = cp437_in_charset(cp437, charset_);
  renderer_.note_sent(bytes);
  queued_ += bytes;
}

std::string CallerOutput::frame(const term::AnsiScreen& want) {
  std::string bytes = std::exchange(queued_, {});
  bytes += renderer_.render(want.grid(), want.cursor());
  return bytes;
}

bool CallerOutput::send_frame(const term::AnsiScreen& want) { return send(frame(want)); }

bool CallerOutput::send_last_frame(const term::AnsiScreen& want, std::string_view undo) {
  return send(frame(want) + std::string(undo) + term::restore_sequence());
}

bool CallerOutput::send(std::string bytes) {
  if (bytes.empty()) return true;
  sent_.feed(bytes);
  return sink_(bytes);
}

}  // namespace pbhost
