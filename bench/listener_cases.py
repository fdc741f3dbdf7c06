"""The node server over loopback: CPU of the listener and its nodes with a
hundred and with 250 callers at the menu, bytes per marquee step over
telnet against the local terminal, and the time from a caller's Enter
after the name to the first marquee step."""

import os
import re
import resource
import selectors
import socket
import statistics
import subprocess
import time
from concurrent.futures import ThreadPoolExecutor

import libraries
import marquee_cases
import timing
from table import Row, figure

CALLERS = 100
MOST_NODES = 250  # that pbhost --listen runs
CPU_CALLERS = (CALLERS, MOST_NODES)
SPARE_NODES = 10
SPAN_SECONDS = 10.0
CPU_GOAL = 0.0005  # of one core, per caller
# What a step sends over telnet (the bytes-per-step row): the floor's
# processes send as much, each on its own loopback connection.
FLOOR_STEP_BYTES = 11
FLOOR_RATIO_GOAL = 1.3  # CPU per caller against the process-per-caller floor
# A log-on here waits about 1.4 s for answers these callers never give (the
# telnet options, the terminal probe), so the callers log on side by side,
# their connects this far apart: not a divisor of a step's 80 ms, so that
# their marquees do not step in unison.
LOGON_STAGGER_SECONDS = 0.037
STEP_PASSES = 2
LOGON_RUNS = 21
LOGON_GOAL_MS = 50.0
BAND_ROW = b"\x1b[5;"  # the cursor goes to the band's row: a marquee step
# The callers say they are a BBS terminal with insert and delete character,
# as the local terminal of the comparison has them.
TERMINAL_TYPE = b"SYNCTERM"
IAC, SB, SE, WILL, DO, TTYPE, IS, SEND = 255, 250, 240, 251, 253, 24, 0, 1


class NodeServer:
    """pbhost --listen (or another listening option) on a free loopback
    port, the sysop log in a file."""

    def __init__(self, tools, library, folder, nodes, extra=(), charset="cp437", listen="--listen"):
        """charset None: the callers' terminals decide."""
        self.log_path = folder / "sysop.log"
        # The callers' log-on notices go where the PEX does not look: a
        # hundred of them would keep the callers at the notices' Enter prompt.
        for name in ("events", "notices"):
            (folder / name).mkdir(exist_ok=True)
        argv = [tools.pbhost, listen, "127.0.0.1:0", "--nodes", str(nodes), "--max-per-address", str(nodes),
                "--rate-connects", "0", *(["--charset", charset] if charset else []),
                "--host-dir", str(folder / "node%d"), "--run-dir", str(folder / "run"),
                "--drive", f"G={folder / 'events'}",
                "--drive", f"H={folder / 'notices'}", "--event-dir", "h:\\",
                *extra, tools.glidran_pex, "-s", str(library.base), "-r", "1"]
        with open(self.log_path, "wb") as log:
            # The service's umask: the nodes' group writes the shared folders.
            self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log,
                                         start_new_session=True, umask=0o002)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            match = re.search(rb"listening address=127\.0\.0\.1:(\d+)", self.log_path.read_bytes())
            if match:
                self.port = int(match.group(1))
                return
            time.sleep(0.02)
        self.stop()
        raise RuntimeError("the node server did not start")

    def node_pids(self):
        pid = self.proc.pid
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]

    def processes(self):
        return [self.proc.pid] + self.node_pids()

    def pss_kib(self):
        """The listener's and its nodes' proportional share of memory."""
        total = 0
        for pid in self.processes():
            try:
                with open(f"/proc/{pid}/smaps_rollup") as f:
                    total += int(re.search(r"^Pss:\s+(\d+) kB", f.read(), re.M).group(1))
            except FileNotFoundError:
                pass
        return total

    def cpu_seconds(self):
        """The listener's and every node process's CPU time so far."""
        children = self.node_pids()
        total = timing.cpu_seconds(self.proc.pid)
        for child in children:
            try:
                total += timing.cpu_seconds(child)
            except FileNotFoundError:
                pass
        return total, len(children)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, 9)
            self.proc.wait()


def read_until(sock, marker, timeout=20):
    """sock: a socket, or anything with its settimeout and recv (an SSH channel)."""
    seen = b""
    sock.settimeout(timeout)
    while marker not in seen:
        chunk = sock.recv(65536)
        if not chunk:
            raise RuntimeError(f"the server closed the line before {marker!r}")
        seen += chunk
    return seen


