// Reference figure for the caller's byte budget: ncurses draws the visible
// band of every step of one marquee pass (60-character message, band of
// columns 20-60 on row 5) and we count the bytes it sends per step.
//   ncurses_marquee OUTFILE [right-text]
// With right-text, the row also holds text to the right of the band.
#include <curses.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kLeft = 20, kRight = 60, kRow = 5;
constexpr const char* kMessage = "Be polite in the message bases: your sysop reads every line.";

long file_size(std::FILE* f) {
  std::fflush(f);
  return std::ftell(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTFILE [right-text]\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  std::FILE* in = std::fopen("/dev/null", "r");
  if (!out || !in) return 1;
  SCREEN* screen = newterm("ansi", out, in);
  if (!screen) return 1;
  set_term(screen);
  resize_term(25, 80);
  if (argc > 2) mvaddstr(kRow - 1, kRight + 2, argv[2]);
  refresh();
  const long start = file_size(out);

  // As the scroller has it: the message's newline made a space, and the
  // space the pass adds.
  std::string work = std::string(kMessage) + "  ";
  int column = kRight;
  std::size_t first = 0;
  bool first_step = true;
  int steps = 0;
  while (first < work.size()) {
    if (column == kLeft) {
      if (first_step) first_step = false;
      else ++first;
    }
    const int count = kRight - column + 1;
    mvaddnstr(kRow - 1, column - 1, work.c_str() + first, count);
    refresh();
    ++steps;
    if (column > kLeft) --column;
  }
  const long bytes = file_size(out) - start;
  endwin();
  delscreen(screen);
  std::printf("%d steps %ld bytes %.2f bytes/step\n", steps, bytes, double(bytes) / steps);
  return 0;
}
