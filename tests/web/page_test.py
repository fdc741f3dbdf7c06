#!/usr/bin/env python3
"""The web terminal page at one window size, in headless Chromium (one
browser start): the 80x25 screen wholly inside the viewport and not
scrolled sideways, cells at least 4 px wide, the PC's colours in a
screenshot of the menu, the board's NAME= as the title, line editing used
(the page says it has insert and delete character), the call's end with the
board's last words and "Call again", and by size:
  1280x800  a dropped line retried with back-off, keys refused meanwhile
  800x600   the screen-reader switch: remembered, plain mode for the call,
            the message and each notice in order in the accessibility tree;
            with P off the switch stays and the band stands still
  390x844   touch: the key row, a tap that brings up the keyboard; P
            turns the page's screen-reader mode on by itself, and a message
            from another node that spells that signal does not

  page_test.py --size WxH [--touch] --bin BUILD/bin --web-root DIR --source SRC --artefacts DIR
"""
import argparse
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from browser_test import Caller, Failure, browser, read_log, start_logged, stop_group, wait_until

# CP437 0x82 is é: the title shows the name as the board's callers read it.
BOARD_NAME = b"Caf\x82 & <Harbour> BBS"
TITLE = "Café & <Harbour> BBS"
PC_PALETTE = ["#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
              "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff"]
# Every message the browser gets, kept by the page's test hook, for the bytes a step.
WIRE_HOOK = """
(() => {
  const Real = window.WebSocket;
  window.glidranWire = [];
  window.WebSocket = function (url, protocols) {
    const socket = new Real(url, protocols);
    window.glidranSocketUrl = url;
    socket.addEventListener("message", event => {
      if (typeof event.data === "string" || window.glidranWire.length > 4000) return;
      window.glidranWire.push(String.fromCharCode.apply(null, new Uint8Array(event.data)));
    });
    return socket;
  };
  window.WebSocket.prototype = Real.prototype;
  Object.assign(window.WebSocket, {CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3});
})();
"""


class Board:
    """pbhost serving web callers (and telnet, for a second caller) on loopback."""

    def __init__(self, args, scratch, web_port=0, users=None):
        self.args, self.scratch = args, scratch
        self.log_path = os.path.join(scratch, "sysop-%d.log" % time.monotonic_ns())
        library = os.path.join(scratch, "glidran")
        if not os.path.exists(library + ".gld"):
            os.makedirs(os.path.join(scratch, "events"))
            shutil.copy(os.path.join(args.source, "samples", "glidran.gld"), library + ".gld")
            subprocess.run([os.path.join(args.bin, "glxidx"), "-s", library], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, check=True)
            with open(os.path.join(scratch, "board.ini"), "wb") as ini:
                ini.write(b"[BOARD]\r\nNAME=" + BOARD_NAME + b"\r\n")
        argv = [os.path.join(args.bin, "pbhost"), "--listen-web", "127.0.0.1:%d" % web_port,
                "--listen", "127.0.0.1:0", "--web-root", args.web_root, "--board-ini",
                os.path.join(scratch, "board.ini"), "--nodes", "4", "--host-dir", os.path.join(scratch, "node%d"),
                "--drive", "G=" + os.path.join(scratch, "events"), os.path.join(args.bin, "glidran.pex"), "-s", library]
        if users:
            argv[1:1] = ["--users", users]
        self.process = start_logged(argv, self.log_path)
        try:
            self.port = int(wait_until("the web listener", lambda: self._port("web")).group(1))
            self.telnet_port = int(wait_until("the telnet listener", lambda: self._port("telnet")).group(1))
        except Failure:
            self.stop()
            raise

    def _port(self, transport):
        return re.search(r"listening address=[0-9.]+:(\d+) transport=%s" % transport, self.log())

    def log(self):
        return read_log(self.log_path)

    def stop(self):
        stop_group(self.process)


