"""One board on the rig's machines: its shared layout on the shared folder,
laid out with the guide's commands, and a pbhost listener on each machine
with a node range of its own, running as the service's account."""

import os
import re
import shutil
import signal
import subprocess
import time

from callers import CALLERS_PASSWORD
from guide import ACCOUNT, GROUP, Guide, for_rig
from shared_folders import mount_path

BOARD_NODES = 24
NODES_PER_MACHINE = 8
# The menu's H is a sysop's, and sysops are accounts: machine C keeps
# accounts, and Caller C1's holds the sysop's level.
SYSOPS = ["--sysop", "Caller C1"]
ACCOUNTS_ON = "c"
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
        """The guide's step 5, once, through the first machine's mount before
        any listener starts (GlusterFS may fail with EIO two machines that
        make one folder at the same moment): the folders, the library
        installed group-writable, and its index made as the service's
        account, which the listeners then run as."""
        guide = Guide(self.source)
        first = self.rig.machines[0]
        root = mount_path(first)
        for m in self.rig.machines:
            os.chmod(m.home, 0o711)  # the account reaches its mount and run folder
            run_dir = os.path.join(m.home, "run")
            os.makedirs(run_dir, exist_ok=True)
            shutil.chown(run_dir, ACCOUNT, GROUP)
        os.chmod(self.rig.work, 0o711)
        ini = os.path.join(self.rig.work, "glidran.ini")
        with open(ini, "w") as f:
            f.write(INI)
        os.chmod(ini, 0o644)
        steps = [guide.said(r"install -d -g glidran -m 2770 /srv/board/events "),
                 guide.said(r"install -m 664 -g glidran /usr/share/glidran/glidran.gld "),
                 guide.said(r"install -m 664 -g glidran /etc/glidran/glidran.ini "),
                 guide.said(r"runuser -u glidran -- glxidx -s ")]
        more = [("/usr/share/glidran/glidran.gld", f"{self.source}/samples/glidran.gld"),
                ("/etc/glidran/glidran.ini", ini), ("-- glxidx ", f"-- {self.bin}/glxidx ")]
        lines = [for_rig(step, self.rig.machines, root, nodes=BOARD_NODES, more=more) for step in steps]
        first.run(["bash", "-e", "-c", "\n".join(lines)])
        # The sysop's account, made as the guide's set-up makes one, as the service's account.
        accounts = self.rig.machine(ACCOUNTS_ON)
        accounts.run(["bash", "-e", "-c",
                      f"printf '%s\\n' '{CALLERS_PASSWORD}' | runuser -u {ACCOUNT} -- {self.bin}/pbhost "
                      f"--users {self.store(accounts)} users add 'Caller C1' --level 255"])

    def store(self, machine):
        return os.path.join(machine.home, "run", "users.db")

    def argv(self, machine):
        root = mount_path(machine)
        first, last = self.ranges()[machine.letter]
        accounts = ["--users", self.store(machine)] if machine.letter == ACCOUNTS_ON else []
        return [f"{self.bin}/pbhost", "--listen", f"{machine.address}:0", "--run-as", ACCOUNT, *accounts,
                "--nodes", f"{first}-{last}",
                "--board-nodes", str(BOARD_NODES), "--run-dir", os.path.join(machine.home, "run"), "--host-dir", f"{root}/node%d", "--drive", f"G={root}/events",
                "--charset", "cp437", *SYSOPS, f"{self.bin}/glidran.pex", "-s", f"{root}/lib/glidran", "-i", f"{root}/lib/glidran.ini",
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
