"""What a real terminal shows after a program has run in it: a private tmux
server with one 80x25 pane, captured with its colours once the program
has ended."""

import os
import shlex
import subprocess
import tempfile
import time
from pathlib import Path

WAIT_SECONDS = 20


class TmuxPane:
    def __init__(self):
        self._socket = f"glidran-bench-{os.getpid()}"
        self._dir = Path(tempfile.mkdtemp(prefix="glidran-tmux-"))
        self._tmux("new-session", "-d", "-x", "80", "-y", "25", "sleep 100000")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        subprocess.run(["tmux", "-L", self._socket, "kill-server"], capture_output=True)
        for f in self._dir.iterdir():
            f.unlink()
        self._dir.rmdir()

    def _tmux(self, *args):
        return subprocess.run(["tmux", "-L", self._socket, "-f", "/dev/null", *args],
                              check=True, capture_output=True, text=True).stdout

    def screen_after(self, argv):
        """Runs argv in the pane (a program that paints the whole screen, as
        pbhost does); the pane's screen with its colours once argv has ended,
        as tmux's capture-pane -e gives it."""
        done = self._dir / "done"
        if done.exists():
            done.unlink()
        script = f"{shlex.join(argv)}; touch {shlex.quote(str(done))}; sleep 100000"
        self._tmux("respawn-pane", "-k", "-t", "0", script)
        deadline = time.monotonic() + WAIT_SECONDS
        while not done.exists():
            if time.monotonic() > deadline:
                raise RuntimeError(f"{argv[0]} did not end in the tmux pane")
            time.sleep(0.02)
        return self._tmux("capture-pane", "-p", "-e", "-t", "0")


# IBM's colour order swaps red and blue (and cyan and brown): a swap both ways.
_PC_TO_ANSI = (0, 4, 2, 6, 1, 5, 3, 7)


# A cell as the caller sees it: its character, foreground (None: the
# default grey), background (None: the default black), bold and blink. A
# blank shows nothing of its foreground, so blanks keep only their background.
def _visible(ch, fg, bg, bold, blink):
    fg = None if fg == 7 else fg
    bg = None if bg == 0 else bg
    if ch == " ":
        return (" ", None, bg, False, blink)
    return (ch, fg, bg, bold, blink)


def _sgr(params, state):
    for p in (int(x) if x else 0 for x in params.split(";")):
        if p == 0:
            state.update(fg=None, bg=None, bold=False, blink=False)
        elif p == 1:
            state["bold"] = True
        elif p == 22:
            state["bold"] = False
        elif p == 5:
            state["blink"] = True
        elif p == 25:
            state["blink"] = False
        elif 30 <= p <= 37:
            state["fg"] = p - 30
        elif p == 39:
            state["fg"] = None
        elif 40 <= p <= 47:
            state["bg"] = p - 40
        elif p == 49:
            state["bg"] = None


def cells_of_capture(capture):
    """25 rows of 80 visible cells from tmux's capture-pane -e."""
    state = dict(fg=None, bg=None, bold=False, blink=False)
    rows = []
    for line in capture.split("\n")[:25]:
        row, i = [], 0
        while i < len(line):
            if line[i] == "\x1b":
                end = line.index("m", i)
                _sgr(line[i + 2:end], state)
                i = end + 1
                continue
            row.append(_visible(line[i], **state))
            i += 1
        rows.append(row)
    rows += [[] for _ in range(25 - len(rows))]
    return [row + [_visible(" ", None, None, False, False)] * (80 - len(row)) for row in rows]


def cells_of_dump(screen_dump):
    """25 rows of 80 visible cells from a pbhost --screen file."""
    lines = screen_dump.split("\n")
    rows = []
    for text, hexes in zip(lines[:25], lines[26:51]):
        row = []
        for col, ch in enumerate(text):
            attr = int(hexes[2 * col:2 * col + 2], 16)
            row.append(_visible(ch, _PC_TO_ANSI[attr & 0x07], _PC_TO_ANSI[(attr >> 4) & 0x07],
                                bool(attr & 0x08), bool(attr & 0x80)))
        rows.append(row)
    return rows
