"""Runs every benchmark and prints one table of medians and ratios.
Started by run.sh, which builds the programs and installs the peers:
    python3 bench.py BIN_DIR BENCH_TOOLS_DIR"""

import os
import platform
import shutil
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

import admission_cases
import caller_kinds_cases
import account_logon_cases
import console_cases
import defence_cases
import event_folder_cases
import flood_cases
import host_cases
import indexer_cases
import listener_cases
import logon_cases
import marquee_cases
import memory_cases
import motion_cases
import ssh_cases
import step_instructions_cases
import table
import web_cases

# (name, function(tools, folder) -> rows): one line each, in table order.
# A benchmark of its own lives in its own bench/*_cases.py and adds its line here.
BENCHMARKS = [
    ("indexer", indexer_cases.indexer_rows),
    ("marquee", marquee_cases.marquee_rows),
    ("motions", motion_cases.motion_rows),
    ("instructions", step_instructions_cases.step_instruction_rows),
    ("CPU", host_cases.cpu_rows),
    ("start-up", host_cases.startup_rows),
    ("event folder", event_folder_cases.event_folder_rows),
    ("node server", listener_cases.listener_rows),
    ("log-ons", logon_cases.logon_rows),
    ("accounts", account_logon_cases.account_logon_rows),
    ("console", console_cases.console_rows),
    ("defence", defence_cases.defence_rows),
    ("floods", flood_cases.flood_rows),
    ("admission", admission_cases.admission_rows),
    ("memory", memory_cases.memory_rows),
    ("caller kinds", caller_kinds_cases.caller_kind_rows),
    ("ssh", ssh_cases.ssh_rows),
    ("web", web_cases.web_rows),
]


@dataclass
class Tools:
    glxidx: str
    glxidx_packaged: str  # the Debian package's, as installed
    pbhost: str
    glidran_pex: str
    text_right_pex: str
    ncurses_marquee: str
    strfile: str
    fortune: str
    web_callers: str
    step_floor: str


def find_program(name, extra_dirs):
    found = shutil.which(name, path=os.pathsep.join([*extra_dirs, os.environ.get("PATH", "")]))
    if found is None:
        sys.exit(f"bench: {name} not found")
    return found


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{os.cpu_count()} x {model}, Linux {platform.release()}, load average {os.getloadavg()[0]:.1f}"


def main():
    bin_dir, tools_dir = (Path(a).resolve() for a in sys.argv[1:3])
    system_dirs = ["/usr/bin", "/usr/sbin", "/usr/games"]
    tools = Tools(
        glxidx=str(bin_dir / "glxidx"),
        glxidx_packaged=str(tools_dir / "package/usr/bin/glxidx"),
        pbhost=str(bin_dir / "pbhost"),
        glidran_pex=str(bin_dir / "glidran.pex"),
        text_right_pex=str(tools_dir / "text_right_of_band.pex"),
        ncurses_marquee=str(tools_dir / "ncurses_marquee"),
        strfile=find_program("strfile", system_dirs),
        fortune=find_program("fortune", system_dirs),
        web_callers=str(tools_dir / "web_callers"),
        step_floor=str(tools_dir / "step_floor"),
    )
    print(f"machine: {machine()}", flush=True)
    rows = []
    with tempfile.TemporaryDirectory(prefix="glidran-bench-") as scratch:
        folder = Path(scratch)
        # BENCH_ONLY="marquee,CPU" runs just those.
        only = [n.strip() for n in os.environ.get("BENCH_ONLY", "").split(",") if n.strip()]
        for name, cases in BENCHMARKS:
            if only and name not in only:
                continue
            print(f"running the {name} benchmarks...", file=sys.stderr, flush=True)
            case_dir = folder / name
            case_dir.mkdir()
            rows += cases(tools, case_dir)
    print(table.render(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main())
