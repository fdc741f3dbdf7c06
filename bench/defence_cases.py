"""The node server against bots, over loopback: a client that hammers one
address, a slow-loris at the name prompt and a 50 MB flood of keys. For
each: the CPU it costs (from /proc of the listener or of the node), how
soon it is refused or dropped, and what a caller logged on meanwhile sees
(the time from their key to its answer)."""

import re
import socket
import statistics
import time

import libraries
import timing
from listener_cases import NodeServer, log_on, read_until
from table import Row, figure

HAMMER_CALLS = 500
LORIS_DEADLINE_S = 5
FLOOD_BYTES = 50 * 1024 * 1024
FLOOD_LIMIT_S = 10.0
FLOOD_CPU_GOAL = 0.05  # of one core
KEY_RATE = 100


def _node_pid(server, nth):
    """The pid of the nth node process the log names (from 1)."""
    pids = re.findall(rb"connect node=\d+ pid=(\d+)", server.log_path.read_bytes())
    return int(pids[nth - 1])


class Watcher:
    """A caller at the menu who asks for the node list now and then: the
    time from their W to the list on their screen."""

    def __init__(self, port):
        self.sock = log_on(port, b"Watcher")
        read_until(self.sock, b"Select an option")
        self.times = []

    def ask(self):
        start = time.perf_counter()
        self.sock.sendall(b"w")
        read_until(self.sock, b"Callers on line now")
        self.times.append((time.perf_counter() - start) * 1e3)
        self.sock.sendall(b" ")
        read_until(self.sock, b"Select an option")

    def idle_ms(self):
        """The median of a few asks with nothing else going on; the times then start afresh."""
        for _ in range(5):
            self.ask()
        idle = self.median_ms()
        self.times.clear()
        return idle

    def median_ms(self):
        return statistics.median(self.times)

    def close(self):
        self.sock.close()


def _hammer_rows(tools, library, folder):
    (folder / "hammer").mkdir()
    # A block that lasts: every call after the fifth is refused.
    server = NodeServer(tools, library, folder / "hammer", 8, ["--rate-connects", "5", "--max-per-address", "8"])
    watcher = None
    refusals = []
    try:
        watcher = Watcher(server.port)
        idle = watcher.idle_ms()
        cpu_before = timing.cpu_seconds(server.proc.pid)
        start = time.monotonic()
        for n in range(HAMMER_CALLS):
            began = time.perf_counter()
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.bind(("127.0.0.3", 0))
            sock.connect(("127.0.0.1", server.port))
            sock.settimeout(20)
            seen = b""
            while b"\n" not in seen.lstrip(b"\r\n") and (chunk := sock.recv(4096)):
                seen += chunk
            if b"Too many calls" in seen:
                refusals.append((time.perf_counter() - began) * 1e3)
            sock.close()
            if n % 50 == 0:
                watcher.ask()
        span = time.monotonic() - start
        cpu = timing.cpu_seconds(server.proc.pid) - cpu_before
        busy = watcher.median_ms()
    finally:
        if watcher:
            watcher.close()
        server.stop()
    if len(refusals) < HAMMER_CALLS - 10:
        raise RuntimeError(f"only {len(refusals)} of {HAMMER_CALLS} calls were refused")
    return [
        Row(f"hammering: {HAMMER_CALLS} calls from one address, time to the refusal (median)",
            figure(statistics.median(refusals), "ms", 3)),
        Row("hammering: the listener's CPU per refused call", figure(cpu / HAMMER_CALLS * 1e6, "us", 1)),
        Row(f"hammering: the listener's CPU while it lasts ({span:.1f} s)", figure(cpu / span * 100, "% of a core", 1)),
        Row("hammering: another caller's W to the node list, during vs before", figure(busy, "ms", 2),
            figure(idle, "ms", 2), busy / idle),
    ]


