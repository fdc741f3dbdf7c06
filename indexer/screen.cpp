#include "indexer/screen.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "common/path_helpers.h"
#include "common/pc_colours.h"
#include "term/cell_grid.h"

namespace indexer {

namespace {

using namespace glidran::pc;

// The debug log window; its last line stays empty.
constexpr int left = 5, top = 8, right = 75, bottum = 19;
constexpr int kLogLines = bottum - top;

constexpr char kCredit[] = "Written 2026 by the Glidran Developers";
constexpr int kRuleLength = 78;
constexpr std::uint8_t kRuleChar = 0xC4;

void write_at(console::Console& con, int col, int row, std::uint8_t attr, std::string_view text) {
  con.goto_xy(col, row);
  con.set_attr(attr);
  con.write(text);
}

void draw_rule(console::Console& con, int row) {
  con.goto_xy(2, row);
  con.set_attr(kWhite);
  for (int i = 0; i < kRuleLength; ++i) con.put_char(kRuleChar);
}

// Capitals and the year stand out in light red, the rest is red.
void draw_credit(console::Console& con) {
  con.goto_xy(22, 3);
  for (const char* p = kCredit; *p != '\0'; ++p) {
    const auto ch = static_cast<unsigned char>(*p);
    con.set_attr(std::isupper(ch) || std::isdigit(ch) ? kLightRed : kRed);
    con.put_char(ch);
  }
}

// Whole words to a row, so that a path is never split; 79 columns, as the
// last cell of the bottom row would scroll the screen.
std::vector<std::string_view> wrapped(std::string_view text) {
  constexpr std::size_t kWidth = term::kCols - 1;
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    std::size_t cut = text.size();
    if (cut > kWidth) {
      cut = text.rfind(' ', kWidth);
      if (cut == std::string_view::npos || cut == 0) cut = kWidth;
    }
    pieces.push_back(text.substr(0, cut));
    text.remove_prefix(cut);
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return pieces;
}

}  // namespace

void draw_screen(console::Console& con, bool debugWindow) {
  con.clear_screen();
  con.goto_xy(26, 2);
  con.set_attr(kBlue);
  con.write("GLDRNID");
  con.set_attr(kLightBlue);
  con.write("x for ");
  con.set_attr(kBlue);
  con.write("GLIDRAN ");
  con.set_attr(kLightBlue);
  con.write("v.99");
  con.set_attr(kBlue);
  con.write(" \xE1");
  con.set_attr(kLightBlue);
  con.write("2\n");
  draw_credit(con);
  draw_rule(con, 4);
  if (debugWindow) draw_rule(con, 20);
  write_at(con, 33, 6, kWhite, "Complete: ");
}

void show_percent(console::Console& con, int percent) {
  con.goto_xy(43, 6);
  con.set_attr(kRed);
  con.printf("%3d%%", percent);
}

void list_message(console::Console& con, int numRec, char* msg) {
  con.set_window(left, top, right, bottum);
  if (numRec <= kLogLines) {
    con.goto_xy(1, numRec);
    con.clear_eol();
  } else {
    con.goto_xy(1, 1);
    con.delete_line();
    con.goto_xy(1, kLogLines);
  }
  con.set_attr(kLightGrey);
  const std::size_t length = std::strlen(msg);
  if (length > 0 && msg[length - 1] == '\n') glidran::strdel(msg, static_cast<std::uint16_t>(length - 1), 1);
  con.printf("- %.68s\r\n", msg);
  con.set_window(1, 1, term::kCols, term::kRows);
}

// Once a message: the hint stays where the first one drew it (nothing else
// writes there), and the count is put together without a formatted print.
void show_status(console::Console& con, bool debugWindow, int numRec) {
  if (numRec == 1) write_at(con, 28, debugWindow ? 21 : 8, kYellow, "Press <ESC> to abort....");
  char text[40] = "Processing message #: ";
  constexpr std::size_t kLabel = sizeof "Processing message #: " - 1;
  const auto end = std::to_chars(text + kLabel, text + sizeof text, numRec).ptr;
  write_at(con, 28, debugWindow ? 22 : 9, kYellow, std::string_view(text, static_cast<std::size_t>(end - text)));
}

int summary_row(bool debugWindow) { return debugWindow ? 23 : 10; }

void show_summary(console::Console& con, bool debugWindow, int numRec) {
  con.goto_xy(26, summary_row(debugWindow));
  con.set_attr(kYellow);
  con.printf("Summary: %i messages indexed", numRec);
}

int show_problem(console::Console& con, int row, std::string_view text) {
  for (const std::string_view piece : wrapped(text)) {
    if (row > term::kRows) break;
    write_at(con, 1, row++, kLightRed, piece);
  }
  return row;
}

int show_warnings(console::Console& con, int row, const std::vector<std::string>& texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto pieces = wrapped(texts[i]);
    // The last one must fit whole; any other leaves a row to say what is left.
    const int room = term::kRows - row + 1 - (i + 1 < texts.size() ? 1 : 0);
    if (static_cast<int>(pieces.size()) > room) {
      if (row <= term::kRows) {
        write_at(con, 1, row++, kYellow, "More warnings did not fit: run glxidx without -d to read them.");
      }
      break;
    }
    for (const std::string_view piece : pieces) write_at(con, 1, row++, kYellow, piece);
  }
  return row;
}

}  // namespace indexer
