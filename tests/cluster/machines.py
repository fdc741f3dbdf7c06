"""Machines of the rig: network namespaces on a bridge of their own, each
with a mount and a host-name namespace of its own, so that each has its own
name, daemons, working folders and mounts. Nothing here leaves the host: the bridge lives in a
namespace of its own, and the callers' telephone exchange is that namespace.
"""

import ctypes
import os
import re
import signal
import subprocess
import sys
import time

SUBNET = "10.213.0"
# The exchange's own address, then one for each caller.
EXCHANGE_ADDRESS = f"{SUBNET}.100"
# A bridge given no address of its own takes its ports' lowest: moving the
# machines' ports onto the delaying links would change the exchange's MAC
# under every machine's ARP cache, and each caller's connection would stall
# until its own entry expired.
EXCHANGE_MAC = "02:00:0a:d5:00:64"
CALLER_ADDRESSES = [f"{SUBNET}.{n}" for n in range(101, 131)]
CLONE_NEWNET = 0x40000000


def run(args, check=True, timeout=60, **kw):
    done = subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kw)
    if check and done.returncode != 0:
        raise RuntimeError(f"{' '.join(args)} failed ({done.returncode}): {done.stderr.strip()}")
    return done


def netns_inode(name):
    return os.stat(f"/run/netns/{name}").st_ino


def processes_in(inode):
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.stat(f"/proc/{entry}/ns/net").st_ino == inode:
                pids.append(int(entry))
        except OSError:
            pass
    return pids


class Machine:
    """One machine: a network namespace with one address on the bridge, and a
    holder process whose mount namespace every command of it enters."""

    def __init__(self, rig, letter, index):
        self.rig = rig
        self.letter = letter
        self.name = f"{rig.prefix}{letter}"
        self.address = f"{SUBNET}.{index}"
        self.home = os.path.join(rig.work, letter)
        self.holder = None
        self.inode = None

    def build(self, private_dirs):
        os.makedirs(self.home)
        run(["ip", "netns", "add", self.name])
        self.inode = netns_inode(self.name)
        port, exchange = f"port-{self.letter}", self.rig.exchange
        run(["ip", "link", "add", "name", port, "netns", exchange, "type", "veth", "peer", "name", "eth0", "netns", self.name])
        run(["ip", "-n", exchange, "link", "set", port, "master", "br0", "up"])
        run(["ip", "-n", self.name, "addr", "add", f"{self.address}/24", "dev", "eth0"])
        run(["ip", "-n", self.name, "link", "set", "eth0", "up"])
        run(["ip", "-n", self.name, "link", "set", "lo", "up"])
        self._start_holder(private_dirs)

    def _start_holder(self, private_dirs):
        # /run is the machine's own; so is each private folder (a daemon's
        # working folder), backed by a folder of this machine's home.
        lines = ["set -e", f"hostname machine-{self.letter}", "mount --make-rprivate /", "mount -t tmpfs tmpfs /run",
                 "mkdir -p /run/sshd"]
        for target in private_dirs:
            backing = os.path.join(self.home, "private" + target.replace("/", "_"))
            os.makedirs(backing)
            run(["cp", "-a", f"{target}/.", backing])
            lines.append(f"mount --bind {backing} {target}")
        ready = os.path.join(self.home, "ready")
        lines += [f": > {ready}", "exec sleep infinity"]
        self.holder = subprocess.Popen(
            ["ip", "netns", "exec", self.name, "unshare", "-m", "-u", "--propagation", "private", "sh", "-c",
             "\n".join(lines)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while not os.path.exists(ready):
            if self.holder.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"machine {self.letter} did not start: {self.holder.stderr.read().decode()}")
            time.sleep(0.02)

    def command(self, args):
        return ["nsenter", "-t", str(self.holder.pid), "-m", "-u", "-n", "--"] + list(args)

    def run(self, args, check=True, timeout=60):
        return run(self.command(args), check=check, timeout=timeout)

    def start(self, args, log_path):
        log = open(log_path, "ab")
        try:
            return subprocess.Popen(self.command(args), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                    start_new_session=True)
        finally:
            log.close()

    def kill_everything(self):
        """SIGKILL to every process of the machine, as a power cut would."""
        for _ in range(20):
            pids = processes_in(self.inode)
            if not pids:
                return
            for pid in pids:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.1)
        raise RuntimeError(f"machine {self.letter}: processes outlived SIGKILL: {processes_in(self.inode)}")

    def alive(self):
        return bool(processes_in(self.inode))

    # nftables in the machine's namespace: all it says to the others, and
    # they to it, is dropped; the callers' exchange still reaches it.
    def cut_off(self, others):
        peers = ", ".join(m.address for m in others)
        rules = (f"table inet partition {{\n"
                 f" chain in {{ type filter hook input priority 0; ip saddr {{ {peers} }} drop; }}\n"
                 f" chain out {{ type filter hook output priority 0; ip daddr {{ {peers} }} drop; }}\n}}\n")
        run(self.command(["nft", "-f", "-"]), input=rules)

    def heal(self):
        self.run(["nft", "delete", "table", "inet", "partition"])


