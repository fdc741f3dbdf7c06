#!/usr/bin/env python3
"""The web terminal in a real browser: headless Chromium driven by Selenium
opens the page that pbhost serves, logs on, reads the terminal's buffer
through xterm.js, sees the menu and the moving marquee, presses a menu key
and has two browser callers exchange a node message. The nginx case puts
the guide's TLS configuration in front (a throw-away certificate) and
calls through https:// and wss://. A screenshot of each is kept.

  browser_test.py --case direct|nginx --bin BUILD/bin --web-root DIR --source SRC --artefacts DIR
"""
import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

WAIT_S = 20


class Failure(Exception):
    pass


def wait_until(what, check, timeout=WAIT_S):
    give_up = time.monotonic() + timeout
    while time.monotonic() < give_up:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise Failure("timed out waiting for " + what)


def stop_group(process):
    """Kills the process group of a process started in a session of its own, and reaps the process."""
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGKILL)
    process.wait()


class NodeServer:
    """pbhost on a kernel-chosen loopback port, in a process group of its own."""

    def __init__(self, args, scratch, nodes, extra):
        self.log_path = os.path.join(scratch, "sysop.log")
        events = os.path.join(scratch, "events")
        os.makedirs(events)
        library = os.path.join(scratch, "glidran")
        shutil.copy(os.path.join(args.source, "samples", "glidran.gld"), library + ".gld")
        subprocess.run([os.path.join(args.bin, "glxidx"), "-s", library], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, check=True)
        argv = [os.path.join(args.bin, "pbhost"), "--listen-web", "127.0.0.1:0", "--web-root", args.web_root,
                "--nodes", str(nodes), "--host-dir", os.path.join(scratch, "node%d"), "--drive", "G=" + events,
                *extra, os.path.join(args.bin, "glidran.pex"), "-s", library]
        self.process = start_logged(argv, self.log_path)
        try:
            found = wait_until("the server to listen",
                               lambda: re.search(r"listening address=[0-9.]+:(\d+)", self.log()))
        except Failure:
            self.stop()
            raise
        self.port = int(found.group(1))

    def log(self):
        return read_log(self.log_path)

    def stop(self):
        stop_group(self.process)


def start_logged(argv, log_path):
    """argv in a process group of its own, its standard error in log_path."""
    with open(log_path, "wb") as log:
        return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log,
                                start_new_session=True)