def _loris_rows(tools, library, folder):
    (folder / "loris").mkdir()
    server = NodeServer(tools, library, folder / "loris", 4, ["--logon-seconds", str(LORIS_DEADLINE_S)])
    watcher = None
    try:
        watcher = Watcher(server.port)
        idle = watcher.idle_ms()
        loris = socket.create_connection(("127.0.0.1", server.port))
        read_until(loris, b"your name?")
        # Logging on, the loris holds a process and no node.
        node = next(pid for pid in server.node_pids() if pid != _node_pid(server, 1))
        cpu_before = timing.cpu_seconds(node)
        start = time.monotonic()
        loris.setblocking(False)
        dropped = None
        while dropped is None and time.monotonic() - start < LORIS_DEADLINE_S * 4:
            try:
                loris.send(b"\x01")  # a byte the prompt ignores, every half second
            except OSError:
                pass
            watcher.ask()
            until = time.monotonic() + 0.5
            while time.monotonic() < until:
                try:
                    if loris.recv(65536) == b"":
                        dropped = time.monotonic() - start
                        break
                except BlockingIOError:
                    time.sleep(0.01)
                except OSError:
                    dropped = time.monotonic() - start
                    break
        loris.close()
        if dropped is None:
            raise RuntimeError("the slow-loris was never dropped")
        try:
            cpu = timing.cpu_seconds(node) - cpu_before
        except FileNotFoundError:
            cpu = None  # reaped at once; its CPU is too small to keep
        busy = watcher.median_ms()
    finally:
        if watcher:
            watcher.close()
        server.stop()
    rows = [Row(f"slow-loris at the name prompt (a byte every 0.5 s): dropped after, deadline {LORIS_DEADLINE_S} s",
                figure(dropped, "s", 2), goal=f"<= {LORIS_DEADLINE_S + 0.5:g} s", met=dropped <= LORIS_DEADLINE_S + 0.5)]
    if cpu is not None:
        rows.append(Row("slow-loris: its node's CPU until dropped", figure(cpu / dropped * 100, "% of a core", 3)))
    rows.append(Row("slow-loris: another caller's W to the node list, during vs before", figure(busy, "ms", 2),
                    figure(idle, "ms", 2), busy / idle))
    return rows


def _flood(tools, library, folder, key_rate):
    """Seconds, bytes the server took, the flooder's node CPU, and the
    watcher's median during and before."""
    (folder / f"flood{key_rate}").mkdir()
    server = NodeServer(tools, library, folder / f"flood{key_rate}", 4, ["--key-rate", str(key_rate)])
    watcher = flooder = None
    try:
        watcher = Watcher(server.port)
        idle = watcher.idle_ms()
        flooder = log_on(server.port, b"Flood")
        read_until(flooder, b"Select an option")
        node = _node_pid(server, 2)
        flooder.setblocking(False)
        chunk = b"z" * 65536
        sent = 0
        cpu_before = timing.cpu_seconds(node)
        start = time.monotonic()
        next_ask = start
        while sent < FLOOD_BYTES and time.monotonic() - start < FLOOD_LIMIT_S:
            try:
                sent += flooder.send(chunk[: FLOOD_BYTES - sent])
            except BlockingIOError:
                time.sleep(0.001)
            try:
                while flooder.recv(65536):
                    pass
            except BlockingIOError:
                pass
            if time.monotonic() >= next_ask:
                watcher.ask()
                next_ask = time.monotonic() + 0.25
        span = time.monotonic() - start
        cpu = timing.cpu_seconds(node) - cpu_before
        busy = watcher.median_ms()
    finally:
        if flooder:
            flooder.close()
        if watcher:
            watcher.close()
        server.stop()
    return span, sent, cpu, busy, idle


def _flood_rows(tools, library, folder):
    span, sent, cpu, busy, idle = _flood(tools, library, folder, KEY_RATE)
    free_span, free_sent, free_cpu, free_busy, _ = _flood(tools, library, folder, 0)
    share = cpu / span
    return [
        Row(f"50 MB flood of keys at the menu, --key-rate {KEY_RATE}: its node's CPU ({span:.1f} s)",
            figure(share * 100, "% of a core", 2), figure(free_cpu / free_span * 100, "% of a core", 1),
            goal=f"< {FLOOD_CPU_GOAL * 100:g} %", met=share < FLOOD_CPU_GOAL),
        Row(f"50 MB flood: what the flooder got onto the line in {FLOOD_LIMIT_S:g} s, with the bound vs without",
            figure(sent / 2**20, "MB", 2), f"{free_sent / 2**20:.1f} MB in {free_span:.1f} s"),
        Row("50 MB flood: another caller's W to the node list, during vs before", figure(busy, "ms", 2),
            figure(idle, "ms", 2), busy / idle),
        Row("50 MB flood without the bound: another caller's W to the node list", figure(free_busy, "ms", 2)),
    ]


def defence_rows(tools, folder):
    library = libraries.indexed(tools, libraries.marquee_message(folder))
    return _hammer_rows(tools, library, folder) + _loris_rows(tools, library, folder) + _flood_rows(tools, library, folder)