class TelnetCaller:
    """A second caller on a raw socket, which answers no telnet option."""

    def __init__(self, port, name):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        self.seen = b""
        self.read_until(b"your name?")
        self.sock.sendall(name.encode() + b"\r")
        self.read_until(b"Select an option")

    def read_until(self, marker):
        give_up = time.monotonic() + WAIT
        while marker not in self.seen:
            if time.monotonic() > give_up:
                raise Failure("the telnet caller never saw %r" % marker)
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Failure("the board closed the telnet caller's line")
            self.seen += chunk

    def close(self):
        self.sock.close()


WAIT = 20


def png_pixels(data):
    """(width, height, rows of RGB tuples) of an 8-bit RGB or RGBA PNG, as Chromium writes them."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("the screenshot is not a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise Failure("unexpected PNG form %r" % (header,))
    step = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), width * step
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up, corner = previous[i], previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, step)])
        previous = line
    return width, height, rows


class Page(Caller):
    def geometry(self):
        return self.driver.execute_script(
            "const r = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();"
            "return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height,"
            " viewWidth: window.innerWidth, viewHeight: window.innerHeight,"
            " scrollWidth: document.documentElement.scrollWidth, scrollX: window.scrollX,"
            " cols: window.glidranTerminal.cols, rows: window.glidranTerminal.rows};")

    def background_cells(self):
        """(column, row, palette index) of blank cells whose background is a palette colour, one per colour."""
        return self.driver.execute_script(
            "const t = window.glidranTerminal, b = t.buffer.active, seen = {}, out = [];"
            "for (let y = 0; y < t.rows; y++) { const line = b.getLine(y);"
            "  for (let x = 0; x < t.cols; x++) { const c = line.getCell(x);"
            "    if (c.getChars() !== '' && c.getChars() !== ' ') continue;"
            "    const colour = c.isBgDefault() ? 0 : (c.isBgPalette() ? c.getBgColor() : -1);"
            "    if (colour < 0 || colour in seen) continue; seen[colour] = 1; out.push([x, y, colour]); } }"
            "return out;")

    def wire(self):
        return "".join(self.driver.execute_script("return window.glidranWire.splice(0);"))

    def click(self, element_id):
        self.driver.find_element(By.ID, element_id).click()

    def visible(self, element_id):
        return self.driver.find_element(By.ID, element_id).is_displayed()


def check_fits(page, size):
    g = page.geometry()
    if (g["cols"], g["rows"]) != (80, 25):
        raise Failure("the terminal is %dx%d" % (g["cols"], g["rows"]))
    if g["left"] < 0 or g["top"] < 0 or g["right"] > g["viewWidth"] or g["bottom"] > g["viewHeight"]:
        raise Failure("the terminal is not wholly inside the %s viewport: %r" % (size, g))
    if g["scrollWidth"] > g["viewWidth"] or g["scrollX"] != 0:
        raise Failure("the page scrolls sideways: %r" % g)
    cell = g["width"] / 80
    if cell < 4:
        raise Failure("cells are %.2f px wide" % cell)
    print("%s: the screen is %.0fx%.0f px at (%.0f, %.0f), cells %.2fx%.2f px"
          % (size, g["width"], g["height"], g["left"], g["top"], cell, g["height"] / 25))
    return g


def check_palette(page, g, shot_path):
    page.driver.save_screenshot(shot_path)
    with open(shot_path, "rb") as f:
        width, _, rows = png_pixels(f.read())
    scale = width / g["viewWidth"]
    cells = page.background_cells()
    colours = {index for _, _, index in cells}
    if not {0, 4} <= colours:
        raise Failure("the menu shows no black and blue backgrounds: %r" % cells)
    for x, y, index in cells:
        px = int((g["left"] + (x + 0.5) * g["width"] / 80) * scale)
        py = int((g["top"] + (y + 0.5) * g["height"] / 25) * scale)
        got = "#%02x%02x%02x" % rows[py][px]
        if got != PC_PALETTE[index]:
            raise Failure("cell (%d, %d) of colour %d shows %s, not %s" % (x, y, index, got, PC_PALETTE[index]))
    print("palette: backgrounds %s match the PC's" % sorted(colours))


def check_line_editing(page):
    """The board uses insert or delete character with this page, and the bytes a marquee step."""
    page.wire()
    time.sleep(3)
    # At the menu each message is one step, sent whole.
    steps = page.driver.execute_script("return window.glidranWire.splice(0);")
    if len(steps) < 10:
        raise Failure("only %d marquee steps in 3 s" % len(steps))
    if not any(re.search(r"\x1b\[\d*[@P]", step) for step in steps):
        raise Failure("the board never used insert or delete character: %r" % steps[:5])
    print("line editing: used; %.1f bytes a marquee step over %d steps (the browser's messages)"
          % (sum(map(len, steps)) / len(steps), len(steps)))


def check_call_end(page):
    page.type("q")
    page.wait_for("Goodbye, and thanks for calling!")
    wait_until("Call again", lambda: page.visible("call-again"))
    if page.status() != "The call has ended.":
        raise Failure("the status line says %r at the call's end" % page.status())
    time.sleep(0.5)
    if not any("Goodbye, and thanks for calling!" in row for row in page.screen()):
        raise Failure("the board's last words did not stay")


def case_desktop(page, board, args, scratch):
    """1280x800: the call's end, Call again, a dropped line and its retries, an account's log-on."""
    check_call_end(page)
    page.click("call-again")
    page.wait_for("What is your name?")
    board.stop()
    wait_until("the retry on the status line", lambda: "The line dropped. Calling again in" in page.status())
    page.type("x")
    wait_until("keys refused on the status line", lambda: "keys typed now are not sent" in page.status())
    if not any("What is your name?" in row for row in page.screen()):
        raise Failure("the screen was cleared when the line dropped")
    print("dropped: %r" % page.status())
    again = Board(args, scratch, board.port)
    try:
        wait_until("the page to call again", lambda: page.status().startswith("Connected to"), timeout=30)
        page.log_on("Ann")
        page.driver.save_screenshot(os.path.join(args.artefacts, "web-page-1280x800-called-again.png"))
        again.stop()
        wait_until("the back-off to start afresh", lambda: "Calling again in 1 s (try 1 of 5)" in page.status())
    finally:
        again.stop()
    check_account_log_on(page.driver, args, scratch)


def check_account_log_on(driver, args, scratch):
    """A board with accounts: the web caller's password is a star a key, and logs on."""
    store, password = os.path.join(scratch, "users.db"), "correct horse"
    subprocess.run([os.path.join(args.bin, "pbhost"), "--users", store, "users", "add", "Ann Smith"],
                   input=(password + "\n").encode(), stdout=subprocess.DEVNULL, check=True)
    board = Board(args, scratch, users=store)
    try:
        page = Page(driver, "http://127.0.0.1:%d/" % board.port)
        page.wait_for("What is your name?")
        page.type("ann smith" + Keys.ENTER)
        page.wait_for("Password:")
        page.type(password)
        page.wait_for("Password: " + "*" * len(password))
        page.type(Keys.ENTER)
        page.wait_for("Select an option")
        if not any("Ann Smith" in row for row in page.screen()) or any("horse" in row for row in page.screen()):
            raise Failure("the menu after the log-on:\n" + "\n".join(page.screen()))
        wait_until("the log-on in the log", lambda: 'logon node=1' in board.log() and 'user="Ann Smith"' in board.log())
        if password in board.log():
            raise Failure("the password is in the log")
        print("account log-on: the web caller logged on as Ann Smith")
    finally:
        board.stop()


