"""Whole-process timings: wall time from spawn to exit, with standard
output a file or a pseudo-terminal, and CPU time of a process over a span."""

import fcntl
import os
import pty
import select
import statistics
import struct
import subprocess
import termios
import time


def run_plain(argv, cwd=None, stdin_path=os.devnull):
    """Seconds for one run with stdin from stdin_path and stdout on /dev/null."""
    with open(stdin_path, "rb") as null_in, open(os.devnull, "wb") as null_out:
        start = time.perf_counter()
        rc = subprocess.run(argv, stdin=null_in, stdout=null_out, stderr=null_out, cwd=cwd).returncode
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


def alternate(ours, theirs, runs, warmup=2):
    """Runs the two callables in turn (so that a slow spell of the machine
    hits both alike) and returns the medians of their seconds."""
    for _ in range(warmup):
        ours()
        theirs()
    ours_times, theirs_times = [], []
    for _ in range(runs):
        ours_times.append(ours())
        theirs_times.append(theirs())
    return statistics.median(ours_times), statistics.median(theirs_times)


def cpu_seconds(pid):
    """User plus system time the process has used so far (clock ticks:
    0.1 % of a core over 10 seconds)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime
    return ticks / os.sysconf("SC_CLK_TCK")
