"""Node messages written the way a node writes them, for the bulk of a
load: the record whole under a temporary name, then linked to its event
name, which fails while the last one to that node is unread. Runs on one
machine (inside its namespaces), as node SENDER; prints how many it wrote.

usage: event_writer.py [--gap=SECONDS] EVENT_DIR SENDER SENDER_NAME TAG COUNT RECEIVER...
Message k reads "TAG-k"; receivers take turns, a busy one is skipped. Each
message's line says its text, its receiver and when (CLOCK_MONOTONIC, which
the rig's namespaces share) it was linked into place; the last line is the
count. --gap waits between messages."""

import errno
import os
import sys
import tempfile
import time

NAME_SIZE, TEXT_SIZE = 39, 60


def field(text, size):
    data = text.encode("cp437")[:size]
    return data + b"\0" * (size - len(data))


def deliver(folder, name, record):
    fd, temp = tempfile.mkstemp(prefix=".pbhost-", dir=folder)
    try:
        os.fchmod(fd, 0o644)
        os.write(fd, record)
        os.close(fd)
        # sshfs over a slow link may not yet know the file it has just made
        # when the link comes: a moment later it does.
        for _ in range(20):
            try:
                os.link(temp, os.path.join(folder, name))
                return True
            except FileNotFoundError:
                time.sleep(0.05)
        os.link(temp, os.path.join(folder, name))
        return True
    except OSError as e:
        if e.errno == errno.EEXIST:
            return False
        raise
    finally:
        os.unlink(temp)


def main():
    args = sys.argv[1:]
    gap = float(args.pop(0).split("=")[1]) if args[0].startswith("--gap=") else 0.0
    folder, sender, sender_name, tag, count = args[0], int(args[1]), args[2], args[3], int(args[4])
    receivers = [int(r) for r in args[5:]]
    written, turn, deadline = 0, 0, time.monotonic() + 240
    while written < count:
        for _ in receivers:
            receiver = receivers[turn % len(receivers)]
            turn += 1
            text = f"{tag}-{written + 1}"
            if deliver(folder, f"IN_MSG{sender}.{receiver}", field(sender_name, NAME_SIZE) + field(text, TEXT_SIZE)):
                print(text, receiver, time.monotonic())
                written += 1
                time.sleep(gap)
                break
        else:
            if time.monotonic() > deadline:
                break
            time.sleep(0.01)  # every receiver has one unread: give them time
    print(written)


if __name__ == "__main__":
    main()