def _answer_terminal_type(sock):
    """Reads up to the name prompt, telling the server the terminal type."""
    seen = b""
    sock.settimeout(20)
    while b"your name?" not in seen:
        chunk = sock.recv(65536)
        if not chunk:
            raise RuntimeError("the server closed the line before the name prompt")
        seen += chunk
        if bytes((IAC, DO, TTYPE)) in chunk:
            sock.sendall(bytes((IAC, WILL, TTYPE)))
        if bytes((IAC, SB, TTYPE, SEND, IAC, SE)) in chunk:
            sock.sendall(bytes((IAC, SB, TTYPE, IS)) + TERMINAL_TYPE + bytes((IAC, SE)))


def log_on(port, name):
    sock = socket.create_connection(("127.0.0.1", port))
    _answer_terminal_type(sock)
    sock.sendall(name + b"\r")
    return sock


def log_on_all(port, count):
    """count callers named "Caller N", logged on side by side."""
    def one(n):
        time.sleep(n * LOGON_STAGGER_SECONDS)
        return log_on(port, f"Caller {n + 1}".encode())

    with ThreadPoolExecutor(max_workers=count) as pool:
        calls = [pool.submit(one, n) for n in range(count)]
    failed = [call.exception() for call in calls if call.exception() is not None]
    if failed:
        for call in calls:
            if call.exception() is None:
                call.result().close()
        raise failed[0]
    return [call.result() for call in calls]


def cpu_at_menu(server, callers):
    """The listener's and its nodes' CPU time over SPAN_SECONDS, per second
    and caller, with every caller (a socket or an SSH channel) at the menu
    and read from as the marquee runs: one node process a caller."""
    selector = selectors.DefaultSelector()
    for caller in callers:
        selector.register(caller, selectors.EVENT_READ)

    def drain(seconds):
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            for key, _ in selector.select(timeout=0.05):
                if not key.fileobj.recv(65536):
                    raise RuntimeError("a caller was dropped")

    drain(2.0)  # every caller at the menu with the marquee running
    start_cpu, nodes = server.cpu_seconds()
    start = time.monotonic()
    drain(SPAN_SECONDS)
    end_cpu, nodes_after = server.cpu_seconds()
    span = time.monotonic() - start
    if nodes != len(callers) or nodes_after != len(callers):
        raise RuntimeError(f"{nodes} and {nodes_after} node processes, not {len(callers)}")
    return (end_cpu - start_cpu) / span / len(callers)


def marquee_steps(sock, steps_per_pass):
    """STEP_PASSES passes of marquee steps as the caller gets them, one
    frame a step: 80 ms apart, each sent whole."""
    sock.settimeout(5)
    return [sock.recv(65536) for _ in range(STEP_PASSES * steps_per_pass)]


