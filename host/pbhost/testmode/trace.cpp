#include "host/pbhost/testmode/trace.h"

namespace pbhost {

namespace {

constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

}  // namespace

std::string trace_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte >= 0x20 && byte <= 0x7E) {
          out += c;
        } else {
          out += "\\x";
          out += kHexLower[byte >> 4];
          out += kHexLower[byte & 0x0F];
        }
    }
  }
  out += '"';
  return out;
}

std::string trace_ring(const std::vector<std::uint16_t>& words) {
  std::string out = "ring";
  for (std::uint16_t w : words) {
    out += ' ';
    for (int shift = 12; shift >= 0; shift -= 4) out += kHexUpper[(w >> shift) & 0x0F];
  }
  return out;
}

bool Trace::open(const std::string& path) {
  file_.reset(std::fopen(path.c_str(), "wb"));
  return active();
}

void Trace::line(std::string_view text) {
  if (!file_) return;
  std::fwrite(text.data(), 1, text.size(), file_.get());
  std::fputc('\n', file_.get());
  // Written as it happens, so that a crashing PEX leaves its last steps behind.
  std::fflush(file_.get());
}

void Trace::write_numbers(std::string_view op, std::initializer_list<long> numbers) {
  std::string text(op);
  for (const long n : numbers) text += " " + std::to_string(n);
  line(text);
}

}  // namespace pbhost
