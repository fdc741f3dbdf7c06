"""One line of the result table and the table's layout."""

from dataclasses import dataclass
from typing import Optional


@dataclass
class Row:
    case: str
    ours: str
    theirs: str = "-"
    ratio: Optional[float] = None
    goal: str = "-"
    met: Optional[bool] = None  # None: a figure without a goal


def figure(value, unit, digits=2):
    return f"{value:.{digits}f} {unit}"


def render(rows):
    header = ("case", "ours (median)", "theirs (median)", "ratio", "goal", "met?")
    lines = [
        (r.case, r.ours, r.theirs, "-" if r.ratio is None else f"{r.ratio:.2f}", r.goal,
         "-" if r.met is None else ("yes" if r.met else "NO"))
        for r in rows
    ]
    widths = [max(len(cells[i]) for cells in [header, *lines]) for i in range(len(header))]

    def line(cells):
        return "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"

    out = [line(header), "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    out += [line(cells) for cells in lines]
    return "\n".join(out)
