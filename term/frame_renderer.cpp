#include "term/frame_renderer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "term/cp437.h"
#include "term/cursor_moves.h"
#include "term/row_looks.h"
#include "term/sgr.h"

namespace term {
namespace {

// Shifts of more columns than this are not looked for: the marquee moves
// one column a step, and wider shifts rarely pay for their fix-ups.
constexpr int kMaxShift = 4;
// A shift must save at least this many cells to be worth a trial paint.
constexpr int kMinShiftGain = 4;
// Each shift count tries up to three ends, deletes also a wider span.
constexpr int kMaxShifts = kMaxShift * 3 * 3;

constexpr std::array<char, 256> kRawBytes = [] {
  std::array<char, 256> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
  return bytes;
}();

std::string_view glyph(std::uint8_t ch, Charset charset) {
  if (charset == Charset::Utf8) return cp437_to_utf8(ch);
  return {&kRawBytes[ch], 1};
}

ShortBytes csi_count(int count, char final) {
  ShortBytes s("\x1b[");
  if (count != 1) s.append_number(count);
  s.push_back(final);
  return s;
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
  int gain = 0;  // cells of [first, last] that look alike after it and did not before
};

// A row as the search for a shift sees it: what the terminal has and what
// it should show, as look keys, the span that differs, and how many cells
// already look right up to each column.
struct RowDiff {
  RowKeys have, want;
  int first = 1;  // the first and last cells that differ
  int last = kCols;
  std::array<int, kCols + 1> alike_to{};  // of [first, col]
  LookKey blank = 0;                      // what a shift brings in

  RowDiff(std::span<const Cell, kCols> terminal, std::span<const Cell, kCols> wanted, std::uint8_t attr)
      : blank(blank_key(attr)) {
    look_keys(terminal, have);
    look_keys(wanted, want);
    while (have[first] == want[first]) ++first;
    while (have[last] == want[last]) --last;
    for (int col = first; col <= kCols; ++col) alike_to[col] = alike_to[col - 1] + (have[col] == want[col]);
  }

  // Cells of [from, to] that differ.
  int unlike_in(int from, int to) const {
    from = std::max(from, first);
    return from > to ? 0 : (to - from + 1) - (alike_to[to] - alike_to[from - 1]);
  }

  // On a row of blanks that look like the ones a shift brings in (a
  // cleared screen's), every cell moved looks like the one it replaces.
  bool shifts_can_gain() const { return count_alike(blank, &have[1], kCols) != kCols; }

