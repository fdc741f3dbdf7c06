"""One board on the rig's machines: its shared layout on the shared folder,
and a pbhost listener on each machine with a node range of its own."""

import os
import re
import signal
import subprocess
import time

from shared_folders import mount_path

BOARD_NODES = 24
NODES_PER_MACHINE = 8
# The menu's H is a sysop's: the callers who ask for hang-ups are named so.
SYSOPS = ["--sysop", "Caller C1"]
INI = "[GLIDRAN]\r\nDQP_MSG=g:\\\r\nHANGUP=HANGUP.NOW\r\nHANGUP_ANSI=HANGUP\r\n"


class Board:
    def __init__(self, rig, bin_dir, source_dir):
        self.rig = rig
        self.bin = bin_dir
        self.source = source_dir
        self.listeners = {}  # letter -> Popen
        self.ports = {}

    def ranges(self):
        return {m.letter: (i * NODES_PER_MACHINE + 1, (i + 1) * NODES_PER_MACHINE)
                for i, m in enumerate(self.rig.machines)}

    def lay_out(self):
        """The event folder with its node table, every node's host folder and
        the library, made once through the first machine's mount before any
        listener starts (GlusterFS may fail with EIO two machines that make
        one folder at the same moment)."""
        first = self.rig.machines[0]
        root = mount_path(first)
        lines = [f"mkdir -p {root}/events {root}/lib", f"install -d -m 2770 {root}/events/nodes"]
        lines += [f"mkdir -p {root}/node{n}" for n in range(1, BOARD_NODES + 1)]
        lines.append(f"cp {self.source}/samples/glidran.gld {root}/lib/glidran.gld")
        lines.append(f"printf '%s' '{INI}' > {root}/lib/g.ini")
        lines.append(f"{self.bin}/glxidx -s {root}/lib/glidran")
        first.run(["sh", "-c", "\n".join(lines)])

    def argv(self, machine):
        root = mount_path(machine)
        first, last = self.ranges()[machine.letter]
        return [f"{self.bin}/pbhost", "--listen", f"{machine.address}:0", "--nodes", f"{first}-{last}",
                "--board-nodes", str(BOARD_NODES), "--run-dir", os.path.join(machine.home, "run"), "--host-dir", f"{root}/node%d", "--drive", f"G={root}/events",
                "--charset", "cp437", *SYSOPS, f"{self.bin}/glidran.pex", "-s", f"{root}/lib/glidran", "-i", f"{root}/lib/g.ini",
                "-d", "40", "-w", "29"]

    def log_path(self, machine):
        return os.path.join(machine.home, "sysop.log")

    def log(self, machine):
        with open(self.log_path(machine), errors="replace") as f:
            return f.read()

    def start(self):
        for m in self.rig.machines:
            self.listeners[m.letter] = m.start(self.argv(m), self.log_path(m))
        for m in self.rig.machines:
            deadline = time.monotonic() + 20
            while m.letter not in self.ports:
                found = re.search(r"listening address=[0-9.]+:(\d+)", self.log(m))
                if found:
                    self.ports[m.letter] = int(found.group(1))
                elif self.listeners[m.letter].poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError(f"pbhost on {m.letter} did not listen:\n{self.log(m)}")
                else:
                    time.sleep(0.05)

    def stop(self):
        for letter, process in self.listeners.items():
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in self.listeners.values():
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
