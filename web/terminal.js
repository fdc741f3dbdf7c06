// The board's web terminal: xterm.js, 80x25 in the PC's colours, scaled to
// the window, speaking telnet over a WebSocket as BBS terminals do. The
// board sends CP437 to a terminal that calls itself ansi-bbs, so the page
// maps CP437 to Unicode on the way in and back on the way out; it says it
// has insert and delete character (xterm.js has), so the board may use them.
(function () {
  "use strict";

  const COLS = 80;
  const ROWS = 25;
  const TERMINAL_TYPE = "ansi-bbs";

  const IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
  const BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31;
  const TTYPE_IS = 0, TTYPE_SEND = 1;

  const CP437_HIGH =
    "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»" +
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀" +
    "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";
  const TO_CP437 = new Map();
  for (let i = 0; i < 128; i++) TO_CP437.set(String.fromCharCode(i), i);
  for (let i = 0; i < 128; i++) TO_CP437.set(CP437_HIGH[i], 128 + i);

  function cp437ToText(bytes) {
    let text = "";
    for (const b of bytes) text += b < 128 ? String.fromCharCode(b) : CP437_HIGH[b - 128];
    return text;
  }

  // The keys a BBS expects: Enter is CR, Backspace is BS, cursor keys in
  // their normal form; characters with no CP437 form are dropped.
  const KEY_FORMS = new Map([["\x7f", "\b"], ["\x1bOA", "\x1b[A"], ["\x1bOB", "\x1b[B"],
                             ["\x1bOC", "\x1b[C"], ["\x1bOD", "\x1b[D"]]);
  function keysToBytes(data) {
    const text = KEY_FORMS.get(data) || data;
    const out = [];
    for (const ch of text) {
      const b = TO_CP437.get(ch);
      if (b === undefined) continue;
      out.push(b);
      if (b === IAC) out.push(IAC);
    }
    return out;
  }

  // Our side of the negotiation: what we do, what we let the board do,
  // each answered once so that two sides never loop.
  class Telnet {
    constructor(send, show) {
      this.send = send;
      this.show = show;
      this.state = "data";
      this.sub = [];
      this.ours = new Set();
      this.theirs = new Set();
    }
    command(verb, option) { this.send([IAC, verb, option]); }
    subnegotiate(option, data) {
      const escaped = [];
      for (const b of data) { escaped.push(b); if (b === IAC) escaped.push(IAC); }
      this.send([IAC, SB, option, ...escaped, IAC, SE]);
    }
    windowSize() { this.subnegotiate(NAWS, [COLS >> 8, COLS & 255, ROWS >> 8, ROWS & 255]); }
    onNegotiation(verb, option) {
      if (verb === DO || verb === DONT) {
        const on = verb === DO;
        const weDo = [BINARY, SGA, TTYPE, NAWS].includes(option);
        if (on && !weDo) { this.command(WONT, option); return; }
        if (on === this.ours.has(option)) return;
        if (on) this.ours.add(option); else this.ours.delete(option);
        this.command(on ? WILL : WONT, option);
        if (on && option === NAWS) this.windowSize();
        return;
      }
      const on = verb === WILL;
      const theyMay = [BINARY, ECHO, SGA].includes(option);
      if (on && !theyMay) { this.command(DONT, option); return; }
      if (on === this.theirs.has(option)) return;
      if (on) this.theirs.add(option); else this.theirs.delete(option);
      this.command(on ? DO : DONT, option);
    }
    onSubnegotiation(data) {
      if (data[0] === TTYPE && data[1] === TTYPE_SEND) {
        this.subnegotiate(TTYPE, [TTYPE_IS, ...Array.from(TERMINAL_TYPE, c => c.charCodeAt(0))]);
      }
    }
    receive(bytes) {
      const text = [];
      for (const b of bytes) {
        switch (this.state) {
          case "data":
            if (b === IAC) this.state = "iac"; else text.push(b);
            break;
          case "iac":
            if (b === IAC) { text.push(b); this.state = "data"; }
            else if (b >= WILL && b <= DONT) { this.verb = b; this.state = "option"; }
            else if (b === SB) { this.sub = []; this.state = "sb"; }
            else this.state = "data";
            break;
          case "option":
            this.onNegotiation(this.verb, b);
            this.state = "data";
            break;
          case "sb":
            if (b === IAC) this.state = "sbiac"; else if (this.sub.length < 256) this.sub.push(b);
            break;
          case "sbiac":
            if (b === SE) { this.onSubnegotiation(this.sub); this.state = "data"; }
            else { if (this.sub.length < 256) this.sub.push(b); this.state = "sb"; }
            break;
        }
      }
      if (text.length) this.show(cp437ToText(text));
    }
  }

  // The PC's sixteen text colours, in the order of the SGR colours.
  const PC_THEME = {
    background: "#000000", foreground: "#aaaaaa", cursor: "#aaaaaa", cursorAccent: "#000000",
    black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
    blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
    brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55", brightYellow: "#ffff55",
    brightBlue: "#5555ff", brightMagenta: "#ff55ff", brightCyan: "#55ffff", brightWhite: "#ffffff",
  };
  // The device attributes we answer: a VT220-level terminal with colour,
  // which has insert and delete character; xterm.js's own answer is a
  // VT100's, which has not.
  const DEVICE_ATTRIBUTES = "\x1b[?62;22c";
  const READER_KEY = "glidran.screenReader";
  // Back-off between calls once a line drops: 1, 2, 4, 8, 16 s, then the
  // caller is asked.
  const RETRY_DELAYS_MS = [1000, 2000, 4000, 8000, 16000];
  // The first calls after the page loads: a page request may still hold
  // the board's last free node for a moment.
  const FIRST_TRIES = 4, FIRST_RETRY_MS = 400;

  const status = document.getElementById("status");
  const callAgain = document.getElementById("call-again");
  const readerSwitch = document.getElementById("screen-reader");
  const keyRow = document.getElementById("keys");
  const host = document.getElementById("terminal");

  // The server writes the board's name into the title; a page opened any
  // other way keeps a plain one.
  if (document.title.includes("{{")) document.title = "Glidran BBS";

  function storedReader() {
    if (new URLSearchParams(location.search).get("mode") === "plain") return true;
    try { return localStorage.getItem(READER_KEY) === "on"; } catch (e) { return false; }
  }
  readerSwitch.checked = storedReader();

  const term = new Terminal({
    cols: COLS, rows: ROWS, scrollback: 0, cursorBlink: true,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", monospace', fontSize: 16,
    theme: PC_THEME, screenReaderMode: readerSwitch.checked,
  });
  term.open(host);
  window.glidranTerminal = term;  // for the page's own tests, which read its buffer

  // The biggest font with which 80x25 fits what the bar and key row leave.
  function fit() {
    const used = document.getElementById("bar").offsetHeight + (keyRow.hidden ? 0 : keyRow.offsetHeight) + 24;
    const width = document.documentElement.clientWidth - 8;
    const height = window.innerHeight - used;
    const screen = host.querySelector(".xterm-screen");
    const measure = () => screen.getBoundingClientRect();
    let size = Math.max(4, Math.min(width / (COLS * 0.61), height / (ROWS * 1.18)));
    term.options.fontSize = size;
    let box = measure();
    if (box.width > 0 && box.height > 0) {
      size = Math.max(4, size * Math.min(width / box.width, height / box.height));
      term.options.fontSize = size;
      box = measure();
    }
    for (let i = 0; i < 40 && size > 4 && (box.width > width || box.height > height); i++) {
      size = Math.max(4, size - 0.25);
      term.options.fontSize = size;
      box = measure();
    }
  }
  let fitPending = 0;
  window.addEventListener("resize", () => {
    cancelAnimationFrame(fitPending);
    fitPending = requestAnimationFrame(fit);
  });

  // A touch screen has no Esc or arrows on its keyboard: a row of them, and
  // a tap on the terminal brings the keyboard up.
  const touch = navigator.maxTouchPoints > 0 || window.matchMedia("(pointer: coarse)").matches;
  const ROW_KEYS = { esc: "\x1b", enter: "\r", backspace: "\b", up: "\x1b[A", down: "\x1b[B",
                     right: "\x1b[C", left: "\x1b[D" };
  keyRow.hidden = !touch;
  for (const button of keyRow.querySelectorAll("button")) {
    // Pressing a key of the row leaves the focus (and the keyboard) where it was.
    button.addEventListener("pointerdown", event => event.preventDefault());
    button.addEventListener("click", () => type(keysToBytes(ROW_KEYS[button.dataset.key])));
  }
  host.addEventListener("click", () => term.focus());
  fit();

  // What is typed goes to the open call; with none, the caller is told
  // that it was not sent.
  let line = null;
  function type(bytes) {
    if (!bytes.length) return;
    if (line && line.open) { line.send(bytes); return; }
    status.textContent = line && line.retrying
        ? status.dataset.base + " Not connected: keys typed now are not sent."
        : "Not connected: keys typed now are not sent. Use Call again.";
  }
  term.onData(data => type(keysToBytes(data)));
  term.parser.registerCsiHandler({ final: "c" }, params => {
    if (params.length > 1 || (params[0] || 0) !== 0) return false;
    if (line && line.open) line.send(Array.from(DEVICE_ATTRIBUTES, c => c.charCodeAt(0)));
    return true;
  });

  function say(text) {
    status.dataset.base = text;
    status.textContent = text;
  }

  // The board's own signals come in text messages beside the terminal's
  // binary ones, so that nothing on the screen can make one:
  // {"plain":true} when the call turns plain mode on, false when off.
  // Plain on ticks the switch; off gives back the caller's own choice.
  function onSignal(text) {
    let signal;
    try { signal = JSON.parse(text); } catch (e) { return; }
    if (!signal || typeof signal.plain !== "boolean") return;
    const on = signal.plain || storedReader();
    readerSwitch.checked = on;
    term.options.screenReaderMode = on;
  }

  readerSwitch.addEventListener("change", () => {
    const on = readerSwitch.checked;
    try { localStorage.setItem(READER_KEY, on ? "on" : "off"); } catch (e) { /* private window: for this visit */ }
    term.options.screenReaderMode = on;
    if (line && line.open) say(status.dataset.base + (on ? " Plain mode from the next call." : " Full screen from the next call."));
  });

  // The board's address as the status line says it, and with the page's
  // wish for the board's signals.
  function boardUrl() {
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    return scheme + "//" + location.host + "/" + (readerSwitch.checked ? "?mode=plain" : "");
  }
  function socketUrl(board) { return board + (board.includes("?") ? "&" : "?") + "signals=on"; }

  // One call: tries is how many of FIRST_TRIES are left before it counts
  // as dropped; retry how many unanswered calls in a row came before it.
  function call(tries, retry) {
    callAgain.hidden = true;
    const url = boardUrl();
    const socket = new WebSocket(socketUrl(url), ["binary"]);
    socket.binaryType = "arraybuffer";
    const current = { open: false, retrying: retry > 0, send: bytes => {
      if (socket.readyState === WebSocket.OPEN) socket.send(new Uint8Array(bytes));
    } };
    line = current;
    if (retry === 0) say("Connecting to " + url + " ...");
    const telnet = new Telnet(current.send, text => term.write(text));
    let opened = false;
    socket.onopen = () => {
      opened = true;
      current.open = true;
      current.retrying = false;
      if (retry > 0) term.reset();
      say("Connected to " + url + " (" + (socket.protocol || "binary") + ")");
      term.focus();
    };
    socket.onmessage = event => {
      if (typeof event.data === "string" && socket.protocol === "binary") {
        onSignal(event.data);
      } else if (typeof event.data === "string") {
        telnet.receive(Array.from(event.data, c => c.charCodeAt(0) & 255));
      } else {
        telnet.receive(new Uint8Array(event.data));
      }
    };
    socket.onclose = event => {
      current.open = false;
      if (line !== current) return;
      if (!opened && tries > 1 && retry === 0) {
        setTimeout(() => call(tries - 1, 0), FIRST_RETRY_MS);
        return;
      }
      // The board ends a call with a close frame; its last words stay.
      if (opened && event.wasClean && event.code === 1000) {
        line = null;
        say("The call has ended.");
        callAgain.hidden = false;
        return;
      }
      // A call that was answered starts the back-off afresh.
      const drops = opened ? 0 : retry;
      if (drops < RETRY_DELAYS_MS.length && (opened || retry > 0)) {
        const wait = RETRY_DELAYS_MS[drops];
        current.retrying = true;
        say("The line dropped. Calling again in " + wait / 1000 + " s (try " + (drops + 1) + " of " +
            RETRY_DELAYS_MS.length + ")...");
        setTimeout(() => { if (line === current) call(1, drops + 1); }, wait);
        return;
      }
      line = null;
      say(opened || retry > 0 ? "The line dropped, and calling again did not work."
                              : "Could not connect to " + url + " (the board may be busy).");
      callAgain.hidden = false;
    };
  }

  callAgain.addEventListener("click", () => {
    term.reset();
    call(FIRST_TRIES, 0);
  });

  call(FIRST_TRIES, 0);
})();
