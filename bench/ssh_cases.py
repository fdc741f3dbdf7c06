"""SSH callers of the node server over loopback, with paramiko as the
client: CPU and memory (PSS) of the listener and its nodes with a hundred
SSH callers at the menu, per caller; the SSH opening up to the name
prompt, with its key exchange on its own; and the time from the Enter
after the name to the first marquee step."""

import socket
import statistics
import time

import paramiko

import libraries
from listener_cases import BAND_ROW, CALLERS, SPAN_SECONDS, NodeServer, cpu_at_menu, read_until
from table import Row, figure

CPU_GOAL = 0.005  # of one core, per caller
LOGON_RUNS = 21
LOGON_GOAL_MS = 50.0
# A BBS terminal with insert and delete character, as the telnet rows have.
TERMINAL_TYPE = "syncterm"


class Call:
    """One SSH caller: its times to the end of the key exchange and to the
    name prompt, from the moment its TCP connection is made."""

    def __init__(self, port):
        sock = socket.create_connection(("127.0.0.1", port))
        start = time.perf_counter()
        self.transport = paramiko.Transport(sock)
        self.transport.start_client(timeout=20)
        self.kex_ms = (time.perf_counter() - start) * 1e3
        self.transport.auth_none("guest")
        self.channel = self.transport.open_session(timeout=20)
        self.channel.get_pty(term=TERMINAL_TYPE, width=80, height=25)
        self.channel.invoke_shell()
        self.read_until(b"your name?")
        self.prompt_ms = (time.perf_counter() - start) * 1e3

    def read_until(self, marker):
        return read_until(self.channel, marker)

    def close(self):
        self.transport.close()


def _server(tools, library, folder, nodes):
    return NodeServer(tools, library, folder, nodes, listen="--listen-ssh",
                      extra=("--ssh-host-key", str(folder / "ssh_host_ed25519_key")))


def _load_rows(tools, library, folder):
    (folder / "ssh-cpu").mkdir()
    server = _server(tools, library, folder / "ssh-cpu", CALLERS + 10)
    callers = []
    try:
        for n in range(CALLERS):
            call = Call(server.port)
            call.channel.sendall(f"Caller {n + 1}\r".encode())
            callers.append(call)
        per_caller = cpu_at_menu(server, [call.channel for call in callers])
        pss = server.pss_kib()
    finally:
        for call in callers:
            call.close()
        server.stop()
    return [
        Row(f"CPU of the listener + {CALLERS} SSH callers at the menu, {SPAN_SECONDS:g} s, per caller",
            figure(per_caller * 100, "% of a core", 3), goal="< 0.5 %", met=per_caller < CPU_GOAL),
        Row(f"  PSS of the listener + {CALLERS} SSH callers at the menu, per caller",
            figure(pss / CALLERS / 1024, "MiB")),
    ]


def _logon_rows(tools, library, folder):
    (folder / "ssh-one").mkdir()
    # A node each: a caller just gone may still be saying goodbye.
    server = _server(tools, library, folder / "ssh-one", LOGON_RUNS + 2)
    kex, prompt, logon = [], [], []
    try:
        for _ in range(LOGON_RUNS):
            call = Call(server.port)
            try:
                start = time.perf_counter()
                call.channel.sendall(b"Timer\r")
                call.read_until(BAND_ROW)
                logon.append((time.perf_counter() - start) * 1e3)
                kex.append(call.kex_ms)
                prompt.append(call.prompt_ms)
            finally:
                call.close()
    finally:
        server.stop()
    median = statistics.median(logon)
    return [
        Row("SSH: connect to the name prompt, loopback (median of 21)", figure(statistics.median(prompt), "ms")),
        Row("  of it the key exchange (curve25519, ed25519 host key)", figure(statistics.median(kex), "ms")),
        Row("SSH log-on: the Enter after the name to the first marquee step, loopback",
            figure(median, "ms"), goal=f"< {LOGON_GOAL_MS:g} ms", met=median < LOGON_GOAL_MS),
    ]


def ssh_rows(tools, folder):
    library = libraries.indexed(tools, libraries.marquee_message(folder))
    return _load_rows(tools, library, folder) + _logon_rows(tools, library, folder)
