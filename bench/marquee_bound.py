"""The least a terminal can be sent for one pass of the marquee: a
shortest-path search over the pass, step by step, through every order of
the edits a step needs, with the cheapest cursor moves between them.

A step shifts the band one column left and brings one character in at its
right end. The edits the terminal offers for that are delete-character
(ESC [ P) at or left of the band's first non-blank cell, insert-character
(ESC [ @) to put text right of the band back, and the character itself;
the cursor moves by CR, BS, or ESC [ n G / C / D, whichever is shortest.
Colours are set once before the pass and cost nothing here. The search
gives a lower bound for any program that draws the pass with these edits:
it knows the whole pass in advance."""

import itertools

try:
    import pyte  # Debian's python3-pyte: checks the cheapest drawing
except ImportError:
    pyte = None

BAND_LEFT, BAND_RIGHT = 20, 60
COLUMNS = 80


def move_cost(at, to):
    if at == to:
        return 0
    if to == 1:
        return 1  # CR
    if to == at - 1:
        return 1  # BS
    absolute = 3 + len(str(to))  # ESC [ n G
    relative = 3 + (len(str(abs(to - at))) if abs(to - at) > 1 else 0)  # ESC [ n C or D
    return min(absolute, relative)


def _bands(stream, steps):
    width = BAND_RIGHT - BAND_LEFT + 1
    shown = " " * width
    for step in range(steps):
        entering = stream[step] if step < len(stream) else " "
        yield shown, entering
        shown = shown[1:] + entering


def _step_plans(shown, entering, text_column):
    """Each way to do one step: a list of (edit, column, bytes)."""
    lead = len(shown) - len(shown.lstrip(" "))
    if lead == len(shown) and entering == " ":
        yield []  # nothing on the row changes
        return
    # A delete left of the band's first cell moves that cell out of the
    # band; one inside the band's leading blanks leaves blanks where blanks
    # belong.
    deletes = range(1, min(BAND_LEFT + lead - 1, BAND_RIGHT) + 1) if lead else [BAND_LEFT]
    needs_write = entering != " "
    for d in deletes:
        ops = [("D", d)]
        if needs_write:
            ops.append(("W", None))
        if text_column:
            ops.append(("I", None))
        for order in itertools.permutations(ops):
            yield from _placed(order, text_column)


def _placed(order, text_column):
    """Columns for the write and the insert in this order, where they keep
    the row right; each plan as (edit, column, bytes) triples."""
    shifted = False
    choices = []
    for edit, column in order:
        if edit == "D":
            choices.append([("D", column, 3)])
            shifted = True
        elif edit == "W":
            choices.append([("W", BAND_RIGHT if shifted else BAND_RIGHT + 1, 1)])
        else:
            first, last = (BAND_RIGHT, text_column - 1) if shifted else (BAND_RIGHT + 1, text_column)
            choices.append([("I", c, 3) for c in range(first, last + 1)])
    for plan in itertools.product(*choices):
        if _keeps_the_write(plan):
            yield plan


def _keeps_the_write(plan):
    # An insert at or left of a character written before it pushes it away.
    written = None
    for edit, column, _ in plan:
        if edit == "W":
            written = column
        elif edit == "I" and written is not None and column <= written:
            return False
        elif edit == "D" and written is not None:
            written -= 1
    return True


def _edit_bytes(edit, column, cursor, entering):
    moves = ""
    if column != cursor:
        if column == 1:
            moves = "\r"
        elif column == cursor - 1:
            moves = "\b"
        else:
            absolute = f"\x1b[{column}G"
            n = abs(column - cursor)
            relative = "\x1b[" + (str(n) if n > 1 else "") + ("C" if column > cursor else "D")
            moves = min(absolute, relative, key=len)
    return moves + {"D": "\x1b[P", "I": "\x1b[@", "W": entering}[edit]


def cheapest_pass(message, steps, text_column=None):
    """The cheapest drawing of the pass, as the bytes of each step: message,
    its line end made a space, the pass's own space, then blanks until
    steps. The cursor starts right of the band, where the scroller's first
    step leaves it."""
    stream = message + "  "
    best = {BAND_RIGHT + 1: (0, [])}  # cursor column -> (bytes so far, the steps' bytes)
    for shown, entering in _bands(stream, steps):
        after = {}
        for at, (so_far, drawn) in best.items():
            for plan in _step_plans(shown, entering, text_column):
                cursor, spent = at, so_far
                for edit, column, size in plan:
                    spent += move_cost(cursor, column) + size
                    cursor = column + 1 if edit == "W" else column
                if spent < after.get(cursor, (float("inf"),))[0]:
                    after[cursor] = (spent, drawn + [plan, at])
        best = after
    total, trail = min(best.values(), key=lambda entry: entry[0])
    out = []
    for (shown, entering), plan, at in zip(_bands(stream, steps), trail[0::2], trail[1::2]):
        cursor, text = at, ""
        for edit, column, _ in plan:
            text += _edit_bytes(edit, column, cursor, entering)
            cursor = column + 1 if edit == "W" else column
        out.append(text)
    assert sum(len(step) for step in out) == total
    return out


def expected_rows(message, steps, text=None, text_column=None):
    """The row after each step: the band's text and what stands right of it."""
    row = [" "] * COLUMNS
    if text:
        row[text_column - 1:text_column - 1 + len(text)] = text
    stream = message + "  "
    for step, (shown, entering) in enumerate(_bands(stream, steps)):
        band = shown[1:] + entering
        row[BAND_LEFT - 1:BAND_RIGHT] = band
        yield "".join(row)


def drawing_is_right(message, steps, text=None, text_column=None):
    """Feeds the cheapest drawing to a terminal emulator: True when every
    step leaves the row as the pass must; None without the emulator."""
    if pyte is None:
        return None
    screen = pyte.Screen(COLUMNS, 1)
    stream = pyte.Stream(screen)
    if text:
        stream.feed(f"\x1b[{text_column}G{text}")
    stream.feed(f"\x1b[{BAND_RIGHT + 1}G")
    drawing = cheapest_pass(message, steps, text_column)
    for step, want in zip(drawing, expected_rows(message, steps, text, text_column)):
        stream.feed(step)
        if "".join(screen.buffer[0][x].data for x in range(COLUMNS)) != want:
            return False
    return True
