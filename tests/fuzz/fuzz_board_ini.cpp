// An INI file of any bytes: its [BOARD] section is refused with a one-line
// reason, or gives settings a caller may be shown (no control byte in a
// name), options the scroller knows in their ranges, and limits in theirs.
#include <cstdint>
#include <set>
#include <string>

#include "host/pbhost/cli/board_ini.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool printable(const std::string& text, std::size_t longest) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte == 0xFF) return false;
  }
  return !text.empty() && text.size() <= longest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // No WELCOME file is found here: /nonexistent has none.
  const auto result = pbhost::parse_board_ini(text, "/nonexistent/glidran.ini");
  if (!result.settings) {
    fuzz::check(!result.error.empty(), "a refusal says why");
    return 0;
  }
  const pbhost::BoardSection& board = *result.settings;
  fuzz::check(printable(board.look.name, pbhost::kMaxBoardNameLength), "the name can be shown");
  fuzz::check(board.look.welcome.empty(), "no welcome screen from a file that is not there");
  for (const auto& name : board.sysops.value_or(std::vector<std::string>{})) {
    fuzz::check(printable(name, 35), "a sysop's name can be shown");
  }
  fuzz::check(board.scroller_args.size() % 2 == 0, "the scroller's options come with their values");
  const std::set<std::string> known{"-f", "-F", "-x", "-X", "-w", "-W", "-y", "-Y", "-d", "-D"};
  for (std::size_t i = 0; i + 1 < board.scroller_args.size(); i += 2) {
    fuzz::check(known.count(board.scroller_args[i]) == 1, "only the scroller's look and speed");
    // The scroller reads them with atoi: decimal only.
    const std::string& number = board.scroller_args[i + 1];
    fuzz::check(number.find_first_not_of("0123456789") == std::string::npos, "a decimal value");
    const long value = std::stol(number);
    fuzz::check(value >= 0 && value <= 10'000, "a value in range");
  }
  for (const auto& [limit, value] : board.limits)
    fuzz::check(value >= limit->lo && value <= limit->hi, "a limit in range");
  pbhost::ServerSettings base;
  const pbhost::ServerSettings calls = pbhost::with_board(base, board);
  fuzz::check(calls.pex_args.size() == board.scroller_args.size(), "the scroller gets the options");
  return 0;
}
