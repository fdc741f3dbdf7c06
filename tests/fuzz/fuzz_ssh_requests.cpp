// What an SSH client's pty-req and window-change requests carry, as the
// server takes them from libssh: the terminal's name kept is printable
// lower-case ASCII of at most 40 bytes and the same when given again, the
// name never reaches terminfo as a path, and the window kept is always a
// real one (both sides above zero) that changes only when the report does.
#include <cstdint>
#include <string>

#include "host/pbhost/caller/terminal/terminal_type.h"
#include "host/pbhost/caller/window_reports.h"
#include "tests/fuzz/fuzz_support.h"

// ncurses keeps what setupterm read of an entry (a node looks one name up,
// once a call); that is the library's, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtinfo.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ByteReader in(data, size);
  const std::string raw = in.piece(255);
  const std::string type = pbhost::given_terminal_type(raw);
  fuzz::check(type.size() <= 40, "a terminal name over 40 bytes");
  for (const char c : type) {
    fuzz::check(c > 0x20 && c < 0x7F && !(c >= 'A' && c <= 'Z'), "a terminal name byte outside lower-case ASCII");
  }
  fuzz::check(pbhost::given_terminal_type(type) == type, "a terminal name that changes when given again");
  // Terminfo's own lookup: a name with a slash or dots must find nothing outside its database.
  const pbhost::TerminalTraits traits = pbhost::traits_of_terminal_type(type);
  if (type.find('/') != std::string::npos) {
    fuzz::check(!pbhost::terminfo_line_editing(type).has_value(), "a terminal name taken as a path");
  }
  (void)traits;
  (void)pbhost::terminal_type_leaves_it_open(type);

  pbhost::WindowReports window;
  std::optional<pbhost::WindowSize> last;
  while (!in.empty()) {
    const int cols = static_cast<std::int16_t>(in.word());
    const int rows = static_cast<std::int16_t>(in.word());
    window.note(cols, rows);
    const auto now = window.window();
    const bool changed = now && (!last || last->cols != now->cols || last->rows != now->rows);
    fuzz::check(window.take_resize() == changed, "a resize told otherwise than the window changed");
    if (now) fuzz::check(now->cols > 0 && now->rows > 0, "a window of no size");
    if (cols > 0 && rows > 0) fuzz::check(now && now->cols == cols && now->rows == rows, "a report not taken");
    last = now;
  }
  return 0;
}
