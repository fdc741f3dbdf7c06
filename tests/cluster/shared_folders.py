"""The board's shared folder, mounted at the same path on every machine:
a GlusterFS volume replicated on all of them (the third brick the
arbiter), or one machine's folder served over SFTP and mounted with
sshfs, each made with the guide's own commands and fstab lines."""

import os
import shlex
import shutil
import subprocess
import time

from guide import ACCOUNT, GROUP, Guide, for_rig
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
    # Each glusterd keeps its peers, volumes and logs in these; every machine
    # gets its own (its own mount namespace), as separate hosts would.
    private_dirs = ("/var/lib/glusterd", "/var/log/glusterfs")

    def __init__(self, rig, source_dir):
        self.rig = rig
        self.guide = Guide(source_dir)
        self.create = self.guide.said(r"gluster volume create \S+ replica 3 arbiter 1 ")
        self.name = self.create.split()[3]
        self.settings = [p for p in self.guide.pieces if p.startswith(f"gluster volume set {self.name} ")]
        self.fstab = self.guide.said(rf"localhost:/{self.name} /srv/board glusterfs ")
        self.started = False
        self.mounted = []
        self.bricks = []

    def describe(self):
        return f"the guide's GlusterFS volume: {self.create.split(' 10.')[0]}; " + "; ".join(
            s.split(f"set {self.name} ")[1] for s in self.settings) + f"; fstab: {self.fstab}"

    def gluster(self, machine, *args, check=True, timeout=60):
        return machine.run(["gluster", "--mode=script", *args], check=check, timeout=timeout)

    def guide_says(self, machine, command, check=True):
        words = shlex.split(for_rig(command, self.rig.machines, mount_path(machine)))
        assert words[0] == "gluster", command
        return self.gluster(machine, *words[1:], check=check)

    def set_up(self):
        machines = self.rig.machines
        for m in machines:
            m.run(["glusterd", "-p", "/run/glusterd.pid"])
        for m in machines:
            wait_for(f"glusterd on {m.letter}", lambda m=m: self.gluster(m, "peer", "status", check=False).returncode == 0)
        first = machines[0]
        for address in ("10.0.0.2", "10.0.0.3"):
            self.guide_says(first, self.guide.said(rf"gluster peer probe {address}"))
        # The guide's check before step 3.
        self.guide.said(r"gluster pool list")
        wait_for("every peer in the cluster", lambda: self.gluster(first, "pool", "list").stdout.count("Connected")
                 == len(machines))
        for m in machines[1:]:
            wait_for(f"{m.letter} knowing its peers", lambda m=m: self.gluster(m, "pool", "list").stdout.count(
                "Connected") == len(machines))
        # A brick folder inside a filesystem of its own, as the guide asks (so no force).
        for m in machines:
            brick = os.path.join(m.home, "brick")
            os.makedirs(brick)
            m.run(["mount", "-t", "tmpfs", "-o", "size=256m,mode=0755", "tmpfs", brick])
            self.bricks.append(m)
            m.run(["sh", "-c", for_rig(self.guide.said(r"mkdir -p /srv/brick/board"), machines, mount_path(m)).replace(
                "/srv/brick", brick)])
        self.guide_says(first, self.create)
        for setting in self.settings:
            self.guide_says(first, setting)
        self.guide_says(first, self.guide.said(rf"gluster volume start {self.name}"))
        self.started = True
        for m in machines:
            self.mount(m)

    def mount(self, machine):
        path = mount_path(machine)
        os.makedirs(path, exist_ok=True)
        fstab = os.path.join(machine.home, "fstab")
        with open(fstab, "w") as f:
            f.write(for_rig(self.fstab, self.rig.machines, path) + "\n")
        deadline = time.monotonic() + 30
        while (done := machine.run(["mount", "-T", fstab, path], check=False)).returncode != 0:
            if time.monotonic() > deadline:
                raise RuntimeError(f"cannot mount the volume on {machine.letter} with the guide's fstab line: "
                                   f"{done.stderr.strip()}")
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
                    bricks = [f"{m.address}:{m.home}/brick/board" for m in dead]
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
        for m in self.bricks:
            if m.alive():
                m.run(["umount", "-l", os.path.join(m.home, "brick")], check=False)
        return problems


