"""A crowded event folder: a thousand nodes and ten thousand unrelated files.
One series of event checks, timed as a whole run that goes out at the first
marquee step less the same run with one node and an empty folder; and the
CPU of pbhost scrolling on a real clock with that folder."""


import host_cases
import libraries
import timing
from table import Row, figure

NODES = 1000
OTHER_FILES = 10000
SERIES_RUNS = 21
SERIES_GOAL_MS = 10.0


def event_folder_rows(tools, folder):
    library = libraries.indexed(tools, libraries.ordinary_lines(folder))
    crowded = host_cases.event_folder(folder, "crowded", OTHER_FILES)
    empty = host_cases.event_folder(folder, "empty")
    typed_ahead = folder / "typed-ahead"
    typed_ahead.write_bytes(b"x")

    def one_run(nodes, events):
        argv = [tools.pbhost, "--charset", "cp437", "--nodes", str(nodes), "--drive", f"G={events}",
                tools.glidran_pex, "-s", str(library.base)]
        return lambda: timing.run_to_file(argv, folder / "screen", cwd=folder, stdin_path=typed_ahead)

    runs = timing.alternate(one_run(NODES, crowded), one_run(1, empty), SERIES_RUNS)
    series_ms = (runs.ours - runs.theirs) * 1e3
    rows = [Row(f"one series of event checks: {NODES:,} nodes, {OTHER_FILES:,} other files",
                figure(series_ms, "ms"), goal=f"< {SERIES_GOAL_MS:g} ms", met=series_ms < SERIES_GOAL_MS)]

    scroll = [tools.pbhost, "--charset", "cp437", "--nodes", str(NODES), "--drive", f"G={crowded}",
              tools.glidran_pex, "-s", str(library.base), "-r", "1"]
    share = host_cases._cpu_share(scroll, folder)
    rows.append(Row(f"CPU of pbhost scrolling with that folder, {host_cases.SPAN_SECONDS:g} s",
                    figure(share * 100, "% of a core", 3), goal="< 1 %", met=share < host_cases.SCROLL_GOAL))
    return rows
