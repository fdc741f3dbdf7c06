#include "host/pbhost/caller/websocket/subprotocol.h"

#include <array>
#include <cstdint>

#include "common/trimmed.h"

namespace pbhost::websocket {

namespace {

constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kBase64[(v >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += rest == 2 ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string base64_decode(std::string_view text) {
  std::array<int, 256> value{};
  value.fill(-1);
  for (std::size_t i = 0; i < kBase64.size(); ++i) value[static_cast<unsigned char>(kBase64[i])] = static_cast<int>(i);
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const int v = value[static_cast<unsigned char>(c)];
    if (v < 0) continue;
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>(bits >> 8);
      out += static_cast<char>(bits);
      bits = 0;
      count = 0;
    }
  }
  if (count == 2) out += static_cast<char>(bits >> 4);
  if (count == 3) {
    out += static_cast<char>(bits >> 10);
    out += static_cast<char>(bits >> 2);
  }
  return out;
}

// Each byte as the character of that number, in UTF-8.
std::string plain_encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

// Characters up to U+00FF back to bytes; any longer sequence is dropped.
std::string plain_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += text[i];
    } else if ((b == 0xC2 || b == 0xC3) && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      out += static_cast<char>((b & 0x03) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
      ++i;
    }
  }
  return out;
}

}  // namespace

std::optional<Subprotocol> choose_subprotocol(std::string_view offered) {
  bool binary = false, base64 = false, plain = false;
  while (!offered.empty()) {
    const std::size_t comma = offered.find(',');
    const std::string_view name = glidran::trimmed(offered.substr(0, comma));
    binary = binary || name == "binary";
    base64 = base64 || name == "base64";
    plain = plain || name == "plain";
    if (comma == std::string_view::npos) break;
    offered.remove_prefix(comma + 1);
  }
  if (binary) return Subprotocol::Binary;
  if (base64) return Subprotocol::Base64;
  if (plain) return Subprotocol::Plain;
  return std::nullopt;
}

std::string_view subprotocol_name(Subprotocol protocol) {
  switch (protocol) {
    case Subprotocol::Binary: return "binary";
    case Subprotocol::Base64: return "base64";
    case Subprotocol::Plain: return "plain";
  }
  return "binary";
}

bool sends_text(Subprotocol protocol) { return protocol != Subprotocol::Binary; }

std::string encode_message(Subprotocol protocol, std::string_view bytes) {
  switch (protocol) {
    case Subprotocol::Binary: return std::string(bytes);
    case Subprotocol::Base64: return base64_encode(bytes);
    case Subprotocol::Plain: return plain_encode(bytes);
  }
  return std::string(bytes);
}

std::string decode_message(Subprotocol protocol, std::string_view payload) {
  switch (protocol) {
    case Subprotocol::Binary: return std::string(payload);
    case Subprotocol::Base64: return base64_decode(payload);
    case Subprotocol::Plain: return plain_decode(payload);
  }
  return std::string(payload);
}

}  // namespace pbhost::websocket
