#include "host/pbhost/caller/websocket/page_signal.h"

#include "host/pbhost/caller/websocket/page_fill.h"

namespace pbhost::websocket {

bool asks_page_signals(std::string_view target) { return query_has_field(target, "signals=on"); }

bool carries_page_signals(Subprotocol protocol) { return !sends_text(protocol); }

std::string plain_mode_signal(bool on) { return on ? R"({"plain":true})" : R"({"plain":false})"; }

}  // namespace pbhost::websocket
