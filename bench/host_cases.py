"""pbhost with the PEX on a real clock: the CPU it uses while it waits for
Enter and while it scrolls, with and without a crowded event folder, and
its start-up against fortune."""

import os
import statistics
import subprocess
import threading
import time

import libraries
import timing
from table import Row, figure, paired_row

SPAN_SECONDS = 10.0
SCROLL_GOAL = 0.01  # of one core
WAIT_GOAL = 0.001
CROWD_NODES = 250
CROWD_FILES = 1000
STARTUP_RUNS = 21
STARTUP_GOAL = 1.5
NOTICE_PROMPT = b"ENTER"
FIRST_STEP_MARKER = b"\x1b[5;60H"
# A key must end the long idle wait at once: its answer comes sooner than
# the 10 ms that even the short wait would have added.
LATENCY_GOAL = 0.010
LATENCY_RUNS = 5


class _Drain(threading.Thread):
    """Reads a process's output as a terminal would, keeping what came."""

    def __init__(self, stream):
        super().__init__(daemon=True)
        self.stream = stream
        self.seen = bytearray()
        self.lock = threading.Lock()

    def run(self):
        while chunk := self.stream.read1(65536):
            with self.lock:
                self.seen += chunk

    def wait_for(self, marker, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if marker in self.seen:
                    return True
            time.sleep(0.05)
        return False


def _cpu_share(argv, cwd, ready_marker=None, settle_seconds=0.5):
    """Share of one core the process uses over SPAN_SECONDS, once it shows
    ready_marker (or has run settle_seconds); its keyboard is a pipe that
    stays open and silent until then."""
    proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    drain = _Drain(proc.stdout)
    drain.start()
    try:
        if ready_marker is not None and not drain.wait_for(ready_marker, 30):
            raise RuntimeError("the event notice did not appear")
        time.sleep(settle_seconds)
        start_cpu, start = timing.cpu_seconds(proc.pid), time.monotonic()
        time.sleep(SPAN_SECONDS)
        used, span = timing.cpu_seconds(proc.pid) - start_cpu, time.monotonic() - start
        if proc.poll() is not None:
            raise RuntimeError(f"pbhost ended early with {proc.returncode}")
        proc.stdin.write(b"\r")  # Enter: the notice's prompt and the marquee both end on it
        proc.stdin.close()
        proc.wait(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    drain.join(timeout=5)
    return used / span


MESSAGE_RECORD = b"Sysop".ljust(39, b"\0") + b"The backup runs at midnight: please log off by then.".ljust(60, b"\0")


def event_folder(folder, name, unrelated_files=0):
    """An event folder with unrelated_files files of other software in it."""
    events = folder / name
    events.mkdir(exist_ok=True)
    for n in range(unrelated_files):
        (events / f"NOTE{n:05d}.TXT").write_bytes(b"not an event\r\n")
    return events


def cpu_rows(tools, folder):
    library = libraries.indexed(tools, libraries.ordinary_lines(folder))
    span = f"{SPAN_SECONDS:g} s"
    crowd = f"{CROWD_NODES} nodes, {CROWD_FILES:,} unrelated files"
    pex = [tools.glidran_pex, "-s", str(library.base)]
    rows = []

    def row(case, share, goal):
        rows.append(Row(case, figure(share * 100, "% of a core", 3), goal=f"< {goal * 100:g} %", met=share < goal))

    share = _cpu_share([tools.pbhost, "--charset", "cp437", *pex, "-r", "1"], folder)
    row(f"CPU of pbhost scrolling, drive G: unmapped, {span}", share, SCROLL_GOAL)
    crowded = event_folder(folder, "crowded", CROWD_FILES)
    share = _cpu_share([tools.pbhost, "--charset", "cp437", "--nodes", str(CROWD_NODES), "--drive", f"G={crowded}",
                        *pex, "-r", "1"], folder)
    row(f"CPU of pbhost scrolling, event folder mapped: {crowd}, {span}", share, SCROLL_GOAL)

    for nodes, unrelated, label in ((1, 0, "1 node"), (CROWD_NODES, CROWD_FILES, crowd)):
        events = event_folder(folder, f"waiting-{nodes}", unrelated)
        (events / "IN_MSG1.1").write_bytes(MESSAGE_RECORD)
        wait = [tools.pbhost, "--charset", "cp437", "--nodes", str(nodes), "--drive", f"G={events}", *pex]
        share = _cpu_share(wait, folder, NOTICE_PROMPT)
        if (events / "IN_MSG1.1").exists():
            raise RuntimeError("the PEX did not take the event file")
        row(f"CPU of pbhost waiting for Enter at a notice, {label}, {span}", share, WAIT_GOAL)
        if nodes == 1:
            latency = statistics.median(_enter_latency(wait, folder, events) for _ in range(LATENCY_RUNS))
            rows.append(Row(f"  Enter typed during that wait, to the caller's next frame (median of {LATENCY_RUNS})",
                            figure(latency * 1e3, "ms"), goal=f"< {LATENCY_GOAL * 1e3:g} ms (the short idle wait)",
                            met=latency < LATENCY_GOAL))
    return rows


def _read_until(stream, marker, seen=b""):
    while marker not in seen:
        chunk = os.read(stream.fileno(), 65536)
        if not chunk:
            raise RuntimeError(f"pbhost ended before it showed {marker!r}")
        seen += chunk
    return seen


def _enter_latency(argv, cwd, events):
    """Seconds from an Enter typed while pbhost waits at a notice's prompt
    (deep in its long idle wait by then) to the caller's next bytes."""
    (events / "IN_MSG1.1").write_bytes(MESSAGE_RECORD)
    proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    try:
        _read_until(proc.stdout, NOTICE_PROMPT)
        time.sleep(0.3)
        typed = time.perf_counter()
        proc.stdin.write(b"\r")
        proc.stdin.flush()
        os.read(proc.stdout.fileno(), 65536)
        latency = time.perf_counter() - typed
        proc.stdin.close()
        proc.wait(timeout=30)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stdout.close()
    return latency


def _seconds_until(argv, cwd, marker=None):
    """Seconds from spawn until marker has come on the process's standard
    output, as a caller would see it, after which a key ends the run; or,
    with no marker, until the process's output ends."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL if marker is None else subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        seen = b""
        while marker is None or marker not in seen:
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                if marker is not None:
                    raise RuntimeError(f"{argv[0]} ended before it showed {marker!r}: {seen[:200]!r}")
                break
            seen += chunk
        elapsed = time.perf_counter() - start
        if marker is not None:
            proc.stdin.write(b"x")
            proc.stdin.close()
        if proc.wait(timeout=30) != 0:
            raise RuntimeError(f"{argv[0]} ended with {proc.returncode}")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stdout.close()
    return elapsed


def startup_rows(tools, folder):
    library = libraries.ordinary_lines(folder)
    for argv in ([tools.glxidx, "-s", str(library.base)], [tools.strfile, str(library.fortune)]):
        subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    ours = [tools.pbhost, "--charset", "cp437", tools.glidran_pex, "-s", str(library.base)]
    theirs = [tools.fortune, str(library.fortune)]
    # The first step's frame puts the message's first character at the
    # band's right end; fortune's message is there when its output ends.
    paired = timing.alternate(lambda: _seconds_until(ours, folder, FIRST_STEP_MARKER),
                              lambda: _seconds_until(theirs, folder), STARTUP_RUNS)
    return [paired_row("start-up: pbhost + PEX until its first drawn step reaches the caller vs fortune's message",
                       paired, 1e3, "ms", STARTUP_GOAL)]
