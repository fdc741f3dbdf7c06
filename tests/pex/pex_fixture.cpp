#include "tests/pex/pex_fixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "common/glx_index.h"

namespace testhost {

std::string index_bytes(const std::vector<std::uint16_t>& offsets, std::int16_t numRecs) {
  glidran::GlxIdxFile header;
  header.numRecs = numRecs;
  const auto head = glidran::encode_header(header);
  std::string bytes(head.begin(), head.end());
  if (!offsets.empty()) bytes += std::string(2, '\0');  // entry 0 is never used
  for (const std::uint16_t offset : offsets) {
    const auto entry = glidran::encode_u16le(offset);
    bytes.append(entry.begin(), entry.end());
  }
  return bytes;
}

std::string index_bytes(const std::vector<std::uint16_t>& offsets) {
  return index_bytes(offsets, static_cast<std::int16_t>(offsets.size()));
}

std::string print_op(const std::string& text) { return "print " + RecordingHost::quote(text); }

std::vector<std::string> putchars(const std::string& text) {
  std::vector<std::string> lines;
  for (const char c : text) lines.push_back("putchar " + std::to_string(static_cast<unsigned char>(c)));
  return lines;
}

void append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

std::vector<std::string> ops_from(const std::vector<std::string>& ops, const std::string& from) {
  for (auto it = ops.begin(); it != ops.end(); ++it) {
    if (*it == from) return {it, ops.end()};
  }
  return {};
}

namespace {}  // namespace

std::vector<std::string> printed_texts(const std::vector<std::string>& ops) {
  std::vector<std::string> texts;
  for (const auto& line : ops) {
    if (line.rfind("print ", 0) == 0) texts.push_back(RecordingHost::unquote(line.substr(6)));
  }
  return texts;
}

namespace {

std::string field(const std::string& text, std::size_t size) {
  std::string out = text.substr(0, size);
  out.resize(size, '\0');
  return out;
}

}  // namespace

std::string message_record(const std::string& name, const std::string& text) {
  return field(name, 39) + field(text, 60);
}

std::string user_record(const std::string& name) { return field(name, 39); }

}  // namespace testhost