def _allow_sockets(count):
    """Raises this process's open-file limit, if it must, to hold count
    callers' sockets beside its own files (a node holds its caller's)."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = count + 256
    if soft != resource.RLIM_INFINITY and soft < wanted:
        if hard != resource.RLIM_INFINITY and hard < wanted:
            raise RuntimeError(f"the open-file limit ({hard}) is too low for {count} callers")
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))


def _cpu_row(tools, library, folder, count):
    work = folder / f"cpu-{count}"
    work.mkdir()
    _allow_sockets(count)
    server = NodeServer(tools, library, work, min(count + SPARE_NODES, MOST_NODES))
    callers = []
    try:
        callers = log_on_all(server.port, count)
        for sock in callers:
            sock.setblocking(False)
        per_caller = cpu_at_menu(server, callers)
    finally:
        for sock in callers:
            sock.close()
        server.stop()
    floors = dict(line.split() for line in subprocess.run(
        [tools.step_floor, str(count), f"{SPAN_SECONDS:g}", str(marquee_cases.STEP_MS), str(FLOOR_STEP_BYTES)],
        capture_output=True, text=True, check=True).stdout.splitlines())
    process_floor, loop_floor = float(floors["process"]), float(floors["loop"])
    return [Row(f"CPU of the listener + {count} callers at the menu, {SPAN_SECONDS:g} s, per caller",
                figure(per_caller * 100, "% of a core", 3), goal=f"< {CPU_GOAL * 100:g} %", met=per_caller < CPU_GOAL),
            Row(f"  the same vs {count} processes that only sleep a step and send {FLOOR_STEP_BYTES} B (bench/step_floor.cpp)",
                figure(per_caller * 100, "% of a core", 3), figure(process_floor * 100, "% of a core", 3),
                per_caller / process_floor, goal=f"<= {FLOOR_RATIO_GOAL:g}", met=per_caller / process_floor <= FLOOR_RATIO_GOAL),
            Row(f"  the same vs one event loop with one timer for all {count} (bench/step_floor.cpp)",
                figure(per_caller * 100, "% of a core", 3), figure(loop_floor * 100, "% of a core", 3),
                per_caller / loop_floor)]


def _telnet_bytes_per_step(server, steps_per_pass):
    sock = log_on(server.port, b"Bytes")
    try:
        read_until(sock, BAND_ROW)
        steps = marquee_steps(sock, steps_per_pass)
    finally:
        sock.close()
    return statistics.mean(len(step) for step in steps)


def _logon_ms(server):
    sock = socket.create_connection(("127.0.0.1", server.port))
    try:
        _answer_terminal_type(sock)
        start = time.perf_counter()
        sock.sendall(b"Timer\r")
        read_until(sock, BAND_ROW)
        return (time.perf_counter() - start) * 1e3
    finally:
        sock.close()


SYSCALL_GOAL = 3  # system calls of a node a marquee step at the menu, no key typed
SYSCALL_SECONDS = 5
_STRACE_LINE = re.compile(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)(?:\s+\d+)?\s+(\w+)$", re.M)


def _syscalls_per_step(server):
    """strace -c on one node at the menu: its calls over its sendto calls,
    one a step."""
    sock = log_on(server.port, b"Quiet")
    try:
        sock.setblocking(False)
        time.sleep(2)  # past the log-on's own work
        node = server.node_pids()[0]
        counted = subprocess.run(["timeout", "-s", "INT", str(SYSCALL_SECONDS), "strace", "-c", "-p", str(node)],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 text=True)
        try:
            while sock.recv(65536):
                pass
        except BlockingIOError:
            pass
    finally:
        sock.close()
    calls = {name: int(count) for count, name in _STRACE_LINE.findall(counted.stderr) if name != "total"}
    steps = calls.get("sendto", 0)
    if steps == 0:
        raise RuntimeError(f"strace saw no step: {counted.stderr[-500:]}")
    return sum(calls.values()) / steps, calls


def listener_rows(tools, folder):
    library = libraries.indexed(tools, libraries.marquee_message(folder))
    rows = [row for count in CPU_CALLERS for row in _cpu_row(tools, library, folder, count)]
    (folder / "one").mkdir()
    server = NodeServer(tools, library, folder / "one", 4)
    try:
        scroller = marquee_cases.Scroller(tools, library, False)
        steps_per_pass = scroller.pass_steps(folder)
        telnet = _telnet_bytes_per_step(server, steps_per_pass)
        local = scroller.pass_bytes_per_step(steps_per_pass)
        rows.append(Row("bytes per marquee step over telnet vs the local terminal", figure(telnet, "B/step"),
                        figure(local, "B/step"), telnet / local, "ratio 1.0 (+ IAC escapes)",
                        abs(telnet / local - 1.0) < 0.02))
        per_step, calls = _syscalls_per_step(server)
        steps = calls["sendto"]
        # The step's own calls; the scroller's look for node events once a pass comes on top.
        own = sum(calls.get(name, 0) for name in ("poll", "sendto", "recvfrom", "ioctl")) / steps
        rows.append(Row(f"system calls of a node a marquee step at the menu, no key typed (strace -c, {SYSCALL_SECONDS} s)",
                        figure(own, "calls/step"), goal=f"<= {SYSCALL_GOAL}", met=own <= SYSCALL_GOAL))
        rows.append(Row("  the same with the scroller's event checks once a pass", figure(per_step, "calls/step")))
        times = [_logon_ms(server) for _ in range(LOGON_RUNS)]
    finally:
        server.stop()
    median = statistics.median(times)
    rows.append(Row("log-on: the Enter after the name to the first marquee step, loopback",
                    figure(median, "ms"), goal=f"< {LOGON_GOAL_MS:g} ms", met=median < LOGON_GOAL_MS))
    return rows
