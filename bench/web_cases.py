"""Browser callers of the node server over loopback (bench/web_callers.cpp
plays them on Beast's client side, answering as the web page does): CPU and
PSS of the listener and its node processes with a hundred callers at the
menu over 10 s, per caller, the time from the Enter after a name to the
first marquee step, and the bytes a step a browser caller gets, inside the
WebSocket's frames (the telnet stream, as telnet callers get it) and with
the frames' headers."""

import statistics
import subprocess
import time

import libraries
import listener_cases
import marquee_cases
from table import Row, figure

CALLERS = 100
SPAN_SECONDS = 10.0
CPU_GOAL = 0.003  # of one core, per caller
LOGON_RUNS = 21
LOGON_GOAL_MS = 50.0


class WebServer(listener_cases.NodeServer):
    """The node server on --listen-web; the callers' terminals (the page)
    decide the charset."""

    def __init__(self, tools, library, folder, nodes):
        super().__init__(tools, library, folder, nodes, charset=None, listen="--listen-web")

    def cpu_seconds(self):
        return super().cpu_seconds()[0]


def web_rows(tools, folder):
    library = libraries.indexed(tools, libraries.marquee_message(folder))
    (folder / "many").mkdir()
    server = WebServer(tools, library, folder / "many", CALLERS + 10)
    try:
        callers = subprocess.Popen([tools.web_callers, str(server.port), str(CALLERS)], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True)
        if callers.stdout.readline().strip() != "ready":
            raise RuntimeError("the web callers did not all reach the menu")
        time.sleep(2.0)  # every caller at the menu with the marquee running
        nodes = len(server.processes()) - 1
        start_cpu, start = server.cpu_seconds(), time.monotonic()
        time.sleep(SPAN_SECONDS)
        end_cpu, span = server.cpu_seconds(), time.monotonic() - start
        pss = server.pss_kib()
        callers.stdin.close()
        held = callers.stdout.readline().strip()
        callers.wait()
        if nodes != CALLERS or held != "held":
            raise RuntimeError(f"{nodes} node processes for {CALLERS} web callers ({held})")
    finally:
        server.stop()
    per_caller = (end_cpu - start_cpu) / span / CALLERS
    rows = [Row(f"CPU of the listener + {CALLERS} web callers at the menu, {SPAN_SECONDS:g} s, per caller",
                figure(per_caller * 100, "% of a core", 3), goal="< 0.3 %", met=per_caller < CPU_GOAL),
            Row(f"PSS of the listener + {CALLERS} web callers at the menu, per caller",
                figure(pss / CALLERS / 1024, "MiB", 2))]

    (folder / "one").mkdir()
    server = WebServer(tools, library, folder / "one", LOGON_RUNS + 2)
    try:
        out = subprocess.run([tools.web_callers, "--logon", str(server.port), str(LOGON_RUNS)], check=True,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True).stdout
    finally:
        server.stop()
    median = statistics.median(float(line) for line in out.split())
    rows.append(Row("web log-on: the Enter after the name to the first marquee step, loopback",
                    figure(median, "ms"), goal=f"< {LOGON_GOAL_MS:g} ms", met=median < LOGON_GOAL_MS))
    rows += step_byte_rows(tools, library, folder)
    return rows


def step_byte_rows(tools, library, folder):
    steps = listener_cases.STEP_PASSES * marquee_cases.Scroller(tools, library, False).pass_steps(folder)
    (folder / "bytes").mkdir()
    server = WebServer(tools, library, folder / "bytes", 2)
    try:
        out = subprocess.run([tools.web_callers, "--steps", str(server.port), str(steps)], check=True,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True).stdout
    finally:
        server.stop()
    payload, wire = (float(v) for v in out.split())
    budget = marquee_cases.BAUD_2400_BUDGET
    return [Row("bytes per marquee step, web caller as the page answers, inside the frames", figure(payload, "B/step"),
                goal=f"<= {budget:g} B/step", met=payload <= budget),
            Row("  the same with the WebSocket frames' headers", figure(wire, "B/step"),
                goal=f"<= {budget:g} B/step", met=wire <= budget)]