def accessibility_names(driver):
    nodes = driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
    return [n["name"]["value"] for n in nodes
            if n.get("role", {}).get("value") in ("StaticText", "listitem") and n.get("name", {}).get("value")]


def case_screen_reader(page, board, args, scratch):
    """800x600: the switch, remembered, asks plain mode; the tree reads in order."""
    if page.driver.execute_script("return window.glidranTerminal.options.screenReaderMode"):
        raise Failure("screen-reader mode is on before the switch")
    page.click("screen-reader")
    if page.driver.execute_script("return localStorage.getItem('glidran.screenReader')") != "on":
        raise Failure("the switch was not remembered")
    if not page.driver.execute_script("return window.glidranTerminal.options.screenReaderMode"):
        raise Failure("the switch did not turn screen-reader mode on")
    check_call_end(page)
    page.driver.refresh()
    wait_until("the page again", lambda: page.driver.execute_script("return !!window.glidranTerminal"))
    if not page.driver.find_element(By.ID, "screen-reader").is_selected():
        raise Failure("the switch was forgotten on reload")
    url = wait_until("the call", lambda: page.driver.execute_script("return window.glidranSocketUrl"))
    if not re.search(r"/\?(.*&)?mode=plain(&|$)", url):
        raise Failure("the call did not ask for plain mode: " + url)
    page.log_on("Ann")
    # Plain mode: the message once, as a line from the first column, still.
    message = wait_until("the band's message", lambda: page.screen()[4].rstrip())
    time.sleep(0.5)
    if message.startswith(" ") or len(message) < 20 or page.screen()[4].rstrip() != message:
        raise Failure("the call is not in plain mode: the band's row is %r" % page.screen()[4])
    bob = TelnetCaller(board.telnet_port, "Bob")
    try:
        page.wait_for("Press Enter to continue.")
    finally:
        bob.close()
    wanted = [message[:40], "Bob has logged on to node ", "Press Enter to continue."]

    def in_order():
        names = accessibility_names(page.driver)
        at = []
        for text in wanted:
            found = next((i for i, name in enumerate(names) if text in name and (not at or i > at[-1])), None)
            if found is None:
                return None
            at.append(found)
        return at
    try:
        found = wait_until("the accessibility tree", in_order, timeout=5)
    except Failure:
        raise Failure("the accessibility tree does not read %r in order:\n%s"
                      % (wanted, "\n".join(accessibility_names(page.driver))))
    print("accessibility tree: %r read in order (entries %r)" % (wanted, found))
    # Plain mode off by P: the switch keeps the caller's choice, and the
    # call keeps less motion, so the band stands still.
    page.type(Keys.ENTER)
    page.wait_for("Bob has logged off")
    page.type(Keys.ENTER)
    wait_until("the menu after the notices", lambda: not any("Press Enter" in row for row in page.screen()))
    page.type("p")
    page.wait_for("Plain text is off.")
    band = wait_until("the band's message", lambda: page.screen()[4].strip())
    time.sleep(1)
    state = reader_state(page)
    if not (state["mode"] and state["ticked"]):
        raise Failure("plain mode off took the caller's own switch away: %r" % state)
    if page.screen()[4].strip() != band or page.screen()[4].startswith(band):
        raise Failure("the band moves, or is not the still motion's, with the switch on: %r then %r"
                      % (band, page.screen()[4]))
    print("switch on, plain off: screen-reader mode kept, the band still (%r)" % band)


