// How the telnet byte stream rides in WebSocket messages. Browser
// terminals of the BBS world offer these subprotocols:
//   binary  raw bytes in binary messages (what every current browser does)
//   base64  the bytes base64-encoded in text messages
//   plain   text messages whose characters U+0000..U+00FF are the bytes
// A client that offers none gets binary messages, and no subprotocol is
// named in the answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pbhost::websocket {

enum class Subprotocol { Binary, Base64, Plain };

// The one we take from a Sec-WebSocket-Protocol header ("a, b, c"):
// binary before base64 before plain, whatever the client's order. nullopt
// when it offers none of them (or nothing): binary, unnamed.
std::optional<Subprotocol> choose_subprotocol(std::string_view offered);
std::string_view subprotocol_name(Subprotocol protocol);

// Whether our messages go out as text.
bool sends_text(Subprotocol protocol);
// One message of ours holding bytes.
std::string encode_message(Subprotocol protocol, std::string_view bytes);
// The bytes one of the caller's messages holds; what does not decode (a
// character past U+00FF, a letter outside base64) is dropped. Text
// messages are taken too, whatever was agreed.
std::string decode_message(Subprotocol protocol, std::string_view payload);

}  // namespace pbhost::websocket
