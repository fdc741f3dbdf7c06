// The board's web terminal: xterm.js, 80x25, speaking telnet over a
// WebSocket as BBS terminals do. The board sends CP437 to a terminal that
// calls itself ansi-bbs, so the page maps CP437 to Unicode on the way in
// and back on the way out.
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

  const status = document.getElementById("status");
  const term = new Terminal({
    cols: COLS, rows: ROWS, scrollback: 0, cursorBlink: true,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", monospace', fontSize: 16,
    theme: { background: "#000000", foreground: "#aaaaaa" },
  });
  term.open(document.getElementById("terminal"));
  window.glidranTerminal = term;  // for the page's own tests, which read its buffer

  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  const url = scheme + "//" + location.host + "/";
  // A page request may still hold the board's last free node for a moment.
  const ATTEMPTS = 4, RETRY_MS = 400;

  let sendKeys = () => {};
  term.onData(data => sendKeys(keysToBytes(data)));

  function connect(attempt) {
    status.textContent = "Connecting to " + url + " ...";
    const socket = new WebSocket(url, ["binary"]);
    socket.binaryType = "arraybuffer";
    let opened = false;
    const send = bytes => { if (socket.readyState === WebSocket.OPEN) socket.send(new Uint8Array(bytes)); };
    const telnet = new Telnet(send, text => term.write(text));
    socket.onopen = () => {
      opened = true;
      status.textContent = "Connected to " + url + " (" + (socket.protocol || "binary") + ")";
      term.focus();
    };
    socket.onmessage = event => {
      if (typeof event.data === "string") {
        telnet.receive(Array.from(event.data, c => c.charCodeAt(0) & 255));
      } else {
        telnet.receive(new Uint8Array(event.data));
      }
    };
    socket.onclose = () => {
      if (!opened && attempt + 1 < ATTEMPTS) {
        setTimeout(() => connect(attempt + 1), RETRY_MS);
        return;
      }
      status.textContent = opened ? "Disconnected from " + url
                                  : "Could not connect to " + url + " (the board may be busy)";
    };
    sendKeys = send;
  }

  connect(0);
})();
