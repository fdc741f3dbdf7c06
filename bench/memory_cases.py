"""Memory per caller (PSS of the listener and its nodes, divided by the
callers) with 10, 100 and 250 telnet callers logged on, on a board of 250
nodes: it should stay flat however many others are on."""

import time

import libraries
from listener_cases import NodeServer, _allow_sockets, log_on_all, read_until
from table import Row, figure

COUNTS = (10, 100, 250)
NODES = 250
FLAT_GOAL = 1.10  # at 250 callers over 100 (at 10, the listener's share is spread over few)


def _pss_per_caller(tools, library, folder, count):
    (folder / f"memory{count}").mkdir()
    _allow_sockets(count)
    server = NodeServer(tools, library, folder / f"memory{count}", NODES)
    calls = []
    try:
        calls = log_on_all(server.port, count)
        for sock in calls:
            read_until(sock, b"Select an option")
        time.sleep(1)  # every node at the menu
        return server.pss_kib() / count
    finally:
        for sock in calls:
            sock.close()
        server.stop()


def memory_rows(tools, folder):
    library = libraries.indexed(tools, libraries.marquee_message(folder))
    per_caller = {count: _pss_per_caller(tools, library, folder, count) for count in COUNTS}
    rows = [Row(f"memory per telnet caller (PSS) with {count} callers on, {NODES} nodes",
                figure(kib / 1024, "MiB", 2)) for count, kib in per_caller.items()]
    growth = per_caller[COUNTS[-1]] / per_caller[COUNTS[1]]
    rows.append(Row(f"memory per caller: {COUNTS[-1]} callers over {COUNTS[1]}", f"{growth:.2f}",
                    goal=f"<= {FLAT_GOAL:g}", met=growth <= FLAT_GOAL))
    return rows
