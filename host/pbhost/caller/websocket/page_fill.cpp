#include "host/pbhost/caller/websocket/page_fill.h"

#include "term/cp437.h"

namespace pbhost::websocket {

namespace {

std::string html_text(std::string_view cp437) {
  std::string out;
  for (const char c : cp437) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += term::cp437_to_utf8(static_cast<std::uint8_t>(c));
    }
  }
  return out;
}

void fill_once(std::string& page, std::string_view mark, std::string_view text) {
  const auto at = page.find(mark);
  if (at != std::string::npos) page.replace(at, mark.size(), text);
}

}  // namespace

std::string filled_page(std::string page, const PageFacts& facts) {
  fill_once(page, "{{board-name}}", html_text(facts.board_name));
  return page;
}

bool query_has_field(std::string_view target, std::string_view field) {
  target = target.substr(0, target.find('#'));
  const auto question = target.find('?');
  if (question == std::string_view::npos) return false;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    if (query.substr(0, amp) == field) return true;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}

bool asks_plain_mode(std::string_view target) { return query_has_field(target, "mode=plain"); }

}  // namespace pbhost::websocket