def remove_abandoned(prefix="glr"):
    """Namespaces of an earlier rig whose process is gone (killed before it
    could clean up): every process in them killed, the namespaces deleted.
    What it found, for the log."""
    found = []
    names = os.listdir("/run/netns") if os.path.isdir("/run/netns") else []
    for name in names:
        match = re.fullmatch(prefix + r"(\d+)[a-z]", name)
        if not match or pid_alive(int(match.group(1))):
            continue
        for pid in processes_in(netns_inode(name)):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.2)
        run(["ip", "netns", "del", name], check=False)
        found.append(name)
    return found


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


class Rig:
    """The bridge's namespace (also where callers dial from) and the machines."""

    def __init__(self, work):
        self.work = work
        self.prefix = f"glr{os.getpid()}"
        self.exchange = f"{self.prefix}x"
        self.machines = []
        self.delay_processes = []
        self._own_netns = None

    def build(self, letters, private_dirs=()):
        run(["ip", "netns", "add", self.exchange])
        run(["ip", "-n", self.exchange, "link", "add", "br0", "address", EXCHANGE_MAC, "type", "bridge"])
        run(["ip", "-n", self.exchange, "addr", "add", f"{EXCHANGE_ADDRESS}/24", "dev", "br0"])
        for address in CALLER_ADDRESSES:
            run(["ip", "-n", self.exchange, "addr", "add", f"{address}/24", "dev", "br0"])
        run(["ip", "-n", self.exchange, "link", "set", "br0", "up"])
        run(["ip", "-n", self.exchange, "link", "set", "lo", "up"])
        for index, letter in enumerate(letters, start=1):
            self.machines.append(Machine(self, letter, index))
            self.machines[-1].build(private_dirs)

    def dial_from_exchange(self):
        """Moves this process into the exchange's network namespace, so that
        its sockets (the callers) reach the machines' addresses."""
        libc = ctypes.CDLL(None, use_errno=True)
        self._own_netns = os.open("/proc/self/ns/net", os.O_RDONLY)
        fd = os.open(f"/run/netns/{self.exchange}", os.O_RDONLY)
        try:
            if libc.setns(fd, CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns into the exchange")
        finally:
            os.close(fd)

    def machine(self, letter):
        return next(m for m in self.machines if m.letter == letter)

    def delay_with_wirefilter(self, delay="20+5U"):
        """Each machine's port leaves br0 for a bridge of its own with a tap of a
        vde switch; a wirefilter wires that switch to a hub switch, delaying
        all the machine sends by delay ms. Two machines talk through two
        wirefilters, each delaying one way. The exchange's br0 reaches the hub
        through a wirefilter that delays nothing."""
        x = ["ip", "netns", "exec", self.exchange]
        hub = os.path.join(self.work, "hub.vde")
        self._vde(x + ["vde_switch", "-s", hub], hub)
        links = [(m.letter, f"br-{m.letter}", ["-d", f"LR{delay}"]) for m in self.machines] + [("x", "br0", [])]
        switches, wires = [], []
        for name, bridge, delaying in links:
            switch = os.path.join(self.work, f"{name}.vde")
            tap = f"tap-{name}"
            run(["ip", "-n", self.exchange, "tuntap", "add", "dev", tap, "mode", "tap"])
            self._vde(x + ["vde_switch", "-s", switch, "-t", tap], switch)
            if bridge != "br0":
                run(["ip", "-n", self.exchange, "link", "add", bridge, "type", "bridge"])
                run(["ip", "-n", self.exchange, "link", "set", bridge, "up"])
                run(["ip", "-n", self.exchange, "link", "set", tap, "master", bridge, "up"])
            # Left is the machine's side. Its console is stdin: an open pipe keeps it running.
            wire = subprocess.Popen(x + ["wirefilter", "-v", f"{switch}:{hub}"] + delaying,
                                    stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.delay_processes.append(wire)
            switches.append(switch)
            wires.append((name, wire))
        self._wait_plugged(hub, switches, wires)
        # The exchange's tap joins br0 last: while a machine was still on br0,
        # a frame of it flooded into the hub would teach the switches that the
        # machine lies behind the exchange's link.
        for m in self.machines:
            run(["ip", "-n", self.exchange, "link", "set", f"port-{m.letter}", "nomaster"])
            run(["ip", "-n", self.exchange, "link", "set", f"port-{m.letter}", "master", f"br-{m.letter}"])
        run(["ip", "-n", self.exchange, "link", "set", "tap-x", "master", "br0", "up"])
        self._prove_links()

    def _wait_plugged(self, hub, switches, wires):
        """Every wirefilter running, and plugged into its switch and the hub
        (a plug is a data socket beside the switch's ctl)."""
        def plugs(switch):
            return len([e for e in os.listdir(switch) if e != "ctl"])
        deadline = time.monotonic() + 10
        while plugs(hub) < len(switches) or any(plugs(s) < 1 for s in switches):
            stopped = [name for name, wire in wires if wire.poll() is not None]
            if stopped or time.monotonic() > deadline:
                raise RuntimeError(f"wirefilters not plugged in (stopped: {stopped or 'none'}, "
                                   f"hub has {plugs(hub)} of {len(switches)})")
            time.sleep(0.02)

    def _prove_links(self, within=15):
        """A round trip over every delayed link: from the exchange to each
        machine and between machines. A connection refused at an unused port
        is an answer, and it also teaches the switches where each one is."""
        probe = ("import socket, sys\n"
                 "s = socket.socket(); s.settimeout(1)\n"
                 "try: s.connect((sys.argv[1], 9))\n"
                 "except ConnectionRefusedError: pass\n")
        pairs = [(None, m) for m in self.machines] + [(a, b) for a in self.machines for b in self.machines if a != b]
        for source, target in pairs:
            args = [sys.executable, "-c", probe, target.address]
            command = source.command(args) if source else ["ip", "netns", "exec", self.exchange] + args
            deadline = time.monotonic() + within
            while run(command, check=False, timeout=10).returncode != 0:
                if time.monotonic() > deadline:
                    where = f"machine {source.letter}" if source else "the exchange"
                    raise RuntimeError(f"no round trip from {where} to machine {target.letter} "
                                       f"over the wirefilters in {within} s")

    def undelay(self):
        """The machines' ports back on br0, the vde switches and wirefilters
        gone: what is left to do (stopping, unmounting) is not slowed down."""
        for process in self.delay_processes:
            process.kill()
            process.wait()
        if not self.delay_processes:
            return
        self.delay_processes = []
        for m in self.machines:
            run(["ip", "-n", self.exchange, "link", "set", f"port-{m.letter}", "nomaster"], check=False)
            run(["ip", "-n", self.exchange, "link", "set", f"port-{m.letter}", "master", "br0"], check=False)
        for name in [m.letter for m in self.machines] + ["x"]:
            run(["ip", "-n", self.exchange, "link", "del", f"tap-{name}"], check=False)
            if name != "x":
                run(["ip", "-n", self.exchange, "link", "del", f"br-{name}"], check=False)

    def _vde(self, args, socket_dir):
        process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.delay_processes.append(process)
        deadline = time.monotonic() + 5
        while not os.path.exists(os.path.join(socket_dir, "ctl")):
            if process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError(f"{args[4]} did not start ({socket_dir})")
            time.sleep(0.02)

    def delay_with_netem(self, delay="20ms", jitter="5ms"):
        for m in self.machines:
            m.run(["tc", "qdisc", "add", "dev", "eth0", "root", "netem", "delay", delay, jitter])

    def diagnose(self):
        """What a failure left on the links: the delaying processes still
        running, and each live machine's TCP connections with their queues."""
        if self.delay_processes:
            running = sum(p.poll() is None for p in self.delay_processes)
            print(f"--- link delay: {running} of {len(self.delay_processes)} processes running")
        for m in self.machines:
            if m.holder and m.holder.poll() is None:
                print(f"--- TCP of machine {m.letter}")
                print(m.run(["ss", "-tnio", "state", "established"], check=False, timeout=10).stdout)

    def remove(self):
        """Every process of every machine killed, every namespace deleted;
        what remains is reported rather than left silently."""
        problems = []
        if self._own_netns is not None:
            ctypes.CDLL(None).setns(self._own_netns, CLONE_NEWNET)
            os.close(self._own_netns)
            self._own_netns = None
        for process in self.delay_processes:
            process.kill()
            process.wait()
        for m in self.machines:
            if m.inode is None:
                continue
            try:
                m.kill_everything()
            except RuntimeError as e:
                problems.append(str(e))
            if m.holder:
                m.holder.wait()
        if os.path.exists(f"/run/netns/{self.exchange}"):
            for pid in processes_in(netns_inode(self.exchange)):
                if pid != os.getpid():
                    os.kill(pid, signal.SIGKILL)
        for name in [m.name for m in self.machines] + [self.exchange]:
            if os.path.exists(f"/run/netns/{name}"):
                done = run(["ip", "netns", "del", name], check=False)
                if done.returncode != 0:
                    problems.append(f"netns {name}: {done.stderr.strip()}")
        return problems