def case_touch(page, board, args, scratch):
    """390x844 with touch: the key row, a tap brings the keyboard."""
    if not page.visible("keys"):
        raise Failure("no key row on a touch screen")
    labels = [b.text for b in page.driver.find_elements(By.CSS_SELECTOR, "#keys button")]
    if labels != ["Esc", "←", "↑", "↓", "→", "Bksp", "Enter"]:
        raise Failure("the key row is %r" % labels)
    for button in page.driver.find_elements(By.CSS_SELECTOR, "#keys button, #screen-reader"):
        r = button.rect
        if r["x"] < 0 or r["y"] < 0 or r["x"] + r["width"] > 390 or r["y"] + r["height"] > 844:
            raise Failure("a key is outside the screen: %r" % r)
    page.driver.execute_script("document.activeElement.blur();")
    g = page.geometry()
    x, y = int(g["left"] + g["width"] / 2), int(g["top"] + g["height"] / 2)
    for kind in ("touchStart", "touchEnd"):
        page.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                    {"type": kind, "touchPoints": [{"x": x, "y": y}] if kind == "touchStart" else []})
    wait_until("the keyboard's text field to take the focus", lambda: page.driver.execute_script(
        "return document.activeElement && document.activeElement.classList.contains('xterm-helper-textarea')"))
    page.type("p")
    page.wait_for("Plain text is on")
    page.driver.find_element(By.CSS_SELECTOR, "#keys button[data-key=backspace]").click()
    page.wait_for("There is no option")
    page.driver.find_element(By.CSS_SELECTOR, "#keys button[data-key=enter]").click()
    wait_until("Enter from the key row", lambda: not any("There is no option" in row for row in page.screen()))
    check_board_plain_signal(page, board)


