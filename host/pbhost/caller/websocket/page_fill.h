// What the server writes into the terminal page as it serves it, and what
// the page asks of a call. The page's mark {{board-name}} (its title) is
// filled, once, with the board's NAME= (CP437, as the INI gives it) as HTML
// text. A page caller asks for plain mode for its call with "mode=plain" in the
// query of the WebSocket's URL ("/?mode=plain").
#pragma once

#include <string>
#include <string_view>

namespace pbhost::websocket {

struct PageFacts {
  std::string board_name;  // CP437
};

// page with its mark filled; a page without one is left as it is.
[[nodiscard]] std::string filled_page(std::string page, const PageFacts& facts);

// target is the request's, as in "/?mode=plain".
[[nodiscard]] bool asks_plain_mode(std::string_view target);
// Whether the query of target holds field ("mode=plain") as one of its own.
[[nodiscard]] bool query_has_field(std::string_view target, std::string_view field);

}  // namespace pbhost::websocket
