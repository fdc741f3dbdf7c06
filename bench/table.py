"""One line of the result table and the table's layout."""

from dataclasses import dataclass
from typing import Optional, Tuple


@dataclass
class Row:
    case: str
    ours: str
    theirs: str = "-"
    ratio: Optional[float] = None
    goal: str = "-"
    met: Optional[bool] = None  # None: a figure without a goal
    spread: Optional[Tuple[float, float]] = None  # lowest and highest ratio of the pairs of runs


def figure(value, unit, digits=2):
    return f"{value:.{digits}f} {unit}"


def paired_row(case, paired, unit_scale, unit, goal_ratio=None):
    """A row for two programs timed in turns (timing.Paired): medians, the
    median of the pair ratios and their spread, against a ratio goal if any."""
    row = Row(case, figure(paired.ours * unit_scale, unit), figure(paired.theirs * unit_scale, unit),
              paired.ratio, spread=paired.spread)
    if goal_ratio is not None:
        row.goal, row.met = f"ratio <= {goal_ratio:g}", paired.ratio <= goal_ratio
    return row


HEADER = ("case", "ours", "theirs", "ratio", "pair ratios (min-max)", "goal", "met?")


def render(rows):
    lines = [
        (r.case, r.ours, r.theirs, "-" if r.ratio is None else f"{r.ratio:.2f}",
         "-" if r.spread is None else f"{r.spread[0]:.2f}-{r.spread[1]:.2f}", r.goal,
         "-" if r.met is None else ("yes" if r.met else "NO"))
        for r in rows
    ]
    widths = [max(len(cells[i]) for cells in [HEADER, *lines]) for i in range(len(HEADER))]

    def line(cells):
        return "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"

    out = [line(HEADER), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    out += [line(cells) for cells in lines]
    return "\n".join(out)
