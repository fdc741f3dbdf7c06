// The web terminal's files as pbhost serves them: "/" is index.html, and
// any other file directly in the web root by its plain name. Nothing
// outside the root, no hidden or linked file, no folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pbhost::websocket {

struct PageFile {
  std::string body;
  std::string_view content_type;
};

// target is the request's, as in "/" or "/index.html?x=1".
std::optional<PageFile> find_page_file(const std::string& web_root, std::string_view target);

// Where the page is when --web-root does not say: beside the program, as
// the build tree (bin/../web-root) or an install (bin/../share/glidran/web)
// lays it out.
std::string default_web_root();

}  // namespace pbhost::websocket
