"""pbhost with the PEX on a real clock: the CPU it uses while it waits for
Enter and while it scrolls, and its start-up against fortune."""

import subprocess
import threading
import time

import libraries
import timing
from table import Row, figure

SPAN_SECONDS = 10.0
CPU_GOAL = 0.01  # of one core
STARTUP_RUNS = 21
STARTUP_GOAL = 1.5
NOTICE_PROMPT = b"ENTER"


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


def _message_event(folder):
    events = folder / "events"
    events.mkdir(exist_ok=True)
    record = b"Sysop".ljust(39, b"\0") + b"The backup runs at midnight: please log off by then.".ljust(60, b"\0")
    (events / "IN_MSG1.1").write_bytes(record)
    return events


def cpu_rows(tools, folder):
    library = libraries.ordinary_lines(folder)
    subprocess.run([tools.glxidx, "-s", str(library.base)], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True)
    rows = []
    scroll = [tools.pbhost, "--charset", "cp437", tools.glidran_pex, "-s", str(library.base), "-r", "1"]
    share = _cpu_share(scroll, folder)
    rows.append(Row(f"CPU of pbhost scrolling, {SPAN_SECONDS:g} s", figure(share * 100, "% of a core"),
                    goal="< 1 %", met=share < CPU_GOAL))
    events = _message_event(folder)
    wait = [tools.pbhost, "--charset", "cp437", "--drive", f"G={events}", tools.glidran_pex,
            "-s", str(library.base)]
    share = _cpu_share(wait, folder, NOTICE_PROMPT)
    if (events / "IN_MSG1.1").exists():
        raise RuntimeError("the PEX did not take the event file")
    rows.append(Row(f"CPU of pbhost waiting for Enter, {SPAN_SECONDS:g} s", figure(share * 100, "% of a core"),
                    goal="< 1 %", met=share < CPU_GOAL))
    return rows


def startup_rows(tools, folder):
    library = libraries.ordinary_lines(folder)
    for argv in ([tools.glxidx, "-s", str(library.base)], [tools.strfile, str(library.fortune)]):
        subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    typed_ahead = folder / "typed-ahead"
    typed_ahead.write_bytes(b"x")
    ours = [tools.pbhost, "--charset", "cp437", tools.glidran_pex, "-s", str(library.base)]
    theirs = [tools.fortune, str(library.fortune)]

    def run_ours():
        # The caller's key is already waiting when pbhost starts: the PEX
        # reaches its first marquee step and goes out on it.
        return timing.run_plain(ours, cwd=folder, stdin_path=typed_ahead)

    # Once, with a trace: the run must reach the first step and go out on that key.
    trace = folder / "startup.trace"
    with open(typed_ahead, "rb") as keys:
        subprocess.run([ours[0], "--trace", str(trace), *ours[1:]], stdin=keys, stdout=subprocess.DEVNULL,
                       cwd=folder, check=True)
    if "goto_xy 60 5\npoll_key 120\n" not in trace.read_text():
        raise RuntimeError(f"the start-up run did not stop at the first marquee step: {trace.read_text()!r}")
    ours_s, theirs_s = timing.alternate(run_ours, lambda: timing.run_plain(theirs, cwd=folder), STARTUP_RUNS)
    ratio = ours_s / theirs_s
    return [Row("start-up: pbhost + PEX to its first step vs fortune", figure(ours_s * 1e3, "ms"),
                figure(theirs_s * 1e3, "ms"), ratio, f"ratio <= {STARTUP_GOAL}", ratio <= STARTUP_GOAL)]
