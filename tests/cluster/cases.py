"""The rig's cases, in the order they build on each other: callers on every
machine, a message across machines, the node list, a load of 1,000
messages, log-off and hang-up, a partition, then one machine killed while
the links are delayed and the latency is measured."""

import collections
import os
import statistics
import subprocess
import time
import traceback

from machines import CALLER_ADDRESSES
from shared_folders import mount_path

# Callers per machine: A's get nodes 1-5, B's 9-13, C's 17-20.
CALLERS = {"a": 5, "b": 5, "c": 4}
BULK = 1000
MENU_ROUNDS = 3  # messages each sender types at the menu, the rest are written
PARTITION_SECONDS = 30
LIBRARY_UNREADABLE = "No valid .GLx file."  # the scroller's last words when it cannot read its index
BOARD_SCAN_SECONDS = 2  # how often a listener reads the other machines' status files
STALE_SECONDS = 90  # a status file not touched for so long is a free node
LEAVE_W_BY = STALE_SECONDS + BOARD_SCAN_SECONDS


class Cases:
    def __init__(self, rig, folder, board, exchange, here):
        self.rig, self.folder, self.board, self.exchange = rig, folder, board, exchange
        self.writer = os.path.join(here, "event_writer.py")
        self.callers = {}
        self.results = []  # (case, passed, detail)
        self.seen_by_b = []
        self.latencies = []
        self.delay_how = ""

    # -- helpers
    def caller(self, label):
        return self.callers[label]

    def on(self, letter):
        return [c for label, c in self.callers.items() if label[0] == letter.upper() and not c.closed]

    def live(self):
        return [c for c in self.callers.values() if not c.closed]

    def dial(self, label):
        letter = label[0].lower()
        machine = self.rig.machine(letter)
        source = CALLER_ADDRESSES[len(self.callers)]
        c = self.exchange.dial(f"Caller {label}", machine.address, self.board.ports[letter], label, source)
        c.log_on()
        self.callers[label] = c
        return c

    def check(self, condition, what):
        if not condition:
            raise AssertionError(what)

    def settle(self, quiet=6, limit=90):
        """Every notice now due shown and dismissed: no caller has been shown
        one for quiet seconds (a notice waits at most a marquee pass)."""
        def calm():
            live = self.live()
            return (all(c.settled() for c in live)
                    and time.monotonic() - max((c.last_notice for c in live), default=0) > quiet)
        self.exchange.wait("every caller back at the menu, with no notice for a while", calm, limit)

    def messages_to(self, receiver, text):
        return [m for m in receiver.messages if m[2] == text]

    def write_events(self, machine, sender, tag, count, receivers, gap=0.0):
        args = ["/usr/bin/python3", self.writer, os.path.join(mount_path(machine), "events"), str(sender.node),
                sender.name, tag, str(count), *[str(r.node) for r in receivers]]
        if gap:
            args.insert(2, f"--gap={gap}")
        return subprocess.Popen(machine.command(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def run_case(self, name, body):
        started = time.monotonic()
        try:
            detail = body() or ""
            self.results.append((name, True, f"{detail} ({time.monotonic() - started:.1f} s)"))
            print(f"ok    {name}: {detail}", flush=True)
            return True
        except Exception as e:
            traceback.print_exc()
            self.results.append((name, False, str(e)))
            print(f"FAIL  {name}: {e}", flush=True)
            return False

    def run_all(self):
        steps = [("callers log on across machines", self.log_ons),
                 ("node 3 (A) to node 12 (B)", self.one_message),
                 ("W on every machine", self.who_everywhere),
                 (f"{BULK} messages from 8 senders", self.bulk),
                 ("log-off and hang-up across machines", self.log_off_and_hang_up),
                 (f"B cut off for {PARTITION_SECONDS} s", self.partition),
                 ("C killed, links delayed", self.kill)]
        # GLIDRAN_RIG_ONLY=partition,kill: the callers log on, then only those.
        only = [w for w in os.environ.get("GLIDRAN_RIG_ONLY", "").split(",") if w]
        for name, body in steps:
            if only and body.__name__ not in only + ["log_ons"]:
                continue
            if not self.run_case(name, body):
                return False
        return True

    # -- the cases
    def log_ons(self):
        order = []
        for letter, count in CALLERS.items():
            # A listener learns of the other machines' callers at its next
            # pass over the status files: a log-on sooner than that is not
            # announced to them.
            self.exchange.pump(BOARD_SCAN_SECONDS + 1)
            for i in range(1, count + 1):
                order.append(self.dial(f"{letter.upper()}{i}"))
        first = self.board.ranges()
        for c in order:
            low, high = first[c.label[0].lower()]
            self.check(low <= c.node <= high, f"{c.label} got node {c.node}, outside {low}-{high}")
        self.check(len({c.node for c in order}) == len(order), "a node number was given twice")
        self.settle()
        for i, c in enumerate(order):
            for later in order[i + 1:]:
                n = c.user_notices.count((later.name, "on to", later.node))
                self.check(n == 1, f"{c.label} saw {later.label}'s log-on {n} times; it saw {c.user_notices}")
        return f"{len(order)} callers, each saw every later log-on once"

    def one_message(self):
        a3, b4 = self.caller("A3"), self.caller("B4")
        self.check((a3.node, b4.node) == (3, 12), f"nodes {a3.node}, {b4.node}")
        said = a3.send_message(12, "Hello node twelve")
        self.check(said == "Message sent to node 12.", f"A3 was told {said!r}")
        self.exchange.wait("B4 to show the message", lambda: self.messages_to(b4, "Hello node twelve"), 20)
        self.exchange.pump(3)
        got = self.messages_to(b4, "Hello node twelve")
        self.check(len(got) == 1 and got[0][:2] == (a3.name, 3), f"B4 saw {got}")
        return "shown once, from Caller A3 on node 3"

    def who_lists_everyone(self, viewer, expected):
        viewer.last_listing = "\n".join(viewer.who())
        return [c.label for c in expected if c.name not in viewer.last_listing]

    def who_everywhere(self):
        for letter in "abc":
            viewer = self.on(letter)[0]
            absent = self.who_lists_everyone(viewer, self.live())
            self.check(not absent, f"W on {letter.upper()} lacks {absent}:\n{viewer.last_listing}")
        return f"each machine's W lists all {len(self.live())} callers"

    def bulk(self):
        """Eight senders, each to every caller on the other machines; every
        caller receives. Shown: (receiver's node, sender, sender's node, text)."""
        senders = [self.caller(x) for x in ("A1", "A2", "A3", "B1", "B2", "B3", "C1", "C2")]
        everyone = self.live()
        elsewhere = {s.label: [r for r in everyone if r.label[0] != s.label[0]] for s in senders}
        before = {r.label: len(r.messages) for r in everyone}
        expected = collections.Counter()
        typed = 0
        for round_ in range(MENU_ROUNDS):
            for i, s in enumerate(senders):
                r = elsewhere[s.label][(i + round_) % len(elsewhere[s.label])]
                text = f"menu{s.node}-{round_ + 1}"
                for _ in range(50):
                    said = s.send_message(r.node, text)
                    if said.startswith("Message sent"):
                        break
                    self.check("has not yet read" in said, f"{s.label} was told {said!r}")
                    self.exchange.pump(0.3)
                expected[(r.node, s.name, s.node, text)] += 1
                typed += 1
        per_sender, extra = divmod(BULK - typed, len(senders))
        writers = []
        for i, s in enumerate(senders):
            count = per_sender + (1 if i < extra else 0)
            machine = self.rig.machine(s.label[0].lower())
            writers.append((s, count, self.write_events(machine, s, f"bulk{s.node}", count, elsewhere[s.label])))
        self.exchange.wait("the writers", lambda: all(w.poll() is not None for _, _, w in writers), 400)
        for s, count, w in writers:
            out, err = w.communicate()
            lines = out.splitlines()
            self.check(w.returncode == 0 and lines and lines[-1] == str(count),
                       f"{s.label}'s writer: {out.strip()[-200:]} {err.strip()[-400:]}")
            for line in lines[:-1]:
                text, receiver, _ = line.split()
                expected[(int(receiver), s.name, s.node, text)] += 1
        total = sum(expected.values())
        self.check(total == BULK, f"{total} messages sent, not {BULK}")

        def shown():
            seen = collections.Counter()
            for r in everyone:
                seen.update((r.node,) + m[:3] for m in r.messages[before[r.label]:])
            return seen

        self.exchange.wait(f"{total} messages shown", lambda: sum(shown().values()) >= total, 400)
        self.exchange.pump(3)
        seen = shown()
        lost = expected - seen
        twice = {k: v for k, v in seen.items() if v > 1}
        stray = seen - expected
        self.check(not lost and not twice and not stray,
                   f"lost {len(lost)} {list(lost)[:5]}, twice {list(twice)[:5]}, stray {list(stray)[:5]}")
        spread = ", ".join(f"{r.label} {len(r.messages) - before[r.label]}" for r in everyone)
        return f"{total} shown exactly once to the right node ({typed} typed at menus, the rest written as nodes do); {spread}"

    def log_off_and_hang_up(self):
        a2, b2, c1 = self.caller("A2"), self.caller("B2"), self.caller("C1")
        a2.quit()
        self.exchange.wait("A2 hung up", lambda: a2.closed, 20)
        said = c1.ask_hang_up(b2.node)
        self.check(said == f"Asked node {b2.node} to hang up.", f"C1 was told {said!r}")
        self.exchange.wait("B2 hung up", lambda: b2.closed, 30)
        self.check(b2.shut_down, "B2's line closed without its hang-up screen")
        self.settle()
        for c in self.live():
            for gone in (a2, b2):
                n = c.user_notices.count((gone.name, "off of", gone.node))
                self.check(n == 1, f"{c.label} saw {gone.label}'s log-off {n} times")
        absent = self.who_lists_everyone(self.caller("B1"), self.live())
        self.check(not absent, f"W lacks {absent}")
        return "A2 quit, B2 hung up by C1; every caller saw both log-offs once"

    def partition(self):
        b = self.rig.machine("b")
        others = [m for m in self.rig.machines if m is not b]
        a1, a3, a4, c1, c3 = (self.caller(x) for x in ("A1", "A3", "A4", "C1", "C3"))
        b1, b4 = self.caller("B1"), self.caller("B4")
        for c in self.on("b"):
            c.auto_enter = False  # what B's callers see is left on their screens
        before = {c.label: len(c.messages) for c in self.live()}
        b.cut_off(others)
        cut_at = time.monotonic()
        said_a1 = a1.send_message(c3.node, "during the cut, A to C")
        said_c1 = c1.send_message(a4.node, "during the cut, C to A")
        said_a3 = a3.send_message(b4.node, "during the cut, A to B")
        b1.send("m")  # B's caller tries too; its menu may not answer
        self.exchange.pump(1)
        b1.send(f"{a4.node}\rduring the cut, B to A\r")
        self.exchange.wait("A and C's messages", lambda: self.messages_to(c3, "during the cut, A to C")
                           and self.messages_to(a4, "during the cut, C to A"), 25)
        carried_on = time.monotonic() - cut_at
        who_on_a = "\n".join(a1.who())
        self.exchange.pump(max(0.0, PARTITION_SECONDS - (time.monotonic() - cut_at)))
        # The menu's prompt and the rows below: the dialog, the status line and
        # whatever the scroller printed there.
        self.seen_by_b.append(("during the cut", {c.label: [r.rstrip() for r in c.rows()[16:] if r.strip()]
                                                 for c in self.on("b")}))
        b.heal()
        healed_at = time.monotonic()
        self.folder.start_heal()
        for c in self.on("b"):
            c.auto_enter = True
        # A scroller that could not read its library said so and left the
        # menu waiting for a key: B's callers press Enter while it does.
        pressed = collections.Counter()
        last_press = {}

        def carry_on():
            stuck = [c for c in self.on("b") if c.current is None and c.shows(LIBRARY_UNREADABLE)]
            for c in stuck:
                if time.monotonic() - last_press.get(c.label, 0) > 3:
                    c.send("\r")
                    pressed[c.label] += 1
                    last_press[c.label] = time.monotonic()
            return self.messages_to(b4, "during the cut, A to B") and not stuck

        try:
            self.exchange.wait("A to B's message on B4, and B's menus back", carry_on, 90)
        except AssertionError as e:
            raise AssertionError(f"{e}; B4 shows:\n" + "\n".join(b4.rows())) from None
        shown_after = time.monotonic() - healed_at
        self.settle()
        self.seen_by_b.append(("pressing Enter after healing, as the scroller could not read its library",
                               {label: [f"{n} times"] for label, n in pressed.items()}))
        self.seen_by_b.append(("after healing", {
            c.label: [f"message from {m[0]} (node {m[1]}): {m[2]}" for m in c.messages[before[c.label]:]]
            + [r.rstrip() for r in c.rows()[16:] if r.strip()] for c in self.on("b")}))
        for c in self.live():
            texts = [m[2] for m in c.messages[before[c.label]:]]
            twice = [t for t, n in collections.Counter(texts).items() if n > 1]
            self.check(not twice, f"{c.label} saw {twice} twice")
        for receiver, text in ((c3, "during the cut, A to C"), (a4, "during the cut, C to A"),
                               (b4, "during the cut, A to B")):
            self.check(len(self.messages_to(receiver, text)) == 1, f"{receiver.label}: {text!r} not shown once")
        b_names = [c.label for c in self.on("b") if c.name not in who_on_a]
        return (f"A and C carried on (both messages shown {carried_on:.1f} s into the cut; senders told "
                f"{said_a1!r}, {said_c1!r}); A3 to B4 was told {said_a3!r} and shown once, {shown_after:.1f} s "
                f"after healing; B to A: {len(self.messages_to(a4, 'during the cut, B to A'))} shown; "
                f"W on A during the cut lacked {b_names or 'nobody'}; {self.folder.heal_pending()} entries "
                f"still to heal at the end")

    def kill(self):
        """C killed on delayed links: its nodes' status files stop being
        refreshed, so they leave W between 60 and 90 s later. The latency
        is measured meanwhile, on A and B."""
        c = self.rig.machine("c")
        gone = self.on("c")
        self.delay_links()
        killed_at = time.monotonic()
        c.kill_everything()
        # A dead machine's kernel would not even close its callers' lines;
        # C's still does, mostly. Those still open after a while hang up.
        try:
            self.exchange.wait("C's callers cut", lambda: all(x.closed for x in gone), 10)
        except AssertionError:
            pass
        self.noticed_kill = sum(x.closed for x in gone)
        for x in gone:
            x.hang_up()
        a1, b4 = self.caller("A1"), self.caller("B4")
        said = a1.send_message(b4.node, "after C died")
        self.check(said == f"Message sent to node {b4.node}.", f"A1 was told {said!r}")
        # B4 first takes the log-off notices of C's callers, a band pass and
        # an alert each, over delayed links: a bound against losing it, well
        # inside the 90 s the case waits for C's nodes to leave W anyway.
        self.exchange.wait("the message after C died", lambda: self.messages_to(b4, "after C died"), 80)
        self.measure_latency()
        measured = time.monotonic() - killed_at
        viewers = [self.caller("A3"), self.caller("B3")]
        still_there, gone_from = {}, {}
        while len(gone_from) < len(viewers):
            for v in viewers:
                if v.label in gone_from:
                    continue
                absent = len(self.who_lists_everyone(v, gone))
                listed = v.listed_at - killed_at
                if absent == len(gone):
                    gone_from[v.label] = listed
                elif listed > LEAVE_W_BY:
                    raise AssertionError(f"C's nodes still in W on {v.label} {listed:.0f} s after the kill:\n"
                                         f"{v.last_listing}")
                else:
                    still_there[v.label] = listed
            self.exchange.pump(1)
        self.settle()
        for x in self.live():
            for g in gone:
                n = x.user_notices.count((g.name, "off of", g.node))
                self.check(n == 1, f"{x.label} saw {g.label}'s log-off {n} times")
        # Long enough for a status file that was never read again to look stale.
        self.exchange.pump(max(0.0, killed_at + LEAVE_W_BY + 5 - time.monotonic()))
        for v in viewers:
            absent = self.who_lists_everyone(v, self.live())
            self.check(not absent, f"{absent} left W on {v.label} with C's nodes:\n{v.last_listing}")
        left = ", ".join(f"on {label[0]} between {still_there.get(label, 0):.0f} and {at:.0f} s"
                         for label, at in gone_from.items())
        return (f"{self.noticed_kill} of C's {len(gone)} callers saw their line close; "
                f"A and B carried on; C's nodes left W {left} after the kill (latency measured in its first "
                f"{measured:.0f} s), their log-offs shown once on A and B, whose callers all stayed in W; "
                f"{self.latency_summary()}")

    def delay_links(self):
        try:
            self.rig.delay_with_wirefilter("20+5U")
            self.delay_how = "vde wirefilter, 20 ms +/- 5 ms (uniform) on each machine's link, one way"
        except Exception as e:
            self.delay_how = f"tc netem 20ms 5ms on each machine's link (wirefilter could not: {e})"
            self.rig.undelay()
            self.rig.delay_with_netem()
        # The links are new to the bridges: a first exchange learns them.
        for m in self.rig.machines:
            if m.alive():
                m.run(["ls", os.path.join(mount_path(m), "events")], check=False, timeout=30)
        self.exchange.pump(2)

    def measure_latency(self, per_sender=6):
        pairs = [(self.caller(s), s[0].lower(), [self.caller(r)]) for s, r in
                 (("A1", "B4"), ("A3", "B5"), ("B1", "A4"), ("B3", "A5"))]
        writers = [(s, self.write_events(self.rig.machine(m), s, f"timed{s.node}", per_sender, rs, gap=0.5))
                   for s, m, rs in pairs]
        self.exchange.wait("the timed writers", lambda: all(w.poll() is not None for _, w in writers), 120)
        for s, w in writers:
            out, err = w.communicate()
            self.check(w.returncode == 0, f"{s.label}'s timed writer: {err.strip()[-300:]}")
            for line in out.splitlines()[:-1]:
                text, receiver, at = line.split()
                r = next(x for x in self.live() if x.node == int(receiver))
                self.exchange.wait(f"{text} on {r.label}", lambda: self.messages_to(r, text), 60)
                self.latencies.append(self.messages_to(r, text)[0][3] - float(at))

    def latency_summary(self):
        if not self.latencies:
            return "no latency measured"
        ms = sorted(x * 1000 for x in self.latencies)
        p99 = ms[min(len(ms) - 1, int(round(0.99 * (len(ms) - 1))))]
        return (f"message written to notice on the other machine, {len(ms)} messages over {self.delay_how}: "
                f"median {statistics.median(ms):.0f} ms, p99 {p99:.0f} ms (each: {', '.join(f'{x:.0f}' for x in ms)})")

    # -- what the callers saw
    def report(self):
        print("=== what each machine's callers saw")
        for letter in "ABC":
            for c in [x for label, x in self.callers.items() if label[0] == letter]:
                kinds = collections.Counter(kind for _, kind, _ in c.user_notices)
                print(f"{c.label} (node {c.node}, {c.name}): {len(c.messages)} messages, "
                      f"{kinds['on to']} log-on and {kinds['off of']} log-off notices"
                      f"{', hung up by request' if c.shut_down else ''}{', line closed' if c.closed else ''}")
        for when, seen in self.seen_by_b:
            print(f"--- B's callers {when}:")
            for label, lines in seen.items():
                for line in lines:
                    print(f"  {label}: {line}")
        if self.latencies:
            print(f"=== delay: {self.latency_summary()}")
        print("=== cases")
        for name, passed, detail in self.results:
            print(f"{'ok  ' if passed else 'FAIL'} {name}: {detail}")
