#include "indexer/screen.h"

#include <algorithm>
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

// "%3d%%" and "Summary: %i messages indexed", put together by hand: with no
// formatted print in a whole run, the C library's printf is never paged in.
void show_percent(console::Console& con, int percent) {
  // Three blanks, the digits, '%': right-aligned in three places, the
  // text starts as many blanks in as there are digits.
  char text[16] = "   ";
  char* end = std::to_chars(text + 3, text + sizeof text - 1, percent).ptr;
  const auto from = std::min<std::size_t>(static_cast<std::size_t>(end - (text + 3)), 3);
  *end++ = '%';
  con.goto_xy(43, 6);
  con.set_attr(kRed);
  con.write(std::string_view(text + from, static_cast<std::size_t>(end - (text + from))));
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

constexpr std::string_view kCountLabel = "Processing message #: ";

void show_status_labels(console::Console& con, bool debugWindow) {
  write_at(con, 28, debugWindow ? 21 : 8, kYellow, "Press <ESC> to abort....");
  write_at(con, 28, debugWindow ? 22 : 9, kYellow, kCountLabel);
}

// The count only grows, so its digits alone cover the last one; they are
// put together without a formatted print.
void show_count(console::Console& con, bool debugWindow, int numRec) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, numRec).ptr;
  write_at(con, 28 + static_cast<int>(kCountLabel.size()), debugWindow ? 22 : 9, kYellow,
           std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

int summary_row(bool debugWindow) { return debugWindow ? 23 : 10; }

void show_summary(console::Console& con, bool debugWindow, int numRec) {
  con.goto_xy(26, summary_row(debugWindow));
  con.set_attr(kYellow);
  char count[16];
  const auto end = std::to_chars(count, count + sizeof count, numRec).ptr;
  con.write("Summary: ");
  con.write(std::string_view(count, static_cast<std::size_t>(end - count)));
  con.write(" messages indexed");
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
