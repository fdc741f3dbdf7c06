"""Callers over telnet (Python's telnetlib does the protocol, refusing every
option as a plain client would), each with a pyte screen of what it was
sent. Every caller is pumped by one loop, so a caller waiting for a screen
never leaves another's notice unanswered."""

import re
import selectors
import time
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import telnetlib

import pyte

COLS, ROWS = 80, 25
MESSAGE_NOTICE = re.compile(r"You have a message from:  (.*?), on node (\d+)\.\n     Message:  ([^\n]*)\n")
USER_NOTICE = re.compile(r"\n     (.*?) has logged (on to|off of) node (\d+)\.")
PRESS_ENTER = "Press <ENTER> to continue..."


class PrintedScreen(pyte.Screen):
    """A pyte screen that also keeps everything drawn, in order, with a line
    feed for each cursor move: each notice is counted where it was printed,
    not from a screen that may have shown two in the time between looks."""

    def __init__(self):
        self.printed = []
        super().__init__(COLS, ROWS)

    def draw(self, data):
        self.printed.append(data)
        super().draw(data)

    def cursor_position(self, line=None, column=None):
        self.printed.append("\n")
        super().cursor_position(line, column)


class Exchange:
    """All callers, and the one loop that reads for them."""

    def __init__(self):
        self.selector = selectors.DefaultSelector()
        self.callers = []

    def dial(self, name, address, port, label):
        caller = Caller(self, name, address, port, label)
        self.callers.append(caller)
        self.selector.register(caller.telnet.fileno(), selectors.EVENT_READ, caller)
        return caller

    def pump(self, seconds):
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            for key, _ in self.selector.select(max(0.0, left)):
                key.data.take()
            for caller in self.callers:
                caller.answer_notices()
            if left <= 0:
                return

    def wait(self, what, check, limit=20):
        deadline = time.monotonic() + limit
        while not check():
            if time.monotonic() > deadline:
                raise AssertionError(f"gave up waiting for {what}")
            self.pump(0.05)

    def hang_up_all(self):
        for caller in self.callers:
            caller.hang_up()


class Caller:
    def __init__(self, exchange, name, address, port, label):
        self.exchange = exchange
        self.name = name
        self.label = label  # who this is in the report: "A1" is machine A's first caller
        self.node = None
        self.telnet = telnetlib.Telnet(address, port, timeout=10)
        self.screen = PrintedScreen()
        self.stream = pyte.Stream(self.screen)
        self.closed = False
        self.auto_enter = True  # dismiss each notice as soon as it is shown
        self.scanned = 0
        self.text = ""
        self.messages = []  # (sender name, sender node, text, time seen)
        self.user_notices = []  # (name, "on to"/"off of", node)
        self.notices = 0
        self.enters = 0
        self.shut_down = False

    # What arrived: telnet commands are telnetlib's; the rest is CP437.
    def take(self):
        try:
            data = self.telnet.read_very_eager()
        except (EOFError, ConnectionError):
            self.close()
            return
        if data:
            self.stream.feed(data.decode("cp437"))
            self._scan()

    def _scan(self):
        self.text += "".join(self.screen.printed)
        self.screen.printed.clear()
        now = time.monotonic()
        while True:
            m = MESSAGE_NOTICE.search(self.text, self.scanned)
            u = USER_NOTICE.search(self.text, self.scanned)
            first = min((x for x in (m, u) if x), key=lambda x: x.start(), default=None)
            if first is None:
                break
            if first is m:
                self.messages.append((m.group(1), int(m.group(2)), m.group(3).rstrip(), now))
            else:
                self.user_notices.append((u.group(1), u.group(2), int(u.group(3))))
            self.notices += 1
            self.scanned = first.end()
        if "***SHUTTING DOWN***" in self.text:
            self.shut_down = True
        # Only what a notice may still be completed by is kept.
        self.text = self.text[max(self.scanned, len(self.text) - 1024):]
        self.scanned = 0

    def answer_notices(self):
        if self.auto_enter and not self.closed and self.enters < self.notices and self.shows(PRESS_ENTER):
            self.send("\r")
            self.enters += 1

    def close(self):
        if not self.closed:
            self.closed = True
            self.exchange.selector.unregister(self.telnet.fileno())
            self.telnet.close()

    def send(self, keys):
        if self.closed:
            return
        try:
            self.telnet.get_socket().sendall(keys.encode("cp437").replace(b"\xff", b"\xff\xff"))
        except OSError:
            self.close()

    def rows(self):
        return self.screen.display

    def shows(self, text):
        return any(text in row for row in self.screen.display)

    def wait_for(self, text, limit=20):
        self.exchange.wait(f"{self.label} to show {text!r}:\n" + "\n".join(self.rows()),
                           lambda: self.shows(text) or self.closed, limit)
        if not self.shows(text):
            raise AssertionError(f"{self.label} hung up before showing {text!r}")

    def settled(self):
        """At the menu, with every notice so far dismissed."""
        return self.shows("Select an option") and not self.shows(PRESS_ENTER) and self.enters >= self.notices

    def log_on(self):
        self.wait_for("What is your name?")
        self.send(self.name + "\r")
        self.wait_for("Select an option")
        for row in self.rows():
            m = re.search(r"[Nn]ode (\d+) of (\d+)", row)
            if m:
                self.node = int(m.group(1))
        if self.node is None:
            raise AssertionError(f"{self.label}: no node number on the screen:\n" + "\n".join(self.rows()))

    def menu(self, key, prompt, limit=20):
        """A menu key whose prompt must show; a notice that came first has
        eaten the key (a notice waits for Enter): dismiss it and again."""
        deadline = time.monotonic() + limit
        while True:
            self.exchange.wait(f"{self.label} at the menu", self.settled, limit)
            self.send(key)
            try:
                self.exchange.wait(f"{self.label}: {prompt}", lambda: self.shows(prompt) or self.shows(PRESS_ENTER), 5)
            except AssertionError:
                pass
            if self.shows(prompt):
                return
            if time.monotonic() > deadline:
                raise AssertionError(f"{self.label}: {key!r} never brought {prompt!r}:\n" + "\n".join(self.rows()))

    def status(self):
        return self.rows()[23].strip()  # the menu's status row

    def send_message(self, node, text):
        self.menu("m", "Send a message to node:")
        self.send(f"{node}\r")
        self.wait_for("Message:")
        self.send(text + "\r")
        self.exchange.wait(f"{self.label}: sending to {node}",
                           lambda: self.shows("Select an option") and ("Message sent" in self.status()
                                                                        or "node" in self.status()))
        return self.status()

    def ask_hang_up(self, node):
        self.menu("h", "Ask which node to hang up?")
        self.send(f"{node}\r")
        self.exchange.wait(f"{self.label}: hang-up of {node}",
                           lambda: self.shows("Select an option") and "ang" in self.status())
        return self.status()

    def who(self):
        """The node list's rows."""
        self.menu("w", "Callers on line now")
        self.wait_for("Press any key to go back")
        listing = [row.rstrip() for row in self.rows()[1:] if row.strip() and "Press any key" not in row]
        self.send(" ")
        self.wait_for("Select an option")
        return listing

    def quit(self):
        self.menu("q", "Goodbye")

    def hang_up(self):
        self.close()
