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

void CallerOutput::queue_raw(const term::AnsiScreen& want, std::string_view cp437, std::uint32_t rows_touched) {
  renderer_.render(want.grid(), want.cursor(), queued_, rows_touched);
  const std::string bytes = cp437_in_charset(cp437, charset_);
  renderer_.note_sent(bytes);
  queued_ += bytes;
}

void CallerOutput::frame(const term::AnsiScreen& want, std::uint32_t rows_touched) {
  // The frame's room is kept from one frame to the next.
  frame_.clear();
  std::swap(frame_, queued_);
  renderer_.render(want.grid(), want.cursor(), frame_, rows_touched);
}

bool CallerOutput::send_frame(const term::AnsiScreen& want, std::uint32_t rows_touched) {
  frame(want, rows_touched);
  return send();
}

bool CallerOutput::send_last_frame(const term::AnsiScreen& want, std::string_view undo, std::uint32_t rows_touched) {
  frame(want, rows_touched);
  frame_ += undo;
  frame_ += term::restore_sequence();
  return send();
}

bool CallerOutput::send() {
  if (frame_.empty()) return true;
  sent_.feed(frame_);
  return sink_(frame_);
}

}  // namespace pbhost
