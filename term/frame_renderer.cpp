#include "term/frame_renderer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "term/cp437.h"
#include "term/cursor_moves.h"
#include "term/sgr.h"

namespace term {
namespace {

// Shifts of more columns than this are not looked for: the marquee moves
// one column a step, and wider shifts rarely pay for their fix-ups.
constexpr int kMaxShift = 4;
// A shift must save at least this many cells to be worth a trial paint.
constexpr int kMinShiftGain = 4;

constexpr std::array<char, 256> kRawBytes = [] {
  std::array<char, 256> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
  return bytes;
}();

std::string_view glyph(std::uint8_t ch, Charset charset) {
  if (charset == Charset::Utf8) return cp437_to_utf8(ch);
  return {&kRawBytes[ch], 1};
}

std::string csi_count(int count, char final) {
  std::string s = "\x1b[";
  if (count != 1) s += std::to_string(count);
  s += final;
  return s;
}

bool rows_look_alike(const CellGrid& a, const CellGrid& b, int row) {
  // Most rows of a frame are unchanged to the byte.
  if (std::memcmp(&a.at(1, row), &b.at(1, row), kCols * sizeof(Cell)) == 0) return true;
  for (int col = 1; col <= kCols; ++col) {
    if (!look_alike(a.at(col, row), b.at(col, row))) return false;
  }
  return true;
}

// The attribute to write `target` in: a blank may keep the terminal's
// foreground, which it does not show, and so often needs no SGR at all.
std::uint8_t attr_to_write(const Cell& target, std::uint8_t current, bool current_is_plain) {
  if (!is_blank(target.ch) || !current_is_plain) return target.attr;
  return static_cast<std::uint8_t>((current & 0x0F) | (target.attr & 0xF0));
}

// Cells [first, last] of a row move `count` columns left (DCH at first,
// ICH to bring back what lies right of last) or right (the mirror image).
// last == kCols needs no fix-up.
struct Shift {
  int count;
  bool left;
  int first;
  int last;
};

// How many more cells of [first, last] match `want` after the shift than before.
int shift_gain(const CellGrid& have, const CellGrid& want, int row, const Shift& s, Cell blank) {
  int gain = 0;
  for (int col = s.first; col <= s.last; ++col) {
    const int from = s.left ? col + s.count : col - s.count;
    const Cell& moved = (from >= s.first && from <= s.last) ? have.at(from, row) : blank;
    const Cell& target = want.at(col, row);
    gain += look_alike(moved, target) - look_alike(have.at(col, row), target);
  }
  return gain;
}

}  // namespace

Cell displayable_cell(Cell cell, Charset charset) {
  if (charset == Charset::Cp437) {
    cell.ch = cp437_raw_safe(cell.ch);
  } else if (cell.ch == 0) {
    cell.ch = ' ';
  }
  return cell;
}

struct FrameRenderer::Output {
  AnsiScreen screen;
  std::string bytes;
  void emit(std::string_view s) {
    bytes += s;
    screen.feed(s);
  }
};

FrameRenderer::FrameRenderer(RenderOptions options) : options_(options), model_(options.charset) {}

void FrameRenderer::invalidate() { known_ = false; }

void FrameRenderer::note_sent(std::string_view raw_bytes) { model_.feed(raw_bytes); }

std::string FrameRenderer::render(const CellGrid& want, const Cursor& cursor) {
  // Past the window's edges the terminal is left as the model has it.
  CellGrid shown;
  for (int row = 1; row <= kRows; ++row) {
    for (int col = 1; col <= kCols; ++col) {
      const bool in_window = col <= options_.cols && row <= options_.rows;
      shown.at(col, row) = in_window ? displayable_cell(want.at(col, row), options_.charset) : model_.grid().at(col, row);
    }
  }
  const Cursor target{std::clamp(cursor.col, 1, options_.cols), std::clamp(cursor.row, 1, options_.rows),
                      cursor.visible};

  Output out{model_, {}};
  // CAN ends a sequence that raw bytes left open, which would swallow ours.
  if (out.screen.in_escape()) out.emit("\x18");
  if (!known_) {
    out.screen.reset();
    out.emit("\x1b[0m\x1b[H\x1b[2J");
    out.emit(target.visible ? "\x1b[?25h" : "\x1b[?25l");
    known_ = true;
  } else if (!target.visible && out.screen.cursor().visible) {
    out.emit("\x1b[?25l");  // hidden before painting, so it does not flicker along
  }
  for (int row = 1; row <= kRows; ++row) {
    if (!rows_look_alike(out.screen.grid(), shown, row)) paint_row(out, shown, row, target);
  }
  const Cursor& now = out.screen.cursor();
  if (now.col != target.col || now.row != target.row) move_to(out, shown, target.col, target.row);
  if (target.visible && !out.screen.cursor().visible) out.emit("\x1b[?25h");

  model_ = std::move(out.screen);
  return std::move(out.bytes);
}

void FrameRenderer::paint_row(Output& out, const CellGrid& want, int row, const Cursor& target) const {
  if (!options_.line_editing) {
    paint_cells(out, want, row);
    return;
  }
  const CellGrid& have = out.screen.grid();
  int first = 1;
  while (look_alike(have.at(first, row), want.at(first, row))) ++first;
  int last = kCols;
  while (look_alike(have.at(last, row), want.at(last, row))) --last;
  const Cell blank{' ', out.screen.attr()};
  // On a row of blanks that look like the ones a shift brings in (a
  // cleared screen's), every cell moved looks like the one it replaces:
  // no shift can gain, and the search for one is skipped.
  bool shifts_can_gain = false;
  for (int col = 1; col <= kCols && !shifts_can_gain; ++col) shifts_can_gain = !look_alike(have.at(col, row), blank);
  if (!shifts_can_gain) {
    paint_cells(out, want, row);
    return;
  }

  // A trial costs its bytes and, on the cursor's row, the move to where
  // the cursor must be left: the row is often the frame's last.
  auto cost = [&](const Output& trial) {
    std::size_t bytes = trial.bytes.size();
    if (target.row == row) bytes += move_bytes(trial.screen, want, target.col, row).size();
    return bytes;
  };

  std::vector<Shift> shifts;
  for (int count = 1; count <= kMaxShift; ++count) {
    // Each end: the span's own (fix-up needed), the row's (none needed),
    // or one whose fix-up leaves the cursor where it is wanted.
    std::vector<int> ends = {last};
    if (last != kCols) ends.push_back(kCols);
    const int at_cursor = target.col + count - 1;
    if (target.row == row && at_cursor > last && at_cursor < kCols) ends.push_back(at_cursor);
    for (const int end : ends) {
      for (const bool left : {true, false}) {
        const Shift shift{count, left, first, end};
        if (shift.last - first + 1 <= count || shift_gain(have, want, row, shift, blank) < kMinShiftGain) continue;
        shifts.push_back(shift);
        if (!left) continue;
        // Cells left of the span that a wider delete moves onto their
        // look-alikes (a blank row left of the band) cost nothing, and a
        // delete further left may be cheaper to reach (column 1 is a CR).
        int from = first;
        while (from > 1 && look_alike(have.at(from - 1 + count, row), want.at(from - 1, row))) --from;
        if (from < first) shifts.push_back(Shift{count, left, from, end});
      }
    }
  }

  if (shifts.empty()) {
    paint_cells(out, want, row);
    return;
  }
  std::optional<Output> best;
  for (const Shift& shift : shifts) {
    Output trial{out.screen, {}};
    // Deleting pulls blanks in at the row's end and inserting pushes
    // cells off it: the second operation puts back what lies beyond the span.
    const int fix_col = shift.last - shift.count + 1;
    if (shift.left) {
      move_to(trial, want, shift.first, row);
      trial.emit(csi_count(shift.count, 'P'));
      if (shift.last < kCols) {
        move_to(trial, want, fix_col, row);
        trial.emit(csi_count(shift.count, '@'));
      }
    } else {
      if (shift.last < kCols) {
        move_to(trial, want, fix_col, row);
        trial.emit(csi_count(shift.count, 'P'));
      }
      move_to(trial, want, shift.first, row);
      trial.emit(csi_count(shift.count, '@'));
    }
    paint_cells(trial, want, row);
    if (!best || cost(trial) < cost(*best)) best = std::move(trial);
  }
  Output plain{out.screen, {}};
  paint_cells(plain, want, row);
  if (cost(plain) <= cost(*best)) best = std::move(plain);
  out.screen = std::move(best->screen);
  out.bytes += best->bytes;
}

void FrameRenderer::paint_cells(Output& out, const CellGrid& want, int row) const {
  // From blank_from on, the wanted row is blanks of one background: EL
  // can clear it in three bytes.
  const Cell tail = want.at(kCols, row);
  int blank_from = kCols + 1;
  if (is_blank(tail.ch)) {
    while (blank_from > 1 && look_alike(want.at(blank_from - 1, row), tail)) --blank_from;
  }

  int last_changed = 0;
  if (options_.contiguous) {
    for (int col = kCols; col >= 1 && last_changed == 0; --col) {
      if (!look_alike(out.screen.grid().at(col, row), want.at(col, row))) last_changed = col;
    }
  }
  bool in_run = false;
  for (int col = 1; col <= kCols; ++col) {
    const Cell& target = want.at(col, row);
    const bool right_already = look_alike(out.screen.grid().at(col, row), target);
    if (right_already && !(in_run && col <= last_changed)) continue;
    in_run = options_.contiguous;
    const bool plain = !out.screen.reverse_video();
    if (col >= blank_from) {
      int differing = 0;
      for (int c = col; c <= kCols; ++c) differing += !look_alike(out.screen.grid().at(c, row), tail);
      const std::string sgr = sgr_change(out.screen.attr(), attr_to_write(tail, out.screen.attr(), plain), plain);
      if (sgr.size() + 3 < static_cast<std::size_t>(differing)) {
        move_to(out, want, col, row);
        out.emit(sgr);
        out.emit("\x1b[K");
        return;
      }
    }
    move_to(out, want, col, row);
    out.emit(sgr_change(out.screen.attr(), attr_to_write(target, out.screen.attr(), plain), plain));
    out.emit(glyph(target.ch, options_.charset));
  }
}

void FrameRenderer::move_to(Output& out, const CellGrid& want, int col, int row) const {
  out.emit(move_bytes(out.screen, want, col, row));
}

std::string FrameRenderer::move_bytes(const AnsiScreen& screen, const CellGrid& want, int col, int row) const {
  const Cursor& from = screen.cursor();
  // Where the terminal holds its cursor then is not sure: past a narrow
  // window's edge it stops at the edge.
  const bool unsure = screen.wrap_pending() || from.col > options_.cols || from.row > options_.rows;
  if (from.col == col && from.row == row && !unsure) return {};
  std::string move = cursor_move(from.col, from.row, unsure, col, row);

  // Rewriting cells that are already right can be shorter than a move.
  if (!unsure && from.row == row && col > from.col) {
    std::string rewrite;
    std::uint8_t attr = screen.attr();
    bool plain = !screen.reverse_video();
    int c = from.col;
    for (; c < col && rewrite.size() < move.size(); ++c) {
      // What the terminal shows there already, written again.
      const Cell& cell = screen.grid().at(c, row);
      if (!look_alike(cell, want.at(c, row))) break;
      const std::uint8_t cell_attr = attr_to_write(cell, attr, plain);
      rewrite += sgr_change(attr, cell_attr, plain);
      rewrite += glyph(cell.ch, options_.charset);
      attr = cell_attr;
      plain = true;
    }
    if (c == col && rewrite.size() < move.size()) return rewrite;
  }
  return move;
}

std::string restore_sequence() { return "\x1b[0m\x1b[?25h"; }

std::string cursor_below_text(const CellGrid& grid) {
  int row = kRows;
  auto blank = [&](int r) {
    for (int col = 1; col <= kCols; ++col) {
      const std::uint8_t ch = grid.at(col, r).ch;
      if (ch != ' ' && ch != 0) return false;
    }
    return true;
  };
  while (row >= 1 && blank(row)) --row;
  return row < kRows ? "\x1b[" + std::to_string(row + 1) + "H" : "\x1b[25H\r\n";
}

}  // namespace term
