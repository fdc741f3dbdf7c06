"""Floods that carry no keys, and a connect flood, against the node server
over loopback. For each flood of one kind (telnet commands, repeated
negotiation, big WebSocket messages, WebSocket pings): what the flooder got
onto the line, the node's CPU and the most memory it came to hold. For a
connect flood from one address: refusals a second and what the sysop's log
grew by while it lasted."""

import re
import socket
import time

import libraries
import timing
from listener_cases import NodeServer, read_until
from table import Row, figure

FLOOD_S = 10.0
CONNECT_FLOOD_S = 5.0
KEY_RATE = 100
MEMORY_GOAL_MIB = 8
IAC, SB, SE, WILL, NOP = 255, 250, 240, 251, 241


def _repeated(pattern, size=64 * 1024):
    return (pattern * (size // len(pattern) + 1))[:size - size % len(pattern)]


def _client_frame(opcode, payload):
    """One masked WebSocket frame (the zero key leaves the payload as it is)."""
    length = len(payload)
    if length < 126:
        head = bytes([0x80 | opcode, 0x80 | length])
    else:
        head = bytes([0x80 | opcode, 0x80 | 126, length >> 8, length & 0xFF])
    return head + b"\0\0\0\0" + payload


FLOODS = [
    ("telnet IAC NOP", False, _repeated(bytes([IAC, NOP]))),
    ("telnet NAWS subnegotiations", False, _repeated(bytes([IAC, SB, 31, 0, 80, 0, 24, IAC, SE]))),
    ("telnet WILL ECHO", False, _repeated(bytes([IAC, WILL, 1]))),
    ("web 60 KB messages", True, _client_frame(2, b"z" * 60 * 1024)),
    ("web pings", True, _repeated(_client_frame(9, b"ping"))),
]

UPGRADE = (b"GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")


def _status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def _flood_one(tools, library, folder, web, burst):
    """Bytes taken, the node's CPU share, and its peak memory growth in KiB."""
    server = NodeServer(tools, library, folder, 2, ["--key-rate", str(KEY_RATE)],
                        listen="--listen-web" if web else "--listen")
    try:
        sock = socket.create_connection(("127.0.0.1", server.port))
        if web:
            sock.sendall(UPGRADE)
        read_until(sock, b"your name?")
        pid = server.node_pids()[-1]  # logging on: a process, no node
        start_kib = _status_kib(pid, "VmHWM")
        cpu_before = timing.cpu_seconds(pid)
        sock.setblocking(False)
        sent = 0
        cut_after = None
        start = time.monotonic()
        while time.monotonic() - start < FLOOD_S:
            try:
                sent += sock.send(burst)
            except BlockingIOError:
                time.sleep(0.002)
            except OSError:
                cut_after = time.monotonic() - start
                break
            try:
                while sock.recv(65536):
                    pass
            except (BlockingIOError, OSError):
                pass
        # Over the whole time, cut off or not.
        try:
            grown = _status_kib(pid, "VmHWM") - start_kib
            cpu = timing.cpu_seconds(pid) - cpu_before
        except FileNotFoundError:
            cpu, grown = 0.0, 0  # reaped at once
        time.sleep(max(0.0, FLOOD_S - (time.monotonic() - start)))
        try:
            cpu = timing.cpu_seconds(pid) - cpu_before
        except FileNotFoundError:
            pass
        cpu /= FLOOD_S
        sock.close()
    finally:
        server.stop()
    return sent, cpu, grown, cut_after


def _flood_rows(tools, library, folder):
    rows = []
    for n, (what, web, burst) in enumerate(FLOODS):
        case = folder / f"flood{n}"
        case.mkdir()
        sent, cpu, grown, cut_after = _flood_one(tools, library, case, web, burst)
        cut = f", cut off after {cut_after * 1e3:.0f} ms" if cut_after is not None else ""
        rows.append(Row(f"{FLOOD_S:g} s flood of {what}, --key-rate {KEY_RATE}: taken{cut}, node's CPU",
                        figure(sent / 2**20, "MB", 2), figure(cpu * 100, "% of a core", 2)))
        rows.append(Row(f"{FLOOD_S:g} s flood of {what}: the node's peak memory growth",
                        figure(grown / 1024, "MiB", 2), goal=f"< {MEMORY_GOAL_MIB} MiB",
                        met=grown < MEMORY_GOAL_MIB * 1024))
    return rows


def _connect_flood_rows(tools, library, folder):
    (folder / "connects").mkdir()
    server = NodeServer(tools, library, folder / "connects", 4, ["--rate-connects", "5"])
    refused = 0
    try:
        log_before = server.log_path.stat().st_size
        start = time.monotonic()
        while time.monotonic() - start < CONNECT_FLOOD_S:
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.bind(("127.0.0.3", 0))
            sock.connect(("127.0.0.1", server.port))
            sock.settimeout(5)
            try:
                if b"Too many calls" in sock.recv(4096):
                    refused += 1
            except OSError:
                pass
            sock.close()
        span = time.monotonic() - start
        time.sleep(0.2)
        grown = server.log_path.stat().st_size - log_before
        written = server.log_path.read_bytes()[log_before:]
        lines = written.count(b"\n")
        refusal_lines = len(re.findall(rb" refused(?:-count)? ", written))
    finally:
        server.stop()
    return [
        Row(f"connect flood from one address ({span:.0f} s): refusals a second", figure(refused / span, "/s", 0)),
        Row("connect flood: what the sysop's log grew by (lines about refusals)", figure(grown, "bytes", 0),
            f"{lines} lines ({refusal_lines})", goal="<= 2 refusal lines a minute", met=refusal_lines <= 2),
    ]


def flood_rows(tools, folder):
    library = libraries.indexed(tools, libraries.marquee_message(folder))
    return _connect_flood_rows(tools, library, folder) + _flood_rows(tools, library, folder)
