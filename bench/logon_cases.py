"""Log-ons that scale: 20 connectors at once, each logging on and hanging
up over and over, against inetutils telnetd starting cat behind an inetd
(systemd-socket-activate --inetd) in the same run on loopback; the time
from connect to the first marquee byte (to cat's echo of the name for
telnetd); and the file operations each notified node costs a log-on and
its log-off, counted with strace, against the callers on."""

import multiprocessing
import os
import socket
import statistics
import subprocess
import time

import caller_kinds_cases
import libraries
import listener_cases
from table import Row, figure

CONNECTORS = 20
SPAN_SECONDS = 4.0
ROUNDS = 3  # ours and telnetd take turns; the medians of the rounds count
WARMUP_SECONDS = 1.0
LATENCY_GOAL = 1.5  # times telnetd's median
CALLERS_ON = (10, 50, 100, 250)
OPS_GOAL = 2.0
TELNETD = "/usr/sbin/telnetd"
SYNCTERM = next(kind for kind in caller_kinds_cases.KINDS if kind.name == "SyncTERM-like")
NAME_PROMPT = b"your name?"
# What strace counts as a file operation in the event folder.
FILE_CALLS = ("openat", "open", "link", "linkat", "unlink", "unlinkat", "rename", "renameat", "renameat2",
              "fchmod", "write", "close", "getdents64", "newfstatat", "fstat", "statx", "mkdir")


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _connect(port):
    sock = socket.create_connection(("127.0.0.1", port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)  # as telnet clients do
    return sock


def _ours_once(port):
    # A SyncTERM as the terminal probe meets it: it says its type and
    # answers the cursor position and device attributes queries.
    client = caller_kinds_cases.Client(port, SYNCTERM)
    try:
        client.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        client.read_until(NAME_PROMPT)
        client.sock.sendall(b"Caller\r")
        client.read_until(listener_cases.BAND_ROW)
    finally:
        client.close()


def _answer_options(sock, chunk):
    """A client's answers to telnetd's options: the terminal type as ours
    are told it, no to every other option."""
    iac, sb, will, wont, do, dont, ttype, send = 255, 250, 251, 252, 253, 254, 24, 1
    answer = b""
    at = 0
    while True:
        at = chunk.find(bytes((iac,)), at)
        if at < 0 or at + 2 >= len(chunk):
            break
        verb, option = chunk[at + 1], chunk[at + 2]
        if verb == do:
            answer += bytes((iac, will if option == ttype else wont, option))
        elif verb == will:
            answer += bytes((iac, do if option in (1, 3) else dont, option))
        elif verb == sb and option == ttype and chunk[at + 3:at + 4] == bytes((send,)):
            answer += bytes((iac, sb, ttype, 0)) + listener_cases.TERMINAL_TYPE + bytes((iac, 240))
        at += 3
    if answer:
        sock.sendall(answer)


def _telnetd_once(port):
    sock = _connect(port)
    try:
        sock.settimeout(20)
        seen = b""
        sent = False
        while b"Caller" not in seen:
            chunk = sock.recv(65536)
            if not chunk:
                raise RuntimeError("telnetd closed the line")
            _answer_options(sock, chunk)
            seen += chunk
            # cat runs once the options are settled, telnetd offering to echo last.
            if not sent and bytes((255, 251, 1)) in seen:
                sock.sendall(b"Caller\r\n")
                sent = True
    finally:
        sock.close()


def _connector(args):
    kind, port, start_at, stop_at = args
    once = _ours_once if kind == "ours" else _telnetd_once
    times = []
    while time.monotonic() < stop_at:
        began = time.monotonic()
        try:
            once(port)
        except (OSError, RuntimeError):
            continue
        if began >= start_at:
            times.append(time.monotonic() - began)
    return times


def _parallel(kind, port, connectors=CONNECTORS):
    """Log-ons a second over the span and every log-on's median time."""
    start_at = time.monotonic() + WARMUP_SECONDS
    stop_at = start_at + SPAN_SECONDS
    with multiprocessing.Pool(connectors) as pool:
        per = pool.map(_connector, [(kind, port, start_at, stop_at)] * connectors)
    times = [t for ts in per for t in ts]
    return len(times) / SPAN_SECONDS, statistics.median(times) if times else float("nan")


class Telnetd:
    """inetutils telnetd starting cat, one process per call from an inetd."""

    def __init__(self):
        self.port = _free_port()
        self.proc = subprocess.Popen(
            ["systemd-socket-activate", "--inetd", "-a", "-l", f"127.0.0.1:{self.port}", TELNETD, "-h", "-E",
             "/bin/cat"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port)).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("telnetd did not start")

    def stop(self):
        os.killpg(self.proc.pid, 9)
        self.proc.wait()


def _log_on(port, name):
    """A caller at the menu with the marquee running."""
    client = caller_kinds_cases.Client(port, SYNCTERM)
    client.read_until(NAME_PROMPT)
    client.sock.sendall(name + b"\r")
    client.read_until(listener_cases.BAND_ROW)
    return client


def _ops_per_notified(tools, library, folder, callers_on):
    """File operations in the event folder for one more caller's log-on and
    log-off, per node told of each: callers_on - 1 others are at the menu."""
    work = folder / f"ops{callers_on}"
    work.mkdir()
    server = listener_cases.NodeServer(tools, library, work, callers_on)
    callers = []
    try:
        callers = [_log_on(server.port, f"Caller {n + 1}".encode()) for n in range(callers_on - 1)]
        time.sleep(1.0)
        trace = work / "strace"
        tracer = subprocess.Popen(["strace", "-f", "-qq", "-y", "-o", str(trace), "-e", "trace=" + ",".join(FILE_CALLS),
                                   "-p", str(server.proc.pid)], stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)  # attached
        last = _log_on(server.port, b"Counted")
        last.sock.sendall(b"q")
        try:
            while last.sock.recv(65536):
                pass
        except OSError:
            pass
        last.close()
        time.sleep(1.0)  # the node has ended and the listener has written its status
        tracer.terminate()
        tracer.wait()
    finally:
        for caller in callers:
            caller.close()
        server.stop()
    # The event files, and the notices being written in the status folder,
    # not the node status files there.
    notices, statuses = str(work / "notices"), str(work / "notices" / "nodes")
    lines = trace.read_text(errors="replace").splitlines()
    ops = sum(1 for line in lines if notices in line and (statuses not in line or "/.pbhost-" in line))
    return ops / (2 * (callers_on - 1))


def logon_rows(tools, folder):
    library = libraries.indexed(tools, libraries.marquee_message(folder))
    (folder / "logons").mkdir()
    ours, theirs = [], []
    server = listener_cases.NodeServer(tools, library, folder / "logons", CONNECTORS * 3)
    try:
        one_rate, _ = _parallel("ours", server.port, 1)
    finally:
        server.stop()
    for _ in range(ROUNDS):
        server = listener_cases.NodeServer(tools, library, folder / "logons", CONNECTORS * 3)
        try:
            ours.append(_parallel("ours", server.port))
        finally:
            server.stop()
        telnetd = Telnetd()
        try:
            theirs.append(_parallel("telnetd", telnetd.port))
        finally:
            telnetd.stop()
    ours_rate = statistics.median(r for r, _ in ours)
    ours_median = statistics.median(m for _, m in ours)
    their_rate = statistics.median(r for r, _ in theirs)
    their_median = statistics.median(m for _, m in theirs)
    rows = [
        Row(f"log-ons per second, {CONNECTORS} parallel connectors, vs telnetd starting cat",
            figure(ours_rate, "/s", 0), figure(their_rate, "/s", 0), ours_rate / their_rate,
            "ours >= theirs", ours_rate >= their_rate),
        Row(f"  connect to first marquee byte (cat's echo), median at {CONNECTORS} parallel",
            figure(ours_median * 1e3, "ms"), figure(their_median * 1e3, "ms"), ours_median / their_median,
            f"ratio <= {LATENCY_GOAL:g}", ours_median / their_median <= LATENCY_GOAL),
        Row("  log-ons per second with one connector (ours)", figure(one_rate, "/s", 0)),
    ]
    for callers_on in CALLERS_ON:
        ops = _ops_per_notified(tools, library, folder, callers_on)
        rows.append(Row(f"file operations per notified node, a log-on and its log-off, {callers_on} callers on",
                        figure(ops, "ops"), goal=f"<= {OPS_GOAL:g}", met=ops <= OPS_GOAL))
    return rows
