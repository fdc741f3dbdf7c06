"""Whole-process timings: wall time from spawn to exit, with standard
output a file or a pseudo-terminal; runs of two programs taking turns,
compared pair by pair; and the CPU time a process has used."""

import fcntl
import os
import pty
import select
import statistics
import struct
import subprocess
import termios
import time
from typing import NamedTuple


def run_to_file(argv, out_path, cwd=None, stdin_path=os.devnull):
    """Seconds for one run with stdin from stdin_path and stdout (and
    stderr) written to the regular file out_path, truncated first."""
    with open(stdin_path, "rb") as keys, open(out_path, "wb") as out:
        start = time.perf_counter()
        rc = subprocess.run(argv, stdin=keys, stdout=out, stderr=out, cwd=cwd).returncode
        elapsed = time.perf_counter() - start
    if rc != 0:
        raise RuntimeError(f"{argv[0]} ended with {rc}")
    return elapsed


def run_in_pty(argv, cwd=None):
    """Seconds for one run whose stdin, stdout and stderr are a pseudo-terminal
    of 80x25; everything it writes is read as it comes, as a terminal would."""
    master, slave = pty.openpty()
    try:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, cwd=cwd, start_new_session=True)
        os.close(slave)
        slave = -1
        while True:
            ready, _, _ = select.select([master], [], [], 1.0)
            if not ready:
                if proc.poll() is not None:
                    break
                continue
            try:
                if not os.read(master, 65536):
                    break
            except OSError:  # EIO: every holder of the terminal has gone
                break
        rc = proc.wait()
        elapsed = time.perf_counter() - start
    finally:
        if slave >= 0:
            os.close(slave)
        os.close(master)
    if rc != 0:
        raise RuntimeError(f"{argv[0]} ended with {rc}")
    return elapsed


class Paired(NamedTuple):
    """Two programs timed in turns: the medians of each, and the ratio
    ours/theirs of every pair of neighbouring runs (so that a slow spell
    of the machine hits both sides of a pair alike)."""
    ours: float
    theirs: float
    ratios: list

    @property
    def ratio(self):
        return statistics.median(self.ratios)

    @property
    def spread(self):
        return min(self.ratios), max(self.ratios)


def alternate(ours, theirs, runs, warmup=2):
    """Runs the two callables (each returns seconds) in turn, runs times."""
    for _ in range(warmup):
        ours()
        theirs()
    ours_times, theirs_times = [], []
    for _ in range(runs):
        ours_times.append(ours())
        theirs_times.append(theirs())
    return Paired(statistics.median(ours_times), statistics.median(theirs_times),
                  [o / t for o, t in zip(ours_times, theirs_times)])


def cpu_seconds(pid):
    """Time the process has been on a CPU so far, from the scheduler's own
    nanosecond count (/proc/PID/schedstat); the clock-tick counts of
    /proc/PID/stat would only resolve 0.1 % of a core over 10 seconds."""
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9
    except (FileNotFoundError, ValueError, IndexError):
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime, stime
