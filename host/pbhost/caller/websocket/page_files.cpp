#include "host/pbhost/caller/websocket/page_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <utility>

#include "dos/regular_file.h"

namespace pbhost::websocket {

namespace {

// The page with xterm.js in it is about 300 KB.
constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

using ContentType = std::pair<std::string_view, std::string_view>;
constexpr std::array<ContentType, 8> kContentTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain; charset=utf-8"},
}};

bool plain_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_'; });
}

}  // namespace

std::optional<PageFile> find_page_file(const std::string& web_root, std::string_view target) {
  target = target.substr(0, target.find_first_of("?#"));
  if (target.empty() || target.front() != '/') return std::nullopt;
  std::string_view name = target.substr(1);
  if (name.empty()) name = "index.html";
  if (!plain_name(name)) return std::nullopt;
  const auto type = std::find_if(kContentTypes.begin(), kContentTypes.end(), [&](const auto& entry) {
    return name.size() > entry.first.size() && name.substr(name.size() - entry.first.size()) == entry.first;
  });
  if (type == kContentTypes.end()) return std::nullopt;
  auto body = dos::read_regular_file(web_root + "/" + std::string(name), kMaxFileBytes);
  if (!body) return std::nullopt;
  return PageFile{std::move(*body), type->second};
}

std::string default_web_root() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "/usr/share/glidran/web";
  const auto prefix = program.parent_path().parent_path();
  for (const auto& candidate : {prefix / "web-root", prefix / "share/glidran/web"}) {
    if (std::filesystem::is_directory(candidate, error)) return candidate.string();
  }
  return (prefix / "share/glidran/web").string();
}

}  // namespace pbhost::websocket
