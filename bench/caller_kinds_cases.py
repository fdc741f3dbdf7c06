"""Bytes a marquee step for each kind of telnet client, as the terminal
probe serves it: clients that answer TERMINAL-TYPE, the cursor position
report and the device attributes query as the kinds of the table do (the
web page's is the terminal.js answers, the telnet stream inside its
WebSocket being the same),
against the 19.2 bytes a step of a 2,400-baud line; and the time from
connecting to the name prompt, which holds the probe's wait."""

import socket
import statistics
import time

import libraries
import marquee_cases
from listener_cases import BAND_ROW, NodeServer, marquee_steps
from table import Row, figure

IAC, SB, SE, WILL, WONT, TTYPE, NAWS, IS = 255, 250, 240, 251, 252, 24, 31, 0
DA_QUERY, POSITION_QUERY = b"\x1b[c", b"\x1b[6n"
CTERM_ANSWER = b"\x1b[=67;84;101;114;109;1;324c"
# What web/terminal.js answers for xterm.js (a VT220-level terminal with colour).
WEB_PAGE_ANSWER = b"\x1b[?62;22c"
CONNECT_RUNS = 5


class Kind:
    def __init__(self, name, terminal_type, answers_position, attributes, utf8, can_edit):
        self.name = name
        self.terminal_type = terminal_type  # None: refused
        self.answers_position = answers_position
        self.attributes = attributes  # its device attributes answer, b"" for none
        self.utf8 = utf8  # its terminal moves one column for a two-byte letter
        self.can_edit = can_edit  # its terminal has insert and delete character and says so

    def hello(self):
        out = bytes((IAC, WONT, NAWS))
        if self.terminal_type:
            return out + bytes((IAC, WILL, TTYPE, IAC, SB, TTYPE, IS)) + self.terminal_type + bytes((IAC, SE))
        return out + bytes((IAC, WONT, TTYPE))

    def answers(self, query, nth_position):
        if query == DA_QUERY:
            return self.attributes
        if not self.answers_position:
            return b""
        column = 1 if nth_position == 1 else (2 if self.utf8 else 3)
        return b"\x1b[1;%dR" % column


KINDS = [
    Kind("xterm-like", b"xterm-256color", True, b"", True, True),
    Kind("SyncTERM-like", b"syncterm", True, CTERM_ANSWER, False, True),
    Kind("NetRunner-like", None, True, b"", False, False),
    Kind("silent", None, False, b"", False, False),
    Kind("web page (xterm.js)", b"ansi-bbs", True, WEB_PAGE_ANSWER, False, True),
]


class Client:
    """A telnet client of one kind on a raw socket, answering the probe."""

    def __init__(self, port, kind):
        self.kind = kind
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.sendall(kind.hello())
        self.seen = b""
        self.asked = 0
        self.positions = 0
        self.settings = b""

    def read_until(self, marker, timeout=20):
        self.sock.settimeout(timeout)
        while marker not in self.seen:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise RuntimeError(f"the server closed the line before {marker!r}")
            self.seen += chunk
            self._answer()

    def _answer(self):
        reply = b""
        while True:
            found = [(self.seen.find(q, self.asked), q) for q in (DA_QUERY, POSITION_QUERY)]
            found = [(at, q) for at, q in found if at >= 0]
            if not found:
                break
            at, query = min(found)
            self.asked = at + len(query)
            if query == POSITION_QUERY:
                self.positions += 1
            reply += self.kind.answers(query, self.positions)
        if reply:
            self.sock.sendall(reply)

    def close(self):
        self.sock.close()


def _bytes_per_step(server, kind, steps_per_pass):
    client = Client(server.port, kind)
    try:
        client.read_until(b"your name?")
        client.sock.sendall(b"Bytes\r")
        client.read_until(BAND_ROW)
        steps = marquee_steps(client.sock, steps_per_pass)
    finally:
        client.close()
    return statistics.mean(len(step) for step in steps), b"\x1b[P" in b"".join(steps), client.positions > 0


def _prompt_ms(server, kind):
    start = time.perf_counter()
    client = Client(server.port, kind)
    try:
        client.read_until(b"your name?")
        return (time.perf_counter() - start) * 1e3
    finally:
        client.close()


def caller_kind_rows(tools, folder):
    library = libraries.indexed(tools, libraries.marquee_message(folder))
    steps_per_pass = marquee_cases.Scroller(tools, library, False).pass_steps(folder)
    (folder / "kinds").mkdir()
    server = NodeServer(tools, library, folder / "kinds", 4, charset=None)
    rows = []
    budget = marquee_cases.BAUD_2400_BUDGET
    try:
        for kind in KINDS:
            per_step, edits, probed = _bytes_per_step(server, kind, steps_per_pass)
            charset = "UTF-8" if kind.utf8 else "CP437"
            served = f"{'probed' if probed else 'not asked'}: {charset}, {'line editing' if edits else 'no line editing'}"
            if kind.can_edit:
                goal, met = f"<= {budget:g} B/step", per_step <= budget and edits
            else:
                goal, met = "- (no ICH/DCH said)", None
            rows.append(Row(f"bytes per marquee step, {kind.name} client ({served})", figure(per_step, "B/step"),
                            goal=goal, met=met))
        for kind in KINDS:
            prompt = statistics.median(_prompt_ms(server, kind) for _ in range(CONNECT_RUNS))
            rows.append(Row(f"  connect to the name prompt, loopback, {kind.name} client", figure(prompt, "ms"),
                            goal="< 1000 ms (the probe's bound)", met=prompt < 1000))
    finally:
        server.stop()
    return rows
