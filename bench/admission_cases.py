"""Connections that never log on, against the node server over loopback.
Silent telnet connections and SSH handshakes stopped after the version
line, from five addresses, come and go on an 8-node board while honest
callers call one after the other: how many of them got
the name prompt and a node. And a browser's reload (the page and every
file it names, fetched side by side, with a spare connection that sends
nothing) with one other call open from the same address: how many reloads
were answered 200 throughout."""

import re
import socket
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import libraries
from listener_cases import NodeServer, log_on, read_until
from table import Row, figure

NODES = 8
SILENT_ADDRESSES = 5
SILENT_EACH = 10
SSH_ADDRESSES = 2  # of the five: half-way SSH handshakes, the others silent telnet
HONEST_CALLS = 22
RELOADS = 20


class SilentCrowd:
    """SILENT_EACH connections from each of SILENT_ADDRESSES addresses that
    send nothing; the oldest of each address is dropped and made again
    every 0.2 s."""

    def __init__(self, telnet_port, ssh_port):
        self.stopping = threading.Event()
        self.threads = [threading.Thread(target=self._churn, args=(f"127.0.0.{10 + n}", ssh_port, b"SSH-2.0-Half_Way\r\n")
                                         if n < SSH_ADDRESSES else (f"127.0.0.{10 + n}", telnet_port, b""))
                        for n in range(SILENT_ADDRESSES)]
        for thread in self.threads:
            thread.start()

    @staticmethod
    def _connect(address, port, says):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.bind((address, 0))
        sock.connect(("127.0.0.1", port))
        try:
            sock.sendall(says)
        except OSError:
            pass  # refused and closed already
        return sock

    def _churn(self, address, port, says):
        held = [self._connect(address, port, says) for _ in range(SILENT_EACH)]
        while not self.stopping.wait(0.2):
            held.pop(0).close()
            held.append(self._connect(address, port, says))
        for sock in held:
            sock.close()

    def stop(self):
        self.stopping.set()
        for thread in self.threads:
            thread.join()


def _silent_rows(tools, library, folder):
    (folder / "silent").mkdir()
    server = NodeServer(tools, library, folder / "silent", NODES,
                        ["--max-per-address", "3", "--listen-ssh", "127.0.0.1:0",
                         "--ssh-host-key", str(folder / "silent" / "ssh_host_key")])
    served = 0
    crowd = None
    try:
        ssh = int(re.search(rb"listening address=127\.0\.0\.1:(\d+) transport=ssh",
                            server.log_path.read_bytes()).group(1))
        crowd = SilentCrowd(server.port, ssh)
        time.sleep(1.0)
        for n in range(HONEST_CALLS):
            try:
                sock = log_on(server.port, f"Honest {n + 1}".encode())
                read_until(sock, b"Select an option")
                served += 1
                sock.close()
            except (OSError, RuntimeError):
                pass
        log = server.log_path.read_bytes()
    finally:
        if crowd:
            crowd.stop()
        server.stop()
    refused = len(re.findall(rb"why=logon-address-limit", log))
    return [Row(f"honest callers served while {SILENT_ADDRESSES * SILENT_EACH} silent connections from "
                f"{SILENT_ADDRESSES} addresses come and go (telnet and SSH, {NODES} nodes)",
                figure(served, f"of {HONEST_CALLS}", 0), f"{refused} refusal lines for the silent ones",
                goal=f"{HONEST_CALLS} of {HONEST_CALLS}", met=served == HONEST_CALLS)]


def _get(port, path):
    sock = socket.create_connection(("127.0.0.1", port))
    sock.settimeout(10)
    sock.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n".encode())
    answer = b""
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            break
        answer += chunk
    sock.close()
    return answer


def _reload(port):
    """The page and its files side by side, a spare connection open: all 200."""
    spare = socket.create_connection(("127.0.0.1", port))
    page = _get(port, "/")
    files = sorted(set(re.findall(rb'(?:src|href)="([^":#?]+)"', page)))
    with ThreadPoolExecutor(max_workers=4) as pool:
        answers = list(pool.map(lambda path: _get(port, "/" + path.decode().lstrip("/")), files))
    spare.close()
    return all(answer.startswith(b"HTTP/1.1 200") for answer in [page, *answers])


def _reload_rows(tools, library, folder):
    (folder / "reload").mkdir()
    server = NodeServer(tools, library, folder / "reload", 4, ["--max-per-address", "2", "--listen", "127.0.0.1:0"],
                        charset=None, listen="--listen-web")
    answered = 0
    try:
        telnet = int(re.search(rb"listening address=127\.0\.0\.1:(\d+) transport=telnet",
                               server.log_path.read_bytes()).group(1))
        other = log_on(telnet, b"Other")
        read_until(other, b"Select an option")
        for _ in range(RELOADS):
            answered += _reload(server.port)
        other.close()
    finally:
        server.stop()
    return [Row(f"web reload with one other call open from the address ({RELOADS} reloads, each file 200)",
                figure(answered, f"of {RELOADS}", 0), goal=f"{RELOADS} of {RELOADS}", met=answered == RELOADS)]


def admission_rows(tools, folder):
    library = libraries.indexed(tools, libraries.marquee_message(folder))
    return _silent_rows(tools, library, folder) + _reload_rows(tools, library, folder)
