"""One board on three machines: network namespaces on a bridge of their
own, a shared folder on a real network filesystem, a pbhost listener on
each machine with its own node range, and callers dialling in over telnet.

usage: rig.py glusterfs|sshfs BIN_DIR SOURCE_DIR
Runs as root; exit 77 (skipped) when the host lacks what the rig needs,
unless CI is set. What each machine's callers saw ends the output."""

import ctypes
import glob
import os
import shutil
import signal
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from board import Board  # noqa: E402
from callers import Exchange  # noqa: E402
from cases import Cases  # noqa: E402
from machines import Rig, pid_alive, remove_abandoned  # noqa: E402
from shared_folders import GlusterVolume, SshfsShare  # noqa: E402

SKIP = 77
PR_SET_CHILD_SUBREAPER = 36
# Well inside the test's own timeout, so that cleanup always gets its turn;
# a 2-core CI machine runs both rigs beside the rest of the suite.
LIMIT_SECONDS = 1200

NEEDS = {
    "common": ["ip", "nsenter", "unshare", "nft", "tc", "wirefilter", "vde_switch"],
    "glusterfs": ["glusterd", "gluster", "mount.glusterfs"],
    "sshfs": ["sshfs", "/usr/sbin/sshd", "ssh-keygen"],
}


def missing(fs):
    lacking = [tool for tool in NEEDS["common"] + NEEDS[fs] if shutil.which(tool) is None]
    if os.geteuid() != 0:
        lacking.append("root")
    if not os.path.exists("/dev/fuse"):
        lacking.append("/dev/fuse")
    try:
        import pyte  # noqa: F401
    except ImportError:
        lacking.append("python3-pyte")
    return lacking


class OutOfTime(Exception):
    pass


def out_of_time(signo, frame):
    raise OutOfTime(f"signal {signo}: the rig ran out of time or was stopped")


def reap_orphans():
    """The daemons' own children, ours as the subreaper, once they are gone."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def main():
    fs, bin_dir, source_dir = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    lacking = missing(fs)
    if lacking:
        print(f"the {fs} rig needs: {', '.join(lacking)}")
        return 1 if os.environ.get("CI") else SKIP
    for signo in (signal.SIGALRM, signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signo, out_of_time)
    signal.alarm(LIMIT_SECONDS)
    # Daemons that fork into the background stay this process's children.
    ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1)

    started = time.monotonic()
    abandoned = remove_abandoned()
    for folder in glob.glob(os.path.join(tempfile.gettempdir(), "glidran-*fs-*-*")):
        pid = os.path.basename(folder).split("-")[2]
        if pid.isdigit() and not pid_alive(int(pid)):
            shutil.rmtree(folder, ignore_errors=True)
            abandoned.append(folder)
    if abandoned:
        print(f"removed what an earlier rig left: {', '.join(abandoned)}")
    work = tempfile.mkdtemp(prefix=f"glidran-{fs}-{os.getpid()}-")
    rig = Rig(work)
    folder = GlusterVolume(rig, source_dir) if fs == "glusterfs" else SshfsShare(rig, source_dir)
    board = Board(rig, bin_dir, source_dir)
    exchange = Exchange()
    cases = None
    failed = False
    try:
        rig.build("abc", folder.private_dirs)
        folder.set_up()
        print(f"shared folder: {folder.describe()}", flush=True)
        board.lay_out()
        board.start()
        rig.dial_from_exchange()
        cases = Cases(rig, folder, board, exchange, os.path.dirname(os.path.abspath(__file__)))
        failed = not cases.run_all()
    except Exception:
        traceback.print_exc()
        failed = True
    finally:
        signal.alarm(0)
        for signo in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(signo, signal.SIG_IGN)
        if failed:  # while the machines are as the failure left them
            for diagnose in (folder.diagnose, rig.diagnose):
                try:
                    diagnose()
                except Exception as e:
                    print(f"no diagnosis: {e}")
        problems = []
        for step in (rig.undelay, exchange.hang_up_all, board.stop):
            try:
                step()
            except Exception as e:  # cleanup goes on whatever one step did
                problems.append(f"{step.__qualname__}: {e}")
        for step in (folder.tear_down, rig.remove):
            try:
                problems += step()
            except Exception as e:
                problems.append(f"{step.__qualname__}: {e}")
        if failed or problems:
            for m in rig.machines:
                path = board.log_path(m)
                if os.path.exists(path):
                    print(f"--- sysop log of machine {m.letter} (last lines)")
                    with open(path, errors="replace") as f:
                        print("".join(f.readlines()[-40:]))
        shutil.rmtree(work, ignore_errors=True)
        reap_orphans()
        if cases:
            cases.report()
        for problem in problems:
            print(f"CLEANUP: {problem}")
        print(f"{fs} rig: {'FAILED' if failed or problems else 'passed'} in {time.monotonic() - started:.0f} s")
    return 1 if failed or problems else 0


if __name__ == "__main__":
    sys.exit(main())
