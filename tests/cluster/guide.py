"""The sysop's guide (docs/several-machines.md) as the rig runs it: the
commands and fstab lines are read from the page and only the machines'
addresses, the paths and the account are put in for the rig's own, so
that a guide that stops working fails the rig. A command the page no
longer gives is a failure too."""

import os
import re

PAGE = os.path.join("docs", "several-machines.md")
GUIDE_ADDRESSES = ["10.0.0.1", "10.0.0.2", "10.0.0.3"]
# The rig's service account: one that exists with the same ids on every
# machine (the namespaces share /etc/passwd), as the guide asks.
ACCOUNT, GROUP = "nobody", "nogroup"


class Guide:
    def __init__(self, source_dir):
        with open(os.path.join(source_dir, PAGE), encoding="utf-8") as f:
            text = f.read()
        self.pieces = re.findall(r"`([^`\n]+)`", text)
        in_block = False
        for line in text.split("\n"):
            if line.strip().startswith("```"):
                in_block = not in_block
            elif in_block and line.strip():
                self.pieces.append(line.strip())

    def said(self, pattern):
        """The one command or line of the page that matches pattern."""
        found = [p for p in self.pieces if re.match(pattern, p)]
        if not found:
            raise RuntimeError(f"{PAGE} no longer gives a command like {pattern!r}")
        return found[0]


def for_rig(command, machines, mount, nodes=None, account=ACCOUNT, group=GROUP, more=()):
    """command with the guide's addresses, board path and account made the rig's."""
    for old, new in more:
        command = command.replace(old, new)
    for guide_address, machine in zip(GUIDE_ADDRESSES, machines):
        command = command.replace(f"{guide_address}:/srv/brick/board", f"{machine.address}:{machine.home}/brick/board")
        command = command.replace(guide_address, machine.address)
    command = command.replace("/srv/board", mount)
    if nodes:
        command = re.sub(r"node\{1\.\.\d+\}", f"node{{1..{nodes}}}", command)
    command = re.sub(r"-g glidran\b", f"-g {group}", command)
    command = re.sub(r"-u glidran\b", f"-u {account}", command)
    return re.sub(r"\bglidran@", f"{account}@", command)