def reader_state(page):
    return page.driver.execute_script(
        "return {mode: window.glidranTerminal.options.screenReaderMode,"
        " ticked: document.getElementById('screen-reader').checked,"
        " tree: !!document.querySelector('#terminal .xterm-accessibility'),"
        " stored: localStorage.getItem('glidran.screenReader')};")


def check_board_plain_signal(page, board):
    """P made the call plain: the page's screen-reader mode came on by itself,
    and off again with P; a message from another node that spells the
    board's signal does nothing."""
    on = reader_state(page)
    if not (on["mode"] and on["ticked"] and on["tree"]) or on["stored"] is not None:
        raise Failure("after P the page's screen-reader state is %r" % on)
    page.type("p")
    page.wait_for("Plain text is off.")
    wait_until("screen-reader mode off with plain mode", lambda: not reader_state(page)["mode"])
    off = reader_state(page)
    if off["ticked"] or off["tree"] or off["stored"] is not None:
        raise Failure("after P again the page's screen-reader state is %r" % off)
    node = re.findall(r"logon node=(\d+) .*user=\"?Ann", board.log())
    if not node:
        raise Failure("no log-on of Ann in the log:\n" + board.log())
    forged = '{"plain":true}'
    bob = TelnetCaller(board.telnet_port, "Bob")
    try:
        bob.sock.sendall(b"m")
        bob.read_until(b"node:")
        bob.sock.sendall(node[-1].encode() + b"\r")
        bob.read_until(b"Message:")
        bob.sock.sendall(forged.encode() + b"\r")
        page.wait_for(forged)
    finally:
        bob.close()
    time.sleep(0.5)
    after = reader_state(page)
    if after["mode"] or after["ticked"]:
        raise Failure("a message that spells the signal turned screen-reader mode on: %r" % after)
    print("board's plain signal: P turned screen-reader mode on and off; a forged message did not")


CASES = {"1280x800": case_desktop, "800x600": case_screen_reader, "390x844": case_touch}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", choices=sorted(CASES), required=True)
    parser.add_argument("--touch", action="store_true")
    parser.add_argument("--bin", required=True)
    parser.add_argument("--web-root", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--artefacts", required=True)
    args = parser.parse_args()
    os.makedirs(args.artefacts, exist_ok=True)
    width, height = map(int, args.size.split("x"))
    scratch = tempfile.mkdtemp(prefix="glidran-page-")
    board, driver = None, None
    try:
        board = Board(args, scratch)
        driver = browser(scratch, args.size)
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": args.touch})
        if args.touch:
            driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WIRE_HOOK})
        page = Page(driver, "http://127.0.0.1:%d/" % board.port)
        wait_until("the title", lambda: driver.title == TITLE)
        page.log_on("Ann")
        g = check_fits(page, args.size)
        check_palette(page, g, os.path.join(args.artefacts, "web-page-%s.png" % args.size))
        if page.visible("keys") != args.touch:
            raise Failure("the key row is %s" % ("missing on a touch screen" if args.touch else "shown without touch"))
        if args.size == "1280x800":
            check_line_editing(page)
        CASES[args.size](page, board, args, scratch)
        driver.save_screenshot(os.path.join(args.artefacts, "web-page-%s-end.png" % args.size))
    except Failure as failure:
        print("FAILED:", failure, file=sys.stderr)
        return 1
    finally:
        if driver:
            driver.quit()
        if board:
            board.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    print("page test (%s): passed" % args.size)
    return 0


if __name__ == "__main__":
    sys.exit(main())
