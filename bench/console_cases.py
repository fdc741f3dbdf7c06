"""The sysop's console on the node server: what watching costs. CPU of the
listener and its nodes with callers at the menu, unwatched and then each
watched by a spy of its own, and the bytes a spy gets against its caller's."""

import selectors
import socket
import time

import libraries
import listener_cases
from table import Row, figure

CALLERS = 25
SPAN_SECONDS = 5.0
WATCHED_GOAL = 1.5  # a watched node's CPU against an unwatched one's


class ConsoleServer(listener_cases.NodeServer):
    """The node server with --control, the sysop's console socket."""

    def __init__(self, tools, library, folder, nodes):
        self.control = str(folder / "control")
        super().__init__(tools, library, folder, nodes, extra=["--control", self.control])

    def cpu_seconds(self):
        return super().cpu_seconds()[0]

    def spy(self, node):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sock.connect(self.control)
        sock.sendall(b"spy\0" + str(node).encode() + b"\0")
        sock.shutdown(socket.SHUT_WR)
        # One at a time, as a sysop would: the console takes 16 at once.
        sock.settimeout(10)
        if not sock.recv(9).startswith(b"spy "):
            raise RuntimeError(f"no spy on node {node}")
        return sock


def console_rows(tools, folder):
    library = libraries.indexed(tools, libraries.marquee_message(folder))
    server = ConsoleServer(tools, library, folder, CALLERS)
    selector = selectors.DefaultSelector()
    got = {}  # bytes by socket
    try:
        callers = [listener_cases.log_on(server.port, f"Caller {n + 1}".encode()) for n in range(CALLERS)]

        def watch(sock):
            sock.setblocking(False)
            selector.register(sock, selectors.EVENT_READ)
            got[sock] = 0

        def drain(seconds):
            until = time.monotonic() + seconds
            while time.monotonic() < until:
                for key, _ in selector.select(timeout=0.05):
                    chunk = key.fileobj.recv(65536)
                    if not chunk:
                        raise RuntimeError("a caller or a spy was dropped")
                    got[key.fileobj] += len(chunk)

        def cpu_per_caller():
            start_cpu, start = server.cpu_seconds(), time.monotonic()
            drain(SPAN_SECONDS)
            return (server.cpu_seconds() - start_cpu) / (time.monotonic() - start) / CALLERS

        for sock in callers:
            watch(sock)
        drain(2.0)
        unwatched = cpu_per_caller()
        spies = [server.spy(node) for node in range(1, CALLERS + 1)]
        for sock in spies:
            watch(sock)
        drain(1.0)
        for sock in callers + spies:
            got[sock] = 0
        watched = cpu_per_caller()
        caller_bytes = sum(got[s] for s in callers)
        spy_bytes = sum(got[s] for s in spies)
    finally:
        server.stop()
    ratio = watched / unwatched
    return [
        Row(f"CPU per caller, {CALLERS} callers at the menu: each watched by a spy vs unwatched",
            figure(watched * 100, "% of a core", 3), figure(unwatched * 100, "% of a core", 3), ratio,
            f"ratio < {WATCHED_GOAL:g}", ratio < WATCHED_GOAL),
        Row("bytes a spy gets vs what its caller gets (telnet's IAC aside)", figure(spy_bytes / CALLERS, "B"),
            figure(caller_bytes / CALLERS, "B"), spy_bytes / caller_bytes, "ratio 1.0 (+ IAC escapes)",
            abs(spy_bytes / caller_bytes - 1.0) < 0.05),
    ]
