"""What a terminal emulator nobody here wrote (pyte) shows after the bytes a
telnet caller received, against pbhost's own model of that caller's screen.

usage: pyte_screen.py RECEIVED cp437|utf8 SCREEN_DUMP

RECEIVED holds the bytes exactly as they came off the socket; telnet
commands are taken out first. Exit 0 when every cell agrees in character,
colours and brightness (pyte does not model blink); else the first
difference on standard output and exit 1."""

import sys
from pathlib import Path

import pyte

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench"))
import tmux_screens  # noqa: E402  (the screen-dump and capture readers the benchmarks use)

IAC, SB, SE = 255, 250, 240
WILL, WONT, DO, DONT = 251, 252, 253, 254
_ANSI = ("black", "red", "green", "brown", "blue", "magenta", "cyan", "white")


def without_telnet(data):
    """The data bytes of a telnet stream: IAC IAC is 0xFF, option
    negotiations and subnegotiations go, as does every other command."""
    out, i = bytearray(), 0
    while i < len(data):
        b = data[i]
        if b != IAC:
            out.append(b)
            i += 1
            continue
        cmd = data[i + 1] if i + 1 < len(data) else None
        if cmd == IAC:
            out.append(IAC)
            i += 2
        elif cmd in (WILL, WONT, DO, DONT):
            i += 3
        elif cmd == SB:
            end = data.find(bytes((IAC, SE)), i + 2)
            i = len(data) if end < 0 else end + 2
        else:
            i += 2
    return bytes(out)


def _sgr(char):
    codes = ["0"]
    if char.bold:
        codes.append("1")
    if char.fg in _ANSI:
        codes.append(str(30 + _ANSI.index(char.fg)))
    if char.bg in _ANSI:
        codes.append(str(40 + _ANSI.index(char.bg)))
    return "\x1b[" + ";".join(codes) + "m"


def capture(screen):
    """pyte's screen in the form of tmux's capture-pane -e: the rows, each
    cell behind the SGR of its attributes."""
    rows = []
    for y in range(screen.lines):
        line = screen.buffer[y]
        rows.append("".join(_sgr(line[x]) + line[x].data for x in range(screen.columns)))
    return "\n".join(rows)


def without_blink(cells):
    return [[cell[:4] for cell in row] for row in cells]


def first_difference(pane, model):
    for row, (seen, meant) in enumerate(zip(pane, model), start=1):
        for col, (a, b) in enumerate(zip(seen, meant), start=1):
            if a != b:
                return f"row {row} column {col}: pyte shows {a}, pbhost's model {b}"
    return None


def main(received_path, charset, dump_path):
    data = without_telnet(Path(received_path).read_bytes())
    screen = pyte.Screen(80, 25)
    pyte.Stream(screen).feed(data.decode("cp437" if charset == "cp437" else "utf-8"))
    pane = without_blink(tmux_screens.cells_of_capture(capture(screen)))
    model = without_blink(tmux_screens.cells_of_dump(Path(dump_path).read_text(encoding="utf-8")))
    problem = first_difference(pane, model)
    if problem:
        print(problem)
        print("pyte:\n" + "\n".join(screen.display))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