def read_log(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


class Nginx:
    """The guide's nginx configuration on a port of its own, with a throw-away certificate."""

    def __init__(self, args, scratch, backend_port):
        self.prefix = os.path.join(scratch, "nginx")
        os.makedirs(os.path.join(self.prefix, "logs"))
        cert, key = os.path.join(self.prefix, "cert.pem"), os.path.join(self.prefix, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(os.path.join(args.source, "web", "nginx-glidran.conf"), encoding="utf-8") as f:
            site = f.read()
        with open(os.path.join(args.source, "docs", "callers.md"), encoding="utf-8") as f:
            if site.strip() not in f.read():
                raise Failure("the guide's nginx configuration (docs/callers.md) is not web/nginx-glidran.conf")
        self.port = free_port()
        for old, new in [("listen 443 ssl;", "listen 127.0.0.1:%d ssl;" % self.port),
                         ("listen [::]:443 ssl;\n", ""),
                         ("127.0.0.1:8023", "127.0.0.1:%d" % backend_port),
                         ("/etc/ssl/certs/bbs.example.org.pem", cert),
                         ("/etc/ssl/private/bbs.example.org.key", key)]:
            if old not in site:
                raise Failure("the nginx configuration has no " + old)
            site = site.replace(old, new)
        temp = os.path.join(self.prefix, "temp")
        os.makedirs(temp)
        conf = os.path.join(self.prefix, "nginx.conf")
        with open(conf, "w", encoding="utf-8") as f:
            f.write("daemon off;\nmaster_process off;\npid %s/nginx.pid;\nerror_log %s/logs/error.log;\n"
                    "events { worker_connections 64; }\nhttp {\n  access_log %s/logs/access.log;\n"
                    "  client_body_temp_path %s/body;\n  proxy_temp_path %s/proxy;\n"
                    "  fastcgi_temp_path %s/fastcgi;\n  uwsgi_temp_path %s/uwsgi;\n  scgi_temp_path %s/scgi;\n%s}\n"
                    % (self.prefix, self.prefix, self.prefix, temp, temp, temp, temp, temp, site))
        self.output = os.path.join(self.prefix, "nginx.out")
        with open(self.output, "wb") as out:
            self.process = subprocess.Popen(["/usr/sbin/nginx", "-p", self.prefix, "-c", conf],
                                            stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                            start_new_session=True)
        try:
            wait_until("nginx to listen", lambda: self.process.poll() is not None or port_open(self.port))
        except Failure:
            self.stop()
            raise
        if self.process.poll() is not None:
            with open(self.output, encoding="utf-8", errors="replace") as f:
                raise Failure("nginx did not start: " + f.read())

    def stop(self):
        stop_group(self.process)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_open(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def browser(scratch, name, accept_certificate=False):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1000,700",
                 "--user-data-dir=" + tempfile.mkdtemp(prefix="profile-" + name + "-", dir=scratch)]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox will not run as root
    if accept_certificate:
        options.add_argument("--ignore-certificate-errors")
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


class Caller:
    def __init__(self, driver, url):
        self.driver = driver
        driver.get(url)
        try:
            wait_until("the terminal on the page", lambda: driver.execute_script("return !!window.glidranTerminal"))
        except Failure:
            raise Failure("no terminal on the page; it holds:\n" + driver.page_source[:2000])

    def screen(self):
        return self.driver.execute_script(
            "const b = window.glidranTerminal.buffer.active; const rows = [];"
            "for (let y = 0; y < window.glidranTerminal.rows; y++) rows.push(b.getLine(y).translateToString(true));"
            "return rows;")

    def status(self):
        return self.driver.find_element(By.ID, "status").text

    def wait_for(self, text):
        try:
            wait_until(repr(text), lambda: any(text in row for row in self.screen()))
        except Failure:
            raise Failure("the screen never showed %r:\n%s" % (text, "\n".join(self.screen())))

    def type(self, keys):
        self.driver.find_element(By.CSS_SELECTOR, ".xterm-helper-textarea").send_keys(keys)

    def log_on(self, name):
        self.wait_for("What is your name?")
        self.type(name + Keys.ENTER)
        self.wait_for("Select an option")


def check_marquee_moves(caller):
    first = caller.screen()
    wait_until("the marquee to move", lambda: caller.screen() != first, timeout=10)


def case_direct(args, scratch):
    server = NodeServer(args, scratch, 6, [])
    drivers = []
    try:
        url = "http://127.0.0.1:%d/" % server.port
        drivers.append(browser(scratch, "ann"))
        ann = Caller(drivers[-1], url)
        ann.log_on("Ann")
        wait_until("the status line", lambda: ann.status() == "Connected to ws://127.0.0.1:%d/ (binary)" % server.port)
        screen = "\n".join(ann.screen())
        if "Welcome, Ann!" not in screen or "[Q] Quit and log off" not in screen:
            raise Failure("no menu:\n" + screen)
        check_marquee_moves(ann)
        ann.type("b")
        ann.wait_for("You chose Bulletins")

        drivers.append(browser(scratch, "bob"))
        bob = Caller(drivers[-1], url)
        bob.log_on("Bob")
        # Node numbers depend on which of the browsers' connections came first.
        ann.wait_for("Bob has logged on to node ")
        bob_node = re.search(r"Bob has logged on to node (\d+)\.", "\n".join(ann.screen())).group(1)
        ann.type(Keys.ENTER)
        ann.wait_for("Select an option")
        ann.type("m")
        ann.wait_for("Send a message to node:")
        ann.type(bob_node + Keys.ENTER)
        ann.wait_for("Message:")
        ann.type("Hello Bob, from a browser" + Keys.ENTER)
        ann.wait_for("Message sent to node %s." % bob_node)
        bob.wait_for("You have a message from:  Ann")
        bob.wait_for("Hello Bob, from a browser")
        drivers[-1].save_screenshot(os.path.join(args.artefacts, "web-terminal.png"))
        log = server.log()
        for line in ['peer=127.0.0.1:', 'transport=web user="Ann"', 'transport=web user="Bob"', "why=no-call"]:
            if line not in log:
                raise Failure("the sysop log has no %r:\n%s" % (line, log))
    finally:
        for driver in drivers:
            driver.quit()
        server.stop()


def case_nginx(args, scratch):
    server = NodeServer(args, scratch, 4, ["--trusted-proxy", "127.0.0.1"])
    proxy = None
    driver = None
    try:
        proxy = Nginx(args, scratch, server.port)
        driver = browser(scratch, "tls", accept_certificate=True)
        url = "https://127.0.0.1:%d/" % proxy.port
        caller = Caller(driver, url)
        caller.log_on("Tess")
        wait_until("the status line", lambda: caller.status().startswith("Connected to wss://127.0.0.1:%d/" % proxy.port))
        check_marquee_moves(caller)
        driver.save_screenshot(os.path.join(args.artefacts, "web-terminal-tls.png"))
        log = server.log()
        if not re.search(r"forwarded peer=127\.0\.0\.1 transport=web via=127\.0\.0\.1:\d+", log):
            raise Failure("nginx's X-Forwarded-For was not taken:\n" + log)
        if not re.search(r"logon node=\d peer=127\.0\.0\.1 transport=web user=\"Tess\"", log):
            raise Failure("no log-on through nginx:\n" + log)
    finally:
        if driver:
            driver.quit()
        if proxy:
            proxy.stop()
        server.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--case", choices=["direct", "nginx"], required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--web-root", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--artefacts", required=True)
    args = parser.parse_args()
    os.makedirs(args.artefacts, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="glidran-web-")
    try:
        {"direct": case_direct, "nginx": case_nginx}[args.case](args, scratch)
    except Failure as failure:
        print("FAILED:", failure, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("browser test (%s): passed" % args.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