class SshfsShare:
    private_dirs = ()

    def __init__(self, rig, source_dir, server_letter="a"):
        self.rig = rig
        self.guide = Guide(source_dir)
        self.fstab = self.guide.said(r"glidran@10\.0\.0\.1:/srv/board /srv/board fuse\.sshfs ")
        self.sshd_lines = [self.guide.said(r"Subsystem sftp internal-sftp"), self.guide.said(r"Match User glidran"),
                           self.guide.said(r"ForceCommand internal-sftp"), self.guide.said(r"AllowTcpForwarding no")]
        self.server_letter = server_letter
        self.server = None
        self.mounted = []
        self.keys = os.path.join(rig.work, "ssh")

    def describe(self):
        return f"sshfs from machine {self.server_letter.upper()}, the guide's fstab line: {self.fstab}"

    def set_up(self):
        self.server = self.rig.machine(self.server_letter)
        os.makedirs(self.keys)
        os.chmod(self.rig.work, 0o711)
        os.chmod(self.keys, 0o755)  # sshd reads the authorized keys as the account
        for key in ("host_key", "caller_key"):
            run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(self.keys, key)])
        authorized = os.path.join(self.keys, "authorized_keys")
        with open(os.path.join(self.keys, "caller_key.pub")) as pub, open(authorized, "w") as out:
            out.write(pub.read())
        os.chmod(authorized, 0o644)
        # What the guide's one ssh by hand accepts: the serving machine's host key.
        with open(os.path.join(self.keys, "host_key.pub")) as pub, \
                open(os.path.join(self.keys, "known_hosts"), "w") as out:
            out.write(f"{self.server.address} {pub.read()}")
        config = os.path.join(self.keys, "sshd_config")
        sshd_guide = [for_rig(line, self.rig.machines, "/") for line in self.sshd_lines]
        sshd_guide[1] = sshd_guide[1].replace("glidran", ACCOUNT)
        with open(config, "w") as out:
            out.write(f"ListenAddress {self.server.address}:22\nHostKey {self.keys}/host_key\n"
                      f"AuthorizedKeysFile {authorized}\nPermitRootLogin no\n"
                      "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                      f"PidFile /run/sshd-share.pid\n{sshd_guide[0]}\n{sshd_guide[1]}\n    {sshd_guide[2]}\n"
                      f"    {sshd_guide[3]}\n")
        share = os.path.join(self.server.home, "share")
        os.makedirs(share)
        os.chmod(self.server.home, 0o711)
        shutil.chown(share, ACCOUNT, GROUP)
        os.chmod(share, 0o2770)
        self.server.run(["/usr/sbin/sshd", "-f", config, "-E", os.path.join(self.keys, "sshd.log")])
        for m in self.rig.machines:
            self.mount(m)

    def mount(self, machine):
        path = mount_path(machine)
        os.makedirs(path, exist_ok=True)
        line = for_rig(self.fstab, self.rig.machines, path,
                       more=[("glidran@10.0.0.1:/srv/board", f"glidran@{self.server.address}:{self.server.home}/share"),
                             ("/root/.ssh/glidran_board", f"{self.keys}/caller_key")])
        # The rig's known hosts, not root's own.
        fields = line.split()
        fields[3] += f",UserKnownHostsFile={self.keys}/known_hosts"
        fstab = os.path.join(machine.home, "fstab")
        with open(fstab, "w") as f:
            f.write(" ".join(fields) + "\n")
        deadline = time.monotonic() + 20
        while (done := machine.run(["mount", "-T", fstab, path], check=False)).returncode != 0:
            if time.monotonic() > deadline:
                raise RuntimeError(f"cannot mount the share on {machine.letter} with the guide's fstab line: "
                                   f"{done.stderr.strip()}")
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
