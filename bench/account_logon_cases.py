"""Log-ons with accounts: 20 callers at once, each giving the name and then
its password, against the same 20 on a board without accounts (the name
alone); the time from the name sent to the first marquee byte, median and
p99. The password's hash (Argon2id over 19 MiB, 2 passes) should be all
that the accounts add: the goal is the hash's own time plus 5 ms at most,
met by one caller at a time; 20 at once also wait on each other's hashes.
Also the peak memory a hash adds to the process that makes it."""

import multiprocessing
import os
import statistics
import subprocess
import time

import caller_kinds_cases
import libraries
import listener_cases
from table import Row, figure

CALLERS = 20
ROUNDS = 3
ALONE = 30
PASSWORD = b"correct horse battery"
EXTRA_GOAL_MS = 5.0
SYNCTERM = next(kind for kind in caller_kinds_cases.KINDS if kind.name == "SyncTERM-like")


def _p99(times):
    ordered = sorted(times)
    return ordered[min(len(ordered) - 1, int(round(0.99 * (len(ordered) - 1))))]


def _one(args):
    port, name, with_password = args
    client = caller_kinds_cases.Client(port, SYNCTERM)
    try:
        client.read_until(b"your name?")
        began = time.monotonic()
        client.sock.sendall(name + b"\r")
        if with_password:
            client.read_until(b"Password:")
            client.sock.sendall(PASSWORD + b"\r")
        client.read_until(listener_cases.BAND_ROW)
        return time.monotonic() - began
    finally:
        client.close()


def _round(port, with_password):
    with multiprocessing.Pool(CALLERS) as pool:
        return pool.map(_one, [(port, f"Caller {n + 1}".encode(), with_password) for n in range(CALLERS)])


def _one_at_a_time(port, with_password):
    """The same log-ons, each alone: what the accounts add with no other hash running."""
    return [_one((port, f"Caller {n % CALLERS + 1}".encode(), with_password)) for n in range(ALONE)]


def _timed(argv, stdin_bytes=None):
    """Seconds and peak memory (KiB) of one run."""
    began = time.monotonic()
    proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if stdin_bytes:
        proc.stdin.write(stdin_bytes)
    proc.stdin.close()
    _, status, usage = os.wait4(proc.pid, 0)
    if status != 0:
        raise RuntimeError(f"{argv} failed")
    return time.monotonic() - began, usage.ru_maxrss


def _hash_figures(tools, folder):
    """One hash at the board's cost, as pbhost's offline users add makes it,
    less a lookup's run; and the memory the hash adds to the process."""
    store = str(folder / "hash.db")
    _timed([tools.pbhost, "--users", store, "users", "list"])
    seconds, extra_kib = [], []
    for n in range(10):
        added, added_kib = _timed([tools.pbhost, "--users", store, "users", "add", f"H{n}"], PASSWORD + b"\n")
        shown, shown_kib = _timed([tools.pbhost, "--users", store, "users", "show", f"H{n}"])
        seconds.append(added - shown)
        extra_kib.append(added_kib - shown_kib)
    return statistics.median(seconds), statistics.median(extra_kib)


def account_logon_rows(tools, folder):
    library = libraries.indexed(tools, libraries.marquee_message(folder))
    work = folder / "accounts"
    work.mkdir()
    store = str(work / "users.db")
    for n in range(CALLERS):
        subprocess.run([tools.pbhost, "--users", store, "users", "add", f"Caller {n + 1}"], input=PASSWORD + b"\n",
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with_accounts, without, alone_with, alone_without = [], [], [], []
    for _ in range(ROUNDS):
        server = listener_cases.NodeServer(tools, library, work, CALLERS * 2, extra=("--users", store))
        try:
            with_accounts += _round(server.port, True)
            alone_with += _one_at_a_time(server.port, True)
        finally:
            server.stop()
        server = listener_cases.NodeServer(tools, library, work, CALLERS * 2)
        try:
            without += _round(server.port, False)
            alone_without += _one_at_a_time(server.port, False)
        finally:
            server.stop()
    hash_seconds, hash_kib = _hash_figures(tools, work)
    hash_ms = hash_seconds * 1e3
    ours, theirs = statistics.median(with_accounts) * 1e3, statistics.median(without) * 1e3
    extra = ours - theirs - hash_ms
    alone, alone_theirs = statistics.median(alone_with) * 1e3, statistics.median(alone_without) * 1e3
    return [
        # Twenty hashes of 19 MiB at once share the cores and the memory bus:
        # the line below, one caller at a time, is the hash against the rest.
        Row("name to menu with a password, one caller at a time, vs no accounts", figure(alone, "ms"),
            figure(alone_theirs, "ms"), alone / alone_theirs, f"hash + {EXTRA_GOAL_MS:g} ms",
            alone - alone_theirs - hash_ms <= EXTRA_GOAL_MS),
        Row(f"name to menu with a password, median of {CALLERS} at once, vs no accounts",
            figure(ours, "ms"), figure(theirs, "ms"), ours / theirs,
            f"hash + {EXTRA_GOAL_MS:g} ms", extra <= EXTRA_GOAL_MS),
        Row(f"  the same, p99", figure(_p99(with_accounts) * 1e3, "ms"), figure(_p99(without) * 1e3, "ms"),
            _p99(with_accounts) / _p99(without)),
        Row("  one password hash at the board's cost (Argon2id, 19 MiB, 2 passes)", figure(hash_ms, "ms")),
        Row("  peak memory a hash adds to its process", figure(hash_kib / 1024, "MiB", 1)),
    ]
