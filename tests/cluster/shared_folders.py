"""The board's shared folder, mounted at the same path on every machine:
a GlusterFS volume replicated on all of them, or one machine's folder
served over SFTP and mounted with sshfs."""

import os
import subprocess
import time

from machines import run

MOUNT_POINT = "board"


def wait_for(what, check, limit=30):
    deadline = time.monotonic() + limit
    while True:
        if check():
            return
        if time.monotonic() > deadline:
            raise RuntimeError(f"gave up waiting for {what}")
        time.sleep(0.2)


class GlusterVolume:
    name = "glidran"
    # Each glusterd keeps its peers, volumes and logs in these; every machine
    # gets its own (its own mount namespace), as separate hosts would.
    private_dirs = ("/var/lib/glusterd", "/var/log/glusterfs")
    # Kernel caches off: a name linked or renamed on one machine is what the
    # next open on another finds.
    mount_options = "entry-timeout=0,attribute-timeout=0,negative-timeout=0"

    def __init__(self, rig, ping_timeout=5, heal_timeout=5):
        self.rig = rig
        self.ping_timeout = ping_timeout
        self.heal_timeout = heal_timeout
        self.started = False
        self.mounted = []

    def describe(self):
        return (f"GlusterFS volume replica {len(self.rig.machines)}, network.ping-timeout {self.ping_timeout}, "
                f"cluster.heal-timeout {self.heal_timeout}, mount -t glusterfs -o {self.mount_options}")

    def gluster(self, machine, *args, check=True, timeout=60):
        return machine.run(["gluster", "--mode=script", *args], check=check, timeout=timeout)

    def set_up(self):
        machines = self.rig.machines
        for m in machines:
            m.run(["glusterd", "-p", "/run/glusterd.pid"])
        for m in machines:
            wait_for(f"glusterd on {m.letter}", lambda m=m: self.gluster(m, "peer", "status", check=False).returncode == 0)
        first = machines[0]
        for m in machines[1:]:
            self.gluster(first, "peer", "probe", m.address)
        wait_for("every peer in the cluster", lambda: self.gluster(first, "pool", "list").stdout.count("Connected")
                 == len(machines))
        for m in machines[1:]:
            wait_for(f"{m.letter} knowing its peers", lambda m=m: self.gluster(m, "pool", "list").stdout.count(
                "Connected") == len(machines))
        bricks = []
        for m in machines:
            os.makedirs(os.path.join(m.home, "brick"))
            bricks.append(f"{m.address}:{m.home}/brick")
        # force: the bricks are folders of the root filesystem here.
        self.gluster(first, "volume", "create", self.name, "replica", str(len(machines)), *bricks, "force")
        self.gluster(first, "volume", "set", self.name, "network.ping-timeout", str(self.ping_timeout))
        # A machine back from a cut reads its own brick, stale until the
        # self-heal daemon has copied what it missed: look every few seconds
        # rather than every ten minutes.
        self.gluster(first, "volume", "set", self.name, "cluster.heal-timeout", str(self.heal_timeout))
        self.gluster(first, "volume", "start", self.name)
        self.started = True
        for m in machines:
            self.mount(m)

    def mount(self, machine):
        path = mount_path(machine)
        os.makedirs(path, exist_ok=True)
        deadline = time.monotonic() + 30
        while machine.run(["mount", "-t", "glusterfs", "-o", self.mount_options, f"127.0.0.1:/{self.name}", path],
                          check=False).returncode != 0:
            if time.monotonic() > deadline:
                raise RuntimeError(f"cannot mount the volume on {machine.letter}")
            time.sleep(0.5)
        self.mounted.append(machine)

    def start_heal(self):
        self.gluster(self.rig.machines[0], "volume", "heal", self.name, check=False)

    def heal_pending(self):
        """Entries the self-heal daemon has still to copy, brick by brick."""
        out = self.gluster(self.rig.machines[0], "volume", "heal", self.name, "info", check=False).stdout
        return sum(int(line.split(":")[1]) for line in out.splitlines() if line.startswith("Number of entries:")
                   and line.split(":")[1].strip().isdigit())

    def diagnose(self):
        live = [m for m in self.rig.machines if m.alive()]
        if live:
            print(self.gluster(live[0], "volume", "status", self.name, check=False).stdout)
        for m in live:
            logs = os.path.join(m.home, "private_var_log_glusterfs")
            for name in sorted(os.listdir(logs)) if os.path.isdir(logs) else []:
                if name.endswith(".log") and "board" in name:
                    with open(os.path.join(logs, name), errors="replace") as f:
                        print(f"--- {m.letter}: {name}\n" + "".join(f.readlines()[-15:]))

    def tear_down(self):
        problems = []
        for m in self.mounted:
            if m.alive() and m.run(["umount", mount_path(m)], check=False).returncode != 0:
                m.run(["umount", "-l", mount_path(m)], check=False)
        live = [m for m in self.rig.machines if m.alive()]
        if self.started and live:
            try:
                self.gluster(live[0], "volume", "stop", self.name, "force", timeout=40, check=False)
                # A dead machine's brick and then its peer go first, or the
                # volume cannot be deleted.
                dead = [m for m in self.rig.machines if not m.alive()]
                if dead:
                    bricks = [f"{m.address}:{m.home}/brick" for m in dead]
                    replicas = str(len(self.rig.machines) - len(dead))
                    self.gluster(live[0], "volume", "remove-brick", self.name, "replica", replicas, *bricks, "force",
                                 timeout=40, check=False)
                for m in dead:
                    self.gluster(live[0], "peer", "detach", m.address, "force", timeout=40, check=False)
                done = self.gluster(live[0], "volume", "delete", self.name, timeout=40, check=False)
                if done.returncode != 0:
                    problems.append(f"volume delete: {done.stderr.strip() or done.stdout.strip()}")
            except subprocess.TimeoutExpired:
                problems.append("the volume did not stop in time")
        return problems