  // How many more cells of [first, last] match after the shift than before.
  int gain(const Shift& s) const {
    const int span = s.last - s.first + 1;
    int moved;
    if (s.left) {
      moved = count_alike(&have[s.first + s.count], &want[s.first], span - s.count) +
              count_alike(blank, &want[s.last - s.count + 1], s.count);
    } else {
      moved = count_alike(blank, &want[s.first], s.count) +
              count_alike(&have[s.first], &want[s.first + s.count], span - s.count);
    }
    return moved - alike_to[s.last];
  }
};

using Shifts = std::array<Shift, kMaxShifts>;

// The shifts worth a trial, in the order they are to win ties.
int find_shifts(const RowDiff& diff, const Cursor& target, int row, Shifts& shifts) {
  const int first = diff.first;
  int found = 0;
  for (int count = 1; count <= kMaxShift; ++count) {
    // The most cells of [first, kCols] a shift of count could line up
    // either way: most shifts gain too little even so, and are not looked at.
    const int reach = kCols - first + 1 - count;
    if (reach <= 0) break;  // no span is wider than the shift from here on
    const int lined_up_left = count_alike(&diff.have[first + count], &diff.want[first], reach);
    const int lined_up_right = count_alike(&diff.have[first], &diff.want[first + count], reach);
    // Each end: the span's own (fix-up needed), the row's (none needed),
    // or one whose fix-up leaves the cursor where it is wanted.
    std::array<int, 3> ends{diff.last};
    int end_count = 1;
    if (diff.last != kCols) ends[end_count++] = kCols;
    const int at_cursor = target.col + count - 1;
    if (target.row == row && at_cursor > diff.last && at_cursor < kCols) ends[end_count++] = at_cursor;
    for (int e = 0; e < end_count; ++e) {
      for (const bool left : {true, false}) {
        Shift shift{count, left, first, ends[e]};
        if (shift.last - first + 1 <= count) continue;
        const int blanks = count_alike(diff.blank, &diff.want[left ? shift.last - count + 1 : first], count);
        const int most = (left ? lined_up_left : lined_up_right) + blanks - diff.alike_to[shift.last];
        if (most < kMinShiftGain) continue;
        shift.gain = diff.gain(shift);
        if (shift.gain < kMinShiftGain) continue;
        shifts[found++] = shift;
        if (!left) continue;
        // Cells left of the span that a wider delete moves onto their
        // look-alikes (a blank row left of the band) cost nothing, and a
        // delete further left may be cheaper to reach (column 1 is a CR).
        int from = first;
        while (from > 1 && diff.have[from - 1 + count] == diff.want[from - 1]) --from;
        if (from < first) shifts[found++] = Shift{count, left, from, ends[e], shift.gain};
      }
    }
  }
  return found;
}

// Where a shift's first operation is: its DCH, or a right shift's fix-up.
int first_operation_column(const Shift& shift) {
  return shift.left || shift.last == kCols ? shift.first : shift.last - shift.count + 1;
}

// What a way of painting the row sends at least, so that one that cannot
// beat the best so far is not tried. Every cell that differs costs a byte,
// or three for an EL over the wanted row's blank tail (from blank_from on),
// which a shift whose span reaches it may leave otherwise.
std::size_t least_paint(const RowDiff& diff, int unlike, int blank_from, bool tail_as_now) {
  if (tail_as_now) {
    const int tail_unlike = diff.unlike_in(blank_from, kCols);
    return static_cast<std::size_t>(std::max(0, unlike - tail_unlike) + std::min(3, tail_unlike));
  }
  return static_cast<std::size_t>(std::max(0, unlike - std::max(0, kCols + 1 - blank_from - 3)));
}

// A shift sends its first move (first_move bytes, from where the cursor is
// now), its DCH and ICH with the move between them (a rewrite costs a byte
// a cell), and paints what still differs: at least the cells its gain
// leaves, less the blanks it brings in, which may come in another colour.
std::size_t least_cost(const RowDiff& diff, const Shift& shift, std::size_t first_move, int row, int blank_from) {
  const bool fix_up = shift.last < kCols;
  std::size_t least = first_move + csi_count(shift.count, 'P').size() * (fix_up ? 2 : 1);
  if (fix_up) {
    const int start = first_operation_column(shift);
    const int to = shift.left ? shift.last - shift.count + 1 : shift.first;
    least += std::min(cursor_move(start, row, false, to, row).size(), static_cast<std::size_t>(std::abs(to - start)));
  }
  const int unlike = diff.unlike_in(diff.first, kCols) - shift.gain - shift.count;
  return least + least_paint(diff, unlike, blank_from, shift.last < blank_from);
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

// Bytes as they are written, and the model that follows them. What the
// renderer sends most is applied to the model as what it stands for
// instead of being parsed back.
struct FrameRenderer::Output {
  AnsiScreen& screen;
  std::string& bytes;
  void emit(std::string_view s) {
    bytes += s;
    screen.feed(s);
  }
  void attr(const ShortBytes& sgr, std::uint8_t attr) {
    if (sgr.empty()) return;
    bytes += sgr;
    screen.set_attr(attr);
  }
  void shift(int count, bool insert) {
    bytes += csi_count(count, insert ? '@' : 'P');
    insert ? screen.insert_chars(count) : screen.delete_chars(count);
  }
  void erase_to_end_of_row() {
    bytes += "\x1b[K";
    screen.erase_to_end_of_row();
  }
};

FrameRenderer::FrameRenderer(RenderOptions options) : options_(options), model_(options.charset) {
  AnsiScreen terminal(options.charset);
  for (int ch = 0; ch < 256; ++ch) {
    const auto byte = static_cast<std::uint8_t>(ch);
    stand_in_[ch] = displayable_cell(Cell{byte, kDefaultAttr}, options.charset).ch;
    // What the terminal shows for each glyph sent, learned from the model
    // itself; CAN ends whatever a control byte may have started.
    terminal.move_cursor(1, 1);
    terminal.feed(glyph(byte, options.charset));
    echo_[ch] = terminal.grid().at(1, 1).ch;
    terminal.feed("\x18");
  }
}

void FrameRenderer::put_glyph(Output& out, std::uint8_t ch) {
  out.bytes += glyph(ch, options_.charset);
  out.screen.put(echo_[ch]);
}

void FrameRenderer::note_sent(std::string_view raw_bytes) {
  model_.feed(raw_bytes);
  // Nothing the renderer sends continues a character.
  model_.end_unfinished_character();
  settled_.fill(false);
}

void FrameRenderer::fit(int cols, int rows, bool line_editing) {
  if (cols != options_.cols || rows != options_.rows) settled_.fill(false);
  options_.cols = cols;
  options_.rows = rows;
  options_.line_editing = line_editing;
}

void FrameRenderer::render(const CellGrid& want, const Cursor& cursor, std::string& bytes, std::uint32_t rows_touched) {
  const Cursor target{std::clamp(cursor.col, 1, options_.cols), std::clamp(cursor.row, 1, options_.rows),
                      cursor.visible};

  Output out{model_, bytes};
  // CAN ends a sequence that raw bytes left open, which would swallow ours.
  if (model_.in_escape()) out.emit("\x18");
  if (!known_) {
    model_.reset();
    out.emit("\x1b[0m\x1b[H\x1b[2J");
    out.emit(target.visible ? "\x1b[?25h" : "\x1b[?25l");
    known_ = true;
    settled_.fill(false);
  } else if (!target.visible && model_.cursor().visible) {
    out.emit("\x1b[?25l");  // hidden before painting, so it does not flicker along
  }
  for (int row = 1; row <= kRows; ++row) {
    // A settled row whose cells are as they were shows what it should.
    const bool touched = (rows_touched >> (row - 1) & 1) != 0;
    if (settled_[row] && (!touched || same_cells(want, last_want_, row))) continue;
    show_row(want, row);
    if (!rows_look_alike(model_.grid(), shown_, row)) paint_row(out, row, target);
    settled_[row] = true;
  }
  const Cursor& now = model_.cursor();
  if (now.col != target.col || now.row != target.row) move_to(out, target.col, target.row);
  if (target.visible && !model_.cursor().visible) out.emit("\x1b[?25h");
}

void FrameRenderer::show_row(const CellGrid& want, int row) {
  // Past the window's edges the terminal is left as the model has it.
  const int in_window = row <= options_.rows ? options_.cols : 0;
  const auto from = want.row(row);
  const auto model = model_.grid().row(row);
  const auto to = shown_.row(row);
  std::memcpy(to.data(), from.data(), in_window * sizeof(Cell));
  std::memcpy(to.data() + in_window, model.data() + in_window, (kCols - in_window) * sizeof(Cell));
  // Few rows hold a byte that needs a stand-in (in CP437 the controls and
  // DEL, in UTF-8 only NUL): they are looked for first.
  const Lanes cells = lanes(from);
  int stand_ins = 0;
  if (options_.charset == Charset::Cp437) {
    for (const std::uint16_t cell : cells) stand_ins += ((cell & 0xFF) < 0x20) | ((cell & 0xFF) == 0x7F);
  } else {
    for (const std::uint16_t cell : cells) stand_ins += (cell & 0xFF) == 0;
  }
  if (stand_ins > 0) {
    for (int i = 0; i < in_window; ++i) to[i].ch = stand_in_[to[i].ch];
  }
  std::memcpy(last_want_.row(row).data(), from.data(), kCols * sizeof(Cell));
  // From blank_from on, the row is blanks of one background: EL can clear
  // it in three bytes.
  const Cell tail = to[kCols - 1];
  int blank_from = kCols + 1;
  if (is_blank(tail.ch)) {
    while (blank_from > 1 && look_alike(to[blank_from - 2], tail)) --blank_from;
  }
  blank_from_[row] = blank_from;
}

void FrameRenderer::paint_row(Output& out, int row, const Cursor& target) {
  if (!options_.line_editing) {
    paint_cells(out, row);
    return;
  }
  const RowDiff diff(model_.grid().row(row), shown_.row(row), model_.attr());
  Shifts shifts;
  const int shift_count = diff.shifts_can_gain() ? find_shifts(diff, target, row, shifts) : 0;
  if (shift_count == 0) {
    paint_cells(out, row);
    return;
  }

  // Each way is tried on the model itself and taken back. A trial costs
  // its bytes and, on the cursor's row, the move to where the cursor must
  // be left: the row is often the frame's last.
  auto cost = [&](const std::string& bytes) {
    return bytes.size() + (target.row == row ? plan_move(target.col, row).bytes.size() : 0);
  };
  // Deleting pulls blanks in at the row's end and inserting pushes cells
  // off it: the second operation puts back what lies beyond the span.
  const auto shift_cells = [&](Output& trial, const Shift& shift) {
    const int fix_col = shift.last - shift.count + 1;
    if (shift.left) {
      move_to(trial, shift.first, row);
      trial.shift(shift.count, false);
      if (shift.last < kCols) {
        move_to(trial, fix_col, row);
        trial.shift(shift.count, true);
      }
    } else {
      if (shift.last < kCols) {
        move_to(trial, fix_col, row);
        trial.shift(shift.count, false);
      }
      move_to(trial, shift.first, row);
      trial.shift(shift.count, true);
    }
  };
  // The likeliest shifts are tried first, so that the rest can be passed
  // over by their least cost; of equal costs the earlier shift wins, as if
  // they had been tried in order.
  std::array<std::size_t, kMaxShifts> least;
  std::array<int, kMaxShifts> order;
  for (int i = 0; i < shift_count; ++i) {
    const std::size_t first_move = plan_move(first_operation_column(shifts[i]), row).bytes.size();
    least[i] = least_cost(diff, shifts[i], first_move, row, blank_from_[row]);
    order[i] = i;
  }
  // Sorted in place, no buffer: the index breaks ties, as a stable sort would.
  std::sort(order.begin(), order.begin() + shift_count,
            [&](int a, int b) { return least[a] != least[b] ? least[a] < least[b] : a < b; });
  model_.save_row(row, before_trial_);
  std::size_t best_cost = 0;
  int best = -1;
  for (int k = 0; k < shift_count; ++k) {
    const int i = order[k];
    if (best >= 0 && (least[i] > best_cost || (least[i] == best_cost && i > best))) continue;
    trial_bytes_.clear();
    Output trial{model_, trial_bytes_};
    shift_cells(trial, shifts[i]);
    paint_cells(trial, row);
    const std::size_t trial_cost = cost(trial_bytes_);
    if (best < 0 || trial_cost < best_cost || (trial_cost == best_cost && i < best)) {
      best = i;
      best_cost = trial_cost;
      std::swap(trial_bytes_, best_bytes_);
      model_.save_row(row, best_trial_);
    }
    model_.restore_row(before_trial_);
  }
  // Painting the cells as they are: often too many to be worth the trial.
  if (least_paint(diff, diff.unlike_in(1, kCols), blank_from_[row], true) <= best_cost) {
    trial_bytes_.clear();
    Output plain{model_, trial_bytes_};
    paint_cells(plain, row);
    if (cost(trial_bytes_) <= best_cost) {
      out.bytes += trial_bytes_;
      return;
    }
  }
  model_.restore_row(best_trial_);
  out.bytes += best_bytes_;
}

void FrameRenderer::paint_cells(Output& out, int row) {
  const CellGrid& want = shown_;
  const Cell tail = want.at(kCols, row);
  const int blank_from = blank_from_[row];
  // Painting a cell changes no cell right of it: which cells differ can be
  // worked out once, before the first is painted.
  UnlikeCells unlike;
  find_unlike(out.screen.grid().row(row), want.row(row), unlike);

  int last_changed = 0;
  if (options_.contiguous) {
    for (int col = kCols; col >= 1 && last_changed == 0; --col) {
      if (unlike[col]) last_changed = col;
    }
  }
  bool in_run = false;
  for (int col = 1; col <= kCols; ++col) {
    if (!(in_run && col <= last_changed)) {
      col = next_unlike(unlike, col);
      if (col > kCols) break;
    }
    const Cell& target = want.at(col, row);
    in_run = options_.contiguous;
    const bool plain = !out.screen.reverse_video();
    if (col >= blank_from) {
      // The tail's cells all look like its last, so these are the cells
      // that differ from it.
      int differing = 0;
      for (int c = col; c <= kCols; ++c) differing += unlike[c];
      const ShortBytes sgr = sgr_change(out.screen.attr(), attr_to_write(tail, out.screen.attr(), plain), plain);
      if (sgr.size() + 3 < static_cast<std::size_t>(differing)) {
        move_to(out, col, row);
        out.emit(sgr);  // parsed: worked out before the move
        out.erase_to_end_of_row();
        return;
      }
    }
    move_to(out, col, row);
    const std::uint8_t attr = attr_to_write(target, out.screen.attr(), !out.screen.reverse_video());
    out.attr(sgr_change(out.screen.attr(), attr, !out.screen.reverse_video()), attr);
    put_glyph(out, target.ch);
  }
}

void FrameRenderer::move_to(Output& out, int col, int row) {
  const Move move = plan_move(col, row);
  out.bytes += move.bytes;
  AnsiScreen& screen = out.screen;
  if (!move.rewrite) {
    screen.move_cursor(col, row);
    return;
  }
  // The cells rewritten, as the terminal takes them.
  for (int c = screen.cursor().col; c < col; ++c) {
    const Cell cell = screen.grid().at(c, row);
    screen.set_attr(attr_to_write(cell, screen.attr(), !screen.reverse_video()));
    screen.put(echo_[cell.ch]);
  }
}

FrameRenderer::Move FrameRenderer::plan_move(int col, int row) const {
  const AnsiScreen& screen = model_;
  const CellGrid& want = shown_;
  const Cursor& from = screen.cursor();
  // Where the terminal holds its cursor then is not sure: past a narrow
  // window's edge it stops at the edge.
  const bool unsure = screen.wrap_pending() || from.col > options_.cols || from.row > options_.rows;
  if (from.col == col && from.row == row && !unsure) return {};
  const ShortBytes move = cursor_move(from.col, from.row, unsure, col, row);

  // Rewriting cells that are already right can be shorter than a move.
  if (!unsure && from.row == row && col > from.col) {
    ShortBytes rewrite;
    std::uint8_t attr = screen.attr();
    bool plain = !screen.reverse_video();
    int c = from.col;
    for (; c < col && rewrite.size() < move.size(); ++c) {
      // What the terminal shows there already, written again.
      const Cell& cell = screen.grid().at(c, row);
      if (!look_alike(cell, want.at(c, row))) break;
      const std::uint8_t cell_attr = attr_to_write(cell, attr, plain);
      rewrite.append(sgr_change(attr, cell_attr, plain));
      rewrite.append(glyph(cell.ch, options_.charset));
      attr = cell_attr;
      plain = true;
    }
    if (c == col && rewrite.size() < move.size()) return {rewrite, true};
  }
  return {move, false};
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
