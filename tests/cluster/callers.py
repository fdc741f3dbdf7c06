"""Callers over telnet (Python's telnetlib does the protocol, refusing every
option as a plain client would), each with a pyte screen of what it was
sent. Every caller is pumped by one loop, so a caller waiting for a screen
never leaves another's notice unanswered; each notice shown is counted
and dismissed with Enter."""

import re
import selectors
import socket
import time
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import telnetlib

import pyte

COLS, ROWS = 80, 25
PRESS_ENTER = "Press <ENTER> to continue..."
# A notice's rows, as the scroller draws it (rows 10 and 12).
# What every caller of a board with accounts signs up with.
CALLERS_PASSWORD = "rig callers 2027"
MESSAGE_FROM = re.compile(r"\s*You have a message from:  (.*), on node (\d+)\.$")
MESSAGE_TEXT = re.compile(r"\s*Message:  (.*)$")
USER_EVENT = re.compile(r"\s*(.*?) has logged (on to|off of) node (\d+)\.$")


class Exchange:
    """All callers, and the one loop that reads for them."""

    def __init__(self):
        self.selector = selectors.DefaultSelector()
        self.callers = []

    def dial(self, name, address, port, label, source):
        caller = Caller(self, name, address, port, label, source)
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


class Line(telnetlib.Telnet):
    """A telnet connection from a source address of the caller's own."""

    def open(self, host, port=0, timeout=10, source=None):
        self.eof = 0
        self.host, self.port, self.timeout = host, port, timeout
        self.sock = socket.create_connection((host, port), timeout, source_address=(source, 0))


class Caller:
    def __init__(self, exchange, name, address, port, label, source):
        self.exchange = exchange
        self.name = name
        self.label = label  # who this is in the report: "A1" is machine A's first caller
        self.node = None
        self.telnet = Line()
        self.telnet.open(address, port, 10, source)
        self.screen = pyte.Screen(COLS, ROWS)
        self.stream = pyte.Stream(self.screen)
        self.closed = False
        self.auto_enter = True  # dismiss each notice as soon as it is shown
        self.current = None  # the notice on screen, counted once
        self.entered = False  # Enter sent for it
        self.messages = []  # (sender name, sender node, text, time seen)
        self.user_notices = []  # (name, "on to"/"off of", node)
        self.shut_down = False
        self.last_notice = 0.0
        self.listed_at = 0.0  # when the last node list was on the screen

    # What arrived: telnet commands are telnetlib's; the rest is CP437.
    def take(self):
        try:
            data = self.telnet.read_very_eager()
        except (EOFError, ConnectionError):
            self.close()
            return
        if data:
            self.stream.feed(data.decode("cp437"))
            if self.shows("***SHUTTING DOWN***"):
                self.shut_down = True
            self._look_for_notice()

    # A notice stays until Enter, and the menu's screen comes between two
    # (the alert's sweep is drawn over it): each notice is one stretch of
    # screens with the Enter prompt.
    def _look_for_notice(self):
        rows = self.screen.display
        showing = tuple(r.rstrip() for r in rows[9:12]) if PRESS_ENTER in rows[14] else None
        if showing == self.current:
            return
        self.current, self.entered = showing, False
        if showing is None:
            return
        now = self.last_notice = time.monotonic()
        message, text, user = MESSAGE_FROM.match(showing[0]), MESSAGE_TEXT.match(showing[2]), USER_EVENT.match(showing[0])
        if message and text:
            self.messages.append((message.group(1), int(message.group(2)), text.group(1), now))
        elif user:
            self.user_notices.append((user.group(1), user.group(2), int(user.group(3))))

    def answer_notices(self):
        if self.auto_enter and self.current is not None and not self.entered and not self.closed:
            self.send("\r")
            self.entered = True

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
        """At the menu, with no notice on the screen."""
        return self.shows("Select an option") and self.current is None

    def log_on(self, password=CALLERS_PASSWORD):
        """By name, or on a board with accounts by password, signing up
        under a name that is new."""
        self.wait_for("What is your name?")
        self.send(self.name + "\r")
        asks = ("Select an option", "Sign up under that name?", "Password:")
        self.exchange.wait(f"{self.label} past its name:\n" + "\n".join(self.rows()),
                           lambda: any(self.shows(a) for a in asks) or self.closed, 20)
        if self.shows("Sign up under that name?"):
            self.send("y")
            self.wait_for("Choose a password")
            self.send(password + "\r")
            self.wait_for("The same password again")
            self.send(password + "\r")
        elif self.shows("Password:") and not self.shows("Select an option"):
            self.send(password + "\r")
        self.wait_for("Select an option")
        for row in self.rows():
            m = re.search(r"[Nn]ode (\d+) of (\d+)", row)
            if m:
                self.node = int(m.group(1))
        if self.node is None:
            raise AssertionError(f"{self.label}: no node number on the screen:\n" + "\n".join(self.rows()))

    def menu(self, key, prompt, limit=90):
        """A menu key whose prompt must show; a notice that came first has
        eaten the key (a notice waits for Enter): dismiss it and again. The
        limit allows for a queue of notices on a slow filesystem."""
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
        return self.rows()[19].strip()  # the menu's status row (row 20, inside a 60x20 window)

    def send_message(self, node, text):
        self.menu("m", "Send a message to node:")
        self.send(f"{node}\r")
        self.wait_for("Message:")
        self.send(text + "\r")
        self.exchange.wait(f"{self.label}: sending to {node}",
                           lambda: self.shows("Select an option") and ("Message sent" in self.status()
                                                                        or "node" in self.status()
                                                                        or "could not be sent" in self.status()))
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
        listing = []
        # A page at a time, as the window holds them.
        while True:
            self.wait_for("Press any key")
            self.listed_at = time.monotonic()
            page = self.rows()
            last = self.shows("Press any key to go back")
            listing += [row.rstrip() for row in page[1:] if row.strip() and "Press any key" not in row]
            self.send(" ")
            if last:
                break
            self.exchange.wait(f"{self.label}: the node list's next page",
                               lambda: self.shows("Press any key") and self.rows() != page)
        self.wait_for("Select an option")
        return listing

    def quit(self):
        self.menu("q", "Goodbye")

    def hang_up(self):
        self.close()
