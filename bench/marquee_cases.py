"""Bytes the caller gets per marquee step, against ncurses drawing the same
frames and beside the least any drawing of the pass can send
(marquee_bound.py), and a check in tmux that the caller's screen does not
depend on the terminal's line editing."""

import re
import subprocess
import tempfile
from pathlib import Path

import libraries
import marquee_bound
import tmux_screens
from table import Row, figure

# The default band (columns 20-60) and 80 ms a step; how many steps a pass
# of the 60-character message takes is read from a trace of one.
STEP_MS = 80
TEXT_RIGHT_OF_BAND = "Press any key"
RATIO_GOAL = 0.8
TEXT_COLUMN = 63  # where text_right_of_band.cpp puts the text
# A 2400-baud line carries 240 bytes a second: 19.2 in one step.
BAUD_2400_BUDGET = 240 * STEP_MS / 1000
# Moments (ms) at which a key stops the pass for the screen comparison:
# while the text grows, while it fills the band, while it slides out.
STOP_TIMES = (1000, 3400, 4700, 6100, 7500)


class Scroller:
    """pbhost running the PEX on the marquee library, over a blank row or
    with text right of the band."""

    def __init__(self, tools, library, text_right):
        self.tools = tools
        pex_args = ["-s", str(library.base), "-r", "1"]
        if text_right:
            self.module = [tools.text_right_pex, tools.glidran_pex, TEXT_RIGHT_OF_BAND, *pex_args]
        else:
            self.module = [tools.glidran_pex, *pex_args]

    def argv(self, key_ms, extra=()):
        return [self.tools.pbhost, "--virtual-clock", "--charset", "cp437", "--keys", f"{key_ms}:x", *extra,
                *self.module]

    def pass_steps(self, folder):
        """Steps of the first pass, counted in a trace: its pauses up to the
        second pass's first step, which goes to the band's right end again."""
        trace = folder / "pass.trace"
        subprocess.run(self.argv(3 * 103 * STEP_MS, ["--trace", str(trace)]), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, check=True)
        lines = trace.read_text().splitlines()
        starts = [i for i, line in enumerate(lines) if line == "goto_xy 60 5"]
        if len(starts) < 2:
            raise RuntimeError("the trace holds no second pass")
        first_pass = lines[starts[0]:starts[1]]
        written = "".join(chr(int(line.split()[1])) for line in first_pass if line.startswith("putchar "))
        if libraries.MARQUEE_MESSAGE[:41] not in written:
            raise RuntimeError(f"the pass did not scroll the message: {written[:200]!r}")
        return sum(1 for line in first_pass if line == f"pause_ms {STEP_MS}")

    def bytes_sent(self, key_ms, extra=()):
        out = subprocess.run(self.argv(key_ms, extra), stdin=subprocess.DEVNULL, capture_output=True, check=True)
        return len(out.stdout)

    def pass_bytes_per_step(self, steps, extra=()):
        # The run whose key stops the second pass at its first poll, less
        # the run whose key stops the first one there: one pass's frames.
        return (self.bytes_sent(steps * STEP_MS, extra) - self.bytes_sent(0, extra)) / steps


def ncurses_bytes_per_step(tools, folder, text_right, steps):
    args = [tools.ncurses_marquee, str(folder / "ncurses.out")] + ([TEXT_RIGHT_OF_BAND] if text_right else [])
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    match = re.match(r"(\d+) steps (\d+) bytes", out)
    if not match or int(match.group(1)) != steps:
        raise RuntimeError(f"ncurses_marquee does not draw the scroller's {steps} steps: {out!r}")
    return int(match.group(2)) / steps


def no_line_editing_option(tools):
    """pbhost's option for a caller's terminal without insert and delete
    character, if it has one."""
    help_text = subprocess.run([tools.pbhost, "--help"], capture_output=True, text=True).stdout
    match = re.search(r"(--no-line-edit\S*)", help_text)
    return match.group(1) if match else None


def _screens_agree(scroller, no_edit, folder):
    """For each stop time, the tmux pane after pbhost's run against
    pbhost's own model of the caller's screen and, when pbhost can leave
    line editing out, against the pane after such a run. The first
    difference found, or None."""
    with tmux_screens.TmuxPane() as pane:
        for stop in STOP_TIMES:
            dump_path = folder / "screen.txt"
            edited = tmux_screens.cells_of_capture(pane.screen_after(scroller.argv(stop, ["--screen", str(dump_path)])))
            dump = dump_path.read_text(encoding="utf-8")
            if not any(word in dump.split("\n")[4] for word in libraries.MARQUEE_MESSAGE.split()):
                return f"at {stop} ms the band shows no part of the message"
            if edited != tmux_screens.cells_of_dump(dump):
                return f"at {stop} ms the pane differs from pbhost's model"
            if no_edit and tmux_screens.cells_of_capture(pane.screen_after(scroller.argv(stop, [no_edit]))) != edited:
                return f"at {stop} ms the pane differs without line editing"
    return None


def marquee_rows(tools, folder):
    library = libraries.indexed(tools, libraries.marquee_message(folder))
    no_edit = no_line_editing_option(tools)
    rows = []
    slowest_step = 0.0
    for text_right, label in ((False, "over a blank row"), (True, "text right of the band")):
        scroller = Scroller(tools, library, text_right)
        steps = scroller.pass_steps(folder)
        ours = scroller.pass_bytes_per_step(steps)
        slowest_step = max(slowest_step, ours)
        theirs = ncurses_bytes_per_step(tools, folder, text_right, steps)
        ratio = ours / theirs
        rows.append(Row(f"bytes per marquee step vs ncurses, {label}, pass of {steps} steps",
                        figure(ours, "B/step"), figure(theirs, "B/step"), ratio, f"ratio <= {RATIO_GOAL}",
                        ratio <= RATIO_GOAL))
        text, column = (TEXT_RIGHT_OF_BAND, TEXT_COLUMN) if text_right else (None, None)
        drawing = marquee_bound.cheapest_pass(libraries.MARQUEE_MESSAGE, steps, column)
        bound = sum(len(step) for step in drawing) / steps
        checked = marquee_bound.drawing_is_right(libraries.MARQUEE_MESSAGE, steps, text, column)
        said = {True: "checked in pyte", None: "NOT checked: no pyte", False: "WRONG in pyte"}[checked]
        rows.append(Row(f"  the same vs the least any drawing of that pass sends ({said})", figure(ours, "B/step"),
                        figure(bound, "B/step"), ours / bound, met=False if checked is False else None))
        if no_edit:
            plain = scroller.pass_bytes_per_step(steps, [no_edit])
            rows.append(Row(f"  the same with {no_edit}", figure(plain, "B/step"), figure(theirs, "B/step"),
                            plain / theirs))
        with tempfile.TemporaryDirectory(dir=folder) as scratch:
            problem = _screens_agree(scroller, no_edit, Path(scratch))
        what = "with and without line editing" if no_edit else "with line editing"
        if problem is None and not no_edit:
            problem = "pbhost has no --no-line-editing option to compare with"
        rows.append(Row(f"  tmux: caller's screen {label}, {what}", "same" if problem is None else problem,
                        goal="same screen", met=problem is None))
    rows.append(Row("2400-baud caller (240 B/s): the costlier pass's bytes in one 80 ms step",
                    figure(slowest_step, "B/step"), goal=f"<= {BAUD_2400_BUDGET:g} B/step",
                    met=slowest_step <= BAUD_2400_BUDGET))
    return rows
