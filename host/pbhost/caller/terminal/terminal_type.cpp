#include "host/pbhost/caller/terminal/terminal_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace pbhost {

namespace {

struct BbsTerminal {
  std::string_view type;
  bool line_editing;  // when terminfo has no entry
};

constexpr std::array kBbsTerminals{
    BbsTerminal{"ansi", false},    BbsTerminal{"ansi-bbs", false}, BbsTerminal{"ansi.sys", false},
    BbsTerminal{"ansisys", false}, BbsTerminal{"pcansi", false},   BbsTerminal{"netrunner", false},
    BbsTerminal{"mtelnet", false}, BbsTerminal{"syncterm", true},  BbsTerminal{"cterm", true},
};

constexpr std::size_t kMaxTypeLength = 64;
constexpr std::size_t kMaxGivenType = 40;

std::string lower_name(std::string_view type) {
  std::string name(type.substr(0, kMaxTypeLength));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

const BbsTerminal* bbs_terminal(const std::string& name) {
  const auto bbs =
      std::find_if(kBbsTerminals.begin(), kBbsTerminals.end(), [&](const BbsTerminal& t) { return t.type == name; });
  return bbs == kBbsTerminals.end() ? nullptr : &*bbs;
}

}  // namespace

std::string given_terminal_type(std::string_view raw) {
  std::string type;
  for (std::size_t i = 0; i < raw.size() && type.size() < kMaxGivenType; ++i) {
    const auto ch = static_cast<unsigned char>(raw[i]);
    if (ch > 0x20 && ch < 0x7F) type += static_cast<char>(std::tolower(ch));
  }
  return type;
}

TerminalTraits traits_of_terminal_type(std::string_view type, const LineEditingLookup& lookup) {
  const std::string name = lower_name(type);
  if (name.empty()) return {term::Charset::Cp437, false};
  const std::optional<bool> known = lookup(name);
  if (const BbsTerminal* bbs = bbs_terminal(name)) return {term::Charset::Cp437, known.value_or(bbs->line_editing)};
  if (known) return {term::Charset::Utf8, *known};
  return {term::Charset::Cp437, false};
}

bool terminal_type_leaves_it_open(std::string_view type, const LineEditingLookup& lookup) {
  const std::string name = lower_name(type);
  return name.empty() || bbs_terminal(name) != nullptr || !lookup(name);
}

}  // namespace pbhost
