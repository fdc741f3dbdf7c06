#include "host/pbhost/cli/board_ini.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "dos/regular_file.h"
#include "host/pbhost/node/logon_prompt.h"
#include "ini/ini_get_string.h"
#include "ini/white_space.h"

namespace pbhost {

namespace {

constexpr const char* kSection = "BOARD";
// Wider than the INI reader's longest line, so that no value is cut.
constexpr std::size_t kValueSize = 512;
constexpr std::size_t kMaxWelcomeSize = 64 * 1024;
constexpr char kDosEndOfFile = 0x1A;  // an ANSI screen's SAUCE record follows it

constexpr std::array kLimitKeys{
    LimitKey{"IDLE_MINUTES", 0, 1'000'000, [](ServerSettings& o, int v) { o.idle_minutes = v; }},
    LimitKey{"MAX_PER_ADDRESS", 1, 1'000'000, [](ServerSettings& o, int v) { o.max_per_address = v; }},
    LimitKey{"LOGGING_ON_PER_ADDRESS", 1, 1'000'000, [](ServerSettings& o, int v) { o.logging_on_per_address = v; }},
    LimitKey{"MAX_LOGGING_ON", 1, 1'000'000, [](ServerSettings& o, int v) { o.logging_on_pool = v; }},
    LimitKey{"RATE_CONNECTS", 0, 1'000'000, [](ServerSettings& o, int v) { o.rate_connects = v; }},
    LimitKey{"RATE_SECONDS", 1, 1'000'000, [](ServerSettings& o, int v) { o.rate_seconds = v; }},
    LimitKey{"RATE_BLOCK_MINUTES", 1, 1'000'000, [](ServerSettings& o, int v) { o.rate_block_minutes = v; }},
    LimitKey{"LOGON_SECONDS", 0, 1'000'000, [](ServerSettings& o, int v) { o.logon_seconds = v; }},
    LimitKey{"KEY_RATE", 0, 1'000'000, [](ServerSettings& o, int v) { o.key_rate = v; }},
    LimitKey{"SYSOP_LEVEL", 0, 255, [](ServerSettings& o, int v) { o.sysop_level = v; }},
};

struct ColourKey {
  std::string_view key;
  std::uint8_t MenuColours::*field;
};

constexpr std::array kColourKeys{
    ColourKey{"TITLE_COLOUR", &MenuColours::title},   ColourKey{"TEXT_COLOUR", &MenuColours::text},
    ColourKey{"KEY_COLOUR", &MenuColours::key},       ColourKey{"PROMPT_COLOUR", &MenuColours::prompt},
    ColourKey{"STATUS_COLOUR", &MenuColours::status},
};

// The scroller's options the menu may give it, with their ranges.
struct ScrollerOption {
  char letter;
  int lo;
  int hi;
};

constexpr std::array kScrollerOptions{
    ScrollerOption{'f', 0, 255},     // colour
    ScrollerOption{'x', 1, 80},      // the band's left end
    ScrollerOption{'w', 1, 79},      // the band's width
    ScrollerOption{'y', 1, 25},      // the band's row
    ScrollerOption{'d', 1, 10'000},  // ms per step
};

// The file's text as the INI reader's lines.
class TextLines : public ini::LineSource {
 public:
  explicit TextLines(std::string_view text) : text_(text) {}
  bool open(const char*) override {
    at_ = 0;
    return true;
  }
  bool read_line(char* buf, int size) override {
    if (at_ >= text_.size() || size < 2) return false;
    const std::size_t room = static_cast<std::size_t>(size) - 1;
    const std::size_t lf = text_.find('\n', at_);
    const std::size_t end = lf == std::string_view::npos ? text_.size() : lf + 1;
    const std::size_t n = std::min(end - at_, room);
    std::memcpy(buf, text_.data() + at_, n);
    buf[n] = '\0';
    at_ += n;
    return true;
  }
  void close() override {}

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Decimal; hexadecimal after 0x too for a colour, as PC attributes are written.
// Digits only: every setting is a count or an attribute, and "-0" is neither.
std::optional<int> parse_number(std::string_view text, int lo, int hi, bool hex_too = false) {
  int base = 10;
  if (hex_too && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < static_cast<unsigned>(lo) ||
      value > static_cast<unsigned>(hi)) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

std::vector<std::string_view> words_of(std::string_view text, char separator) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = separator == ' ' ? text.find_first_of(" \t", at) : text.find(separator, at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    while (!word.empty() && ini::is_white_space(static_cast<unsigned char>(word.front()))) word.remove_prefix(1);
    while (!word.empty() && ini::is_white_space(static_cast<unsigned char>(word.back()))) word.remove_suffix(1);
    if (!word.empty()) words.push_back(word);
    at = end + 1;
  }
  return words;
}

bool printable(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte == 0xFF) return false;
  }
  return true;
}

// Keys and section names are ASCII, their letter case not looked at.
bool same_letters(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

class BoardReader {
 public:
  BoardReader(std::string path, std::string_view text) : path_(std::move(path)), lines_(text) {}

  BoardIniResult read() {
    BoardSection board;
    const bool ok = name(board.look) && welcome(board.look) && colours(board.look.colours) &&
                    scroller(board.scroller_args) && sysops(board.sysops) && limits(board.limits) &&
                    new_users(board.new_users);
    if (!ok) return {std::nullopt, error_};
    board.unknown_keys = unknown_keys();
    return {std::move(board), {}};
  }

 private:
  // The value of key, when the section has it.
  std::optional<std::string> value(std::string_view key) {
    char buffer[kValueSize];
    const std::string name(key);
    if (ini_get_string(path_.c_str(), kSection, name.c_str(), buffer, sizeof buffer, "", lines_) != 0) {
      return std::nullopt;
    }
    return std::string(buffer);
  }

  bool fail(std::string_view key, const std::string& value, const std::string& why) {
    error_ = std::string(key) + "=" + value + " in [" + kSection + "] " + why;
    return false;
  }

  bool name(BoardLook& look) {
    const auto text = value("NAME");
    if (!text || text->empty()) return true;
    if (text->size() > kMaxBoardNameLength || !printable(*text)) {
      return fail("NAME", *text, "is not 1 to " + std::to_string(kMaxBoardNameLength) + " printable characters");
    }
    look.name = *text;
    return true;
  }

  bool welcome(BoardLook& look) {
    const auto file = value("WELCOME");
    if (!file || file->empty()) return true;
    std::filesystem::path path(*file);
    if (path.is_relative()) path = std::filesystem::path(path_).parent_path() / path;
    // Where others may write: no link is followed, nothing blocks, the read is bounded.
    const dos::Descriptor fd(dos::open_regular_file(path.string(), O_RDONLY));
    if (fd.get() < 0) {
      const char* refusal = dos::refusal_text(errno);
      const char* why = refusal ? refusal : std::strerror(errno);
      return fail("WELCOME", *file, "cannot be shown: " + path.string() + " " + why);
    }
    auto bytes = dos::read_up_to(fd.get(), kMaxWelcomeSize + 1);
    if (!bytes) return fail("WELCOME", *file, "cannot be read: " + std::string(std::strerror(errno)));
    if (bytes->size() > kMaxWelcomeSize) {
      return fail("WELCOME", *file, "is larger than " + std::to_string(kMaxWelcomeSize) + " bytes");
    }
    if (const auto eof = bytes->find(kDosEndOfFile); eof != std::string::npos) bytes->resize(eof);
    look.welcome = std::move(*bytes);
    return true;
  }

  bool colours(MenuColours& colours) {
    for (const auto& [key, field] : kColourKeys) {
      const auto text = value(key);
      if (!text) continue;
      const auto attr = parse_number(*text, 0, 255, true);
      if (!attr) return fail(key, *text, "is not a PC text attribute from 0 to 255 (0x00 to 0xFF)");
      colours.*field = static_cast<std::uint8_t>(*attr);
    }
    return true;
  }

  bool scroller(std::vector<std::string>& args) {
    const auto text = value("SCROLLER");
    if (!text) return true;
    const auto words = words_of(*text, ' ');
    for (std::size_t i = 0; i < words.size(); i += 2) {
      const std::string_view option = words[i];
      const ScrollerOption* known = nullptr;
      for (const auto& candidate : kScrollerOptions) {
        if (option.size() == 2 && option[0] == '-' && (option[1] | 0x20) == candidate.letter) known = &candidate;
      }
      if (known == nullptr) {
        return fail("SCROLLER", *text,
                    "has " + quoted(option) + ": the options are -f colour, -x column, -w width, -y row, -d ms");
      }
      if (i + 1 >= words.size() || !parse_number(words[i + 1], known->lo, known->hi)) {
        return fail("SCROLLER", *text,
                    "needs a number from " + std::to_string(known->lo) + " to " + std::to_string(known->hi) +
                        " after " + std::string(option));
      }
      args.emplace_back(option);
      args.emplace_back(words[i + 1]);
    }
    return true;
  }

  bool sysops(std::optional<std::vector<std::string>>& given) {
    const auto text = value("SYSOP");
    if (!text) return true;
    auto& names = given.emplace();
    for (const auto word : words_of(*text, ',')) {
      if (word.size() > kMaxLogonNameLength || !printable(word)) {
        return fail("SYSOP", *text,
                    "has " + quoted(word) + ": a name is 1 to " + std::to_string(kMaxLogonNameLength) +
                        " printable characters");
      }
      names.emplace_back(word);
    }
    return true;
  }

  bool new_users(std::optional<bool>& given) {
    const auto text = value("NEW_USERS");
    if (!text) return true;
    if (*text == "yes" || *text == "no") {
      given = *text == "yes";
      return true;
    }
    return fail("NEW_USERS", *text, "is yes or no");
  }

  bool limits(std::vector<std::pair<const LimitKey*, int>>& given) {
    for (const auto& limit : kLimitKeys) {
      const auto text = value(limit.key);
      if (!text) continue;
      const auto number = parse_number(*text, limit.lo, limit.hi);
      if (!number) {
        return fail(limit.key, *text,
                    "is not a number from " + std::to_string(limit.lo) + " to " + std::to_string(limit.hi));
      }
      given.emplace_back(&limit, *number);
    }
    return true;
  }

  static bool known_key(std::string_view key) {
    const auto same = [key](std::string_view known) { return same_letters(key, known); };
    for (const std::string_view plain : {"NAME", "WELCOME", "SCROLLER", "SYSOP"}) {
      if (same(plain)) return true;
    }
    for (const auto& colour : kColourKeys) {
      if (same(colour.key)) return true;
    }
    for (const auto& limit : kLimitKeys) {
      if (same(limit.key)) return true;
    }
    return false;
  }

  // The keys of the section's lines (the first word of each, before '=')
  // that it does not know; blank lines and comments have none.
  std::vector<std::string> unknown_keys() {
    std::vector<std::string> unknown;
    char line[256];
    if (!lines_.open(path_.c_str())) return unknown;
    bool in_section = false;
    while (lines_.read_line(line, sizeof line)) {
      const std::string_view text(line);
      if (text.starts_with('[')) {
        const std::string_view header = text.substr(0, text.find(']') + 1);
        in_section = header.size() == std::strlen(kSection) + 2 && known_section(header.substr(1, header.size() - 2));
        continue;
      }
      if (!in_section) continue;
      const auto start = text.find_first_not_of(" \t\r\n");
      if (start == std::string_view::npos || text[start] == ';' || text[start] == '#') continue;
      const auto end = text.find_first_of(" \t\r\n=", start);
      const std::string key(text.substr(start, end == std::string_view::npos ? end : end - start));
      if (!key.empty() && !known_key(key) && std::find(unknown.begin(), unknown.end(), key) == unknown.end()) {
        unknown.push_back(key);
      }
    }
    lines_.close();
    return unknown;
  }

  static bool known_section(std::string_view name) { return same_letters(name, kSection); }

  std::string path_;
  TextLines lines_;
  std::string error_;
};

}  // namespace

BoardIniResult read_board_ini(const std::string& path) {
  const dos::Descriptor fd(dos::open_regular_file(path, O_RDONLY, dos::LastLink::Follow));
  if (fd.get() < 0) {
    const char* refusal = dos::refusal_text(errno, dos::LastLink::Follow);
    return {std::nullopt,
            "cannot read " + path + ": " + (refusal ? std::string("it ") + refusal : std::strerror(errno))};
  }
  const auto text = dos::read_up_to(fd.get(), kMaxBoardIniSize + 1);
  if (!text) return {std::nullopt, "cannot read " + path + ": " + std::strerror(errno)};
  if (text->size() > kMaxBoardIniSize) {
    return {std::nullopt, path + " is larger than " + std::to_string(kMaxBoardIniSize) + " bytes"};
  }
  return parse_board_ini(*text, path);
}

BoardIniResult parse_board_ini(std::string_view text, const std::string& path) {
  return BoardReader(path, text).read();
}

ServerSettings with_board(const ServerSettings& base, const BoardSection& board) {
  ServerSettings options = base;
  options.board = board.look;
  if (board.sysops) options.sysops = *board.sysops;
  if (board.new_users) options.new_users = *board.new_users;
  options.pex_args.insert(options.pex_args.end(), board.scroller_args.begin(), board.scroller_args.end());
  for (const auto& [limit, value] : board.limits) limit->apply(options, value);
  return options;
}

SettingsRead read_board_settings(const ServerSettings& base) {
  BoardIniResult result = read_board_ini(base.board_ini);
  if (!result.settings) return {std::nullopt, std::move(result.error), {}};
  return {with_board(base, *result.settings), {}, std::move(result.settings->unknown_keys)};
}

}  // namespace pbhost
