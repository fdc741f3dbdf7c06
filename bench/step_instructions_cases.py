"""Instructions per marquee step, counted by callgrind: pbhost on its
virtual clock stopped after 1 pass and after 10, the difference over the
9 passes between. Start-up, loading and the exit are in both runs alike,
so what is left is the steps' own work."""

import re
import subprocess

import libraries
import marquee_cases
from table import Row

SHORT_PASSES = 1
LONG_PASSES = 10
GOAL = 20000  # instructions a step
_TOTAL = re.compile(r"^(?:summary|totals):\s+(\d+)", re.M)


def instructions(argv, out_path):
    """Instructions the whole run executed (callgrind's Ir)."""
    run = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_path}", *argv],
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"pbhost under callgrind ended with {run.returncode}: {run.stderr[-500:]}")
    match = _TOTAL.search(out_path.read_text())
    if match is None:
        raise RuntimeError(f"no total in {out_path}")
    return int(match.group(1))


def per_step(scroller, folder):
    steps = scroller.pass_steps(folder)
    counts = [instructions(scroller.argv(passes * steps * marquee_cases.STEP_MS), folder / f"callgrind.{passes}")
              for passes in (SHORT_PASSES, LONG_PASSES)]
    return (counts[1] - counts[0]) / ((LONG_PASSES - SHORT_PASSES) * steps)


def step_instruction_rows(tools, folder):
    library = libraries.indexed(tools, libraries.marquee_message(folder))
    rows = []
    for text_right, label in ((False, "over a blank row"), (True, "text right of the band")):
        cost = per_step(marquee_cases.Scroller(tools, library, text_right), folder)
        rows.append(Row(f"instructions per marquee step (callgrind, {SHORT_PASSES} pass vs {LONG_PASSES}), {label}",
                        f"{cost:,.0f} instr/step", goal=f"<= {GOAL:,} instr/step", met=cost <= GOAL))
    return rows