class SshfsShare:
    private_dirs = ()
    # No kernel or sshfs caches: names and attributes are asked of the server
    # each time. Renames go over OpenSSH's posix-rename extension, which sshfs
    # uses whenever the server offers it (workaround=rename would unlink
    # first: not atomic).
    cache_options = "dir_cache=no,entry_timeout=0,attr_timeout=0,negative_timeout=0"

    def __init__(self, rig, server_letter="a"):
        self.rig = rig
        self.server_letter = server_letter
        self.server = None
        self.mounted = []
        self.keys = os.path.join(rig.work, "ssh")

    def describe(self):
        return f"sshfs from machine {self.server_letter.upper()}'s sshd, -o {self.cache_options},reconnect,ServerAliveInterval=5"

    def set_up(self):
        self.server = self.rig.machine(self.server_letter)
        os.makedirs(self.keys)
        for key in ("host_key", "caller_key"):
            run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(self.keys, key)])
        authorized = os.path.join(self.keys, "authorized_keys")
        with open(os.path.join(self.keys, "caller_key.pub")) as pub, open(authorized, "w") as out:
            out.write(pub.read())
        config = os.path.join(self.keys, "sshd_config")
        with open(config, "w") as out:
            out.write(f"ListenAddress {self.server.address}:22\nHostKey {self.keys}/host_key\n"
                      f"AuthorizedKeysFile {authorized}\nPermitRootLogin prohibit-password\n"
                      "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                      f"PidFile /run/sshd-share.pid\nSubsystem sftp internal-sftp\n")
        os.makedirs(os.path.join(self.server.home, "share"))
        self.server.run(["/usr/sbin/sshd", "-f", config, "-E", os.path.join(self.keys, "sshd.log")])
        for m in self.rig.machines:
            self.mount(m)

    def mount(self, machine):
        path = mount_path(machine)
        os.makedirs(path, exist_ok=True)
        options = (f"IdentityFile={self.keys}/caller_key,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
                   f"reconnect,ServerAliveInterval=5,ServerAliveCountMax=3,{self.cache_options}")
        deadline = time.monotonic() + 20
        while machine.run(["sshfs", "-o", options, f"root@{self.server.address}:{self.server.home}/share", path],
                          check=False).returncode != 0:
            if time.monotonic() > deadline:
                raise RuntimeError(f"cannot mount the share on {machine.letter}")
            time.sleep(0.3)
        self.mounted.append(machine)

    def start_heal(self):
        pass

    def heal_pending(self):
        return 0

    def diagnose(self):
        pass

    def tear_down(self):
        for m in self.mounted:
            if m.alive() and m.run(["umount", mount_path(m)], check=False, timeout=20).returncode != 0:
                m.run(["umount", "-l", mount_path(m)], check=False)
        return []


def mount_path(machine):
    """The same path on every machine, as a sysop would have it: each mounts
    its own view there, in its own mount namespace."""
    return os.path.join(machine.rig.work, MOUNT_POINT)
