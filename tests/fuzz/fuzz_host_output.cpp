// Any sequence of host operations on the caller's screen, in both
// character sets and with line editing on and off: the bytes the host
// sends, fed to a terminal model of their own, must show the screen the
// host meant after every frame.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "host/pbhost/caller/caller_output.h"
#include "host/pbhost/caller/caller_screen.h"
#include "term/ansi_screen.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr int kMaxOperations = 300;

// Texts the PEX itself prints: the banner's control codes and the reset.
constexpr std::string_view kPexTexts[] = {"\f",      "\x01", "\x03", "\x05",
                                          "\x1b[0m", "\n",   "\r\n", "\x0C\r\n\x05\xD5\xCD\xCD\xB8"};

// A terminal that gets only the bytes that were sent.
struct Terminal {
  explicit Terminal(term::Charset charset) : screen(charset) {}
  void receive(std::string_view bytes) { screen.feed(bytes); }

  // Shows want as the caller sees it, as far as the charset can show it.
  void check_shows(const term::AnsiScreen& want, term::Charset charset, const char* what) const {
    for (int row = 1; row <= term::kRows; ++row) {
      for (int col = 1; col <= term::kCols; ++col) {
        const term::Cell meant = term::displayable_cell(want.grid().at(col, row), charset);
        const term::Cell shown = screen.grid().at(col, row);
        if (!term::look_alike(meant, shown)) {
          std::fprintf(stderr, "cell %d,%d: shows %02x/%02x, meant %02x/%02x\n", col, row, shown.ch, shown.attr,
                       meant.ch, meant.attr);
          fuzz::check(false, what);
        }
      }
    }
    fuzz::check(screen.cursor().col == want.cursor().col && screen.cursor().row == want.cursor().row, what);
  }

  term::AnsiScreen screen;
};

// One caller's output with its own terminal behind it.
struct Line {
  Line(term::Charset c, bool lineEditing)
      : charset(c), terminal(c), output(term::RenderOptions{c, lineEditing}, [this](std::string_view sent) {
          terminal.receive(sent);
          return true;
        }) {}
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  void frame(const term::AnsiScreen& want, std::uint32_t rows_touched, const char* what) {
    output.send_frame(want, rows_touched);
    terminal.check_shows(want, charset, what);
  }

  term::Charset charset;
  Terminal terminal;
  pbhost::CallerOutput output;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  fuzz::ByteReader input(bytes, size);
  const term::Charset charset = (input.byte() & 1) != 0 ? term::Charset::Utf8 : term::Charset::Cp437;

  pbhost::CallerScreen screen;
  Line editing(charset, true);
  Line plain(charset, false);
  // Both lines render the one screen: the rows it says were drawn on
  // since the last frame go to both.
  auto frame = [&] {
    const std::uint32_t touched = screen.take_touched_rows();
    editing.frame(screen.model(), touched, "frame with line editing");
    plain.frame(screen.model(), touched, "frame without line editing");
  };

  for (int n = 0; n < kMaxOperations && !input.empty(); ++n) {
    switch (input.byte() % 8) {
      case 0: {
        const auto col = static_cast<std::int8_t>(input.byte());
        screen.goto_xy(col, static_cast<std::int8_t>(input.byte()));
        break;
      }
      case 1: screen.set_color(input.byte()); break;
      case 2: screen.text(std::string(1, static_cast<char>(input.byte()))); break;
      case 3: screen.text(input.piece(100)); break;
      case 4: screen.text(kPexTexts[input.byte() % std::size(kPexTexts)]); break;
      case 5: frame(); break;
      case 6: {
        // An ANSI screen shown by the host goes out as it is.
        const std::string raw = input.piece(100);
        const std::uint32_t touched = screen.take_touched_rows();
        editing.output.queue_raw(screen.model(), raw, touched);
        plain.output.queue_raw(screen.model(), raw, touched);
        screen.raw(raw);
        break;
      }
      case 7:
        // A run of the marquee: one character a step, one frame each.
        for (char c : input.piece(20)) {
          screen.text(std::string(1, c));
          frame();
        }
        break;
    }
  }
  frame();
  const std::uint32_t touched = screen.take_touched_rows();
  for (Line* line : {&editing, &plain}) {
    line->output.send_last_frame(screen.model(), {}, touched);
    line->terminal.check_shows(screen.model(), charset, "last frame");
    fuzz::check(line->terminal.screen.cursor().visible, "cursor hidden after the last frame");
  }
  return 0;
}
