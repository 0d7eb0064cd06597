// A TCP proxy on 127.0.0.1 in front of a backend stand-in, for tests of how
// the interface copes with a bad network. Bytes pass through untouched; the
// proxy reads just enough of each request head (request line, Content-Length,
// chunked bodies, Upgrade) to tell requests apart on a kept-alive connection
// and to know WebSocket connections from REST ones.
//
//   const proxy = await startFaultProxy(backend.url);
//   proxy.url                      the address to give the client instead
//   proxy.cut() / restore()        the network is down: every connection is reset, new ones too
//   proxy.cutSockets() / restoreSockets()   the same for WebSocket connections only
//   proxy.stall() / restore()      a pulled cable: connections stay open, no byte moves either
//                                  way until restore(), then everything held is delivered in order
//   proxy.delay(match, ms)         requests whose "METHOD /path?query" matches wait ms before
//                                  they go on; returns a function that ends the rule
//   proxy.delayAnswer(match, ms)   matching requests go on at once, their answers wait ms: the
//                                  backend read its rows long before the client gets them
//   proxy.failOnce(match, status)  the next matching request is answered with status (500 by
//                                  default) and never reaches the backend; resolves once it was
//   proxy.reset()                  restore(), restoreSockets() and every rule dropped
//   proxy.close()
//
// A match is a string (found anywhere in "METHOD /path?query") or a RegExp.
// Preflight (OPTIONS) requests are never delayed or failed. Requests on one
// connection are taken one after another, as browsers and fetch send them.
import { createServer, connect } from "node:net";

const HEAD_END = Buffer.from("\r\n\r\n");
const CRLF = Buffer.from("\r\n");
const STATUS_TEXT = {
  400: "Bad Request",
  404: "Not Found",
  429: "Too Many Requests",
  500: "Internal Server Error",
  502: "Bad Gateway",
  503: "Service Unavailable",
  504: "Gateway Timeout",
};

const matches = (match, line) => (typeof match === "string" ? line.includes(match) : match.test(line));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function startFaultProxy(target, { port = 0 } = {}) {
  const up = new URL(target);
  const pairs = new Set();
  let down = false;
  let socketsDown = false;
  let stalled = false;
  let unstall = null;
  let unstalled = Promise.resolve();
  const delays = new Set();
  const lateAnswers = new Set();
  const failures = [];

  /** One client connection and its own connection to the backend. */
  class Pair {
    constructor(client) {
      this.client = client;
      this.upstream = connect(Number(up.port), up.hostname);
      this.websocket = false;
      this.inbox = [];
      this.buffer = Buffer.alloc(0);
      this.state = { mode: "head", remaining: 0 };
      this.busy = false;
      this.answered = false;
      this.heldUp = [];
      this.heldDown = [];
      this.lateDown = [];
      this.lateUntil = 0;
      client.on("data", (chunk) => {
        this.inbox.push(chunk);
        void this.pump();
      });
      this.upstream.on("data", (chunk) => this.down(chunk));
      // A side that finishes finishes the other; a side that fails resets it.
      client.on("end", () => this.upstream.end());
      this.upstream.on("end", () => client.end());
      client.on("error", () => this.reset());
      this.upstream.on("error", () => this.reset());
      client.on("close", () => this.closed());
      this.upstream.on("close", () => this.closed());
      pairs.add(this);
    }

    reset() {
      if (!this.client.destroyed) this.client.resetAndDestroy();
      if (!this.upstream.destroyed) this.upstream.resetAndDestroy();
    }

    closed() {
      if (this.client.destroyed && this.upstream.destroyed) pairs.delete(this);
      else if (this.client.destroyed || this.upstream.destroyed) this.reset();
    }

    /** Bytes from the backend to the client: held while stalled, or while an answer is due later. */
    down(chunk) {
      if (stalled) return void this.heldDown.push(chunk);
      const wait = this.lateUntil - performance.now();
      if (wait <= 0 && this.lateDown.length === 0) return void this.client.write(chunk);
      this.lateDown.push(chunk);
      if (this.lateDown.length === 1)
        setTimeout(
          () => {
            for (const held of this.lateDown.splice(0)) if (!this.client.destroyed) this.client.write(held);
          },
          Math.max(0, wait),
        );
    }

    flush() {
      for (const chunk of this.heldUp.splice(0)) this.send(chunk);
      for (const chunk of this.heldDown.splice(0)) this.client.write(chunk);
      void this.pump();
    }

    /** Moves what the client sent on to the backend, deciding on each request as its head completes. */
    async pump() {
      if (this.busy) return;
      this.busy = true;
      try {
        while (this.inbox.length && !this.client.destroyed && !this.answered) {
          if (stalled) await unstalled;
          this.buffer = Buffer.concat([this.buffer, ...this.inbox.splice(0)]);
          await this.forward();
        }
      } finally {
        this.busy = false;
      }
    }

    async forward() {
      const s = this.state;
      while (this.buffer.length && !this.client.destroyed && !this.answered) {
        if (s.mode === "raw") return this.send(this.take(this.buffer.length));
        if (s.mode === "body") {
          const part = this.take(Math.min(s.remaining, this.buffer.length));
          s.remaining -= part.length;
          if (s.remaining === 0) s.mode = s.afterBody ?? "head";
          this.send(part);
          continue;
        }
        if (s.mode === "chunk-size" || s.mode === "trailer") {
          const eol = this.buffer.indexOf(CRLF);
          if (eol === -1) return;
          const line = this.take(eol + 2);
          this.send(line);
          if (s.mode === "trailer") {
            if (eol === 0) s.mode = "head";
            continue;
          }
          const size = parseInt(line.toString("latin1"), 16);
          // A size it cannot read: pass the rest through untouched rather than guess.
          if (!Number.isFinite(size)) s.mode = "raw";
          else if (size === 0) s.mode = "trailer";
          else Object.assign(s, { mode: "body", remaining: size + 2, afterBody: "chunk-size" });
          continue;
        }
        // A request head.
        const end = this.buffer.indexOf(HEAD_END);
        if (end === -1) return;
        const head = this.take(end + 4);
        const [requestLine, ...fields] = head.toString("latin1").split("\r\n");
        const headers = new Map(fields.filter(Boolean).map((f) => [f.slice(0, f.indexOf(":")).trim().toLowerCase(), f.slice(f.indexOf(":") + 1).trim()]));
        const [method, path] = requestLine.split(" ");
        const line = `${method} ${path}`;
        const length = Number(headers.get("content-length") ?? 0);
        const chunked = /chunked/i.test(headers.get("transfer-encoding") ?? "");
        if (/websocket/i.test(headers.get("upgrade") ?? "")) {
          if (socketsDown) return this.reset();
          this.websocket = true;
          s.mode = "raw";
          this.send(head);
          continue;
        }
        if (method !== "OPTIONS") {
          const failure = failures.find((f) => matches(f.match, line));
          if (failure) {
            failures.splice(failures.indexOf(failure), 1);
            this.answer(failure.status, headers.get("origin"));
            failure.fired(line);
            return;
          }
          const rule = [...delays].find((d) => matches(d.match, line));
          if (rule) await sleep(rule.ms);
          if (this.client.destroyed) return;
          const late = [...lateAnswers].find((d) => matches(d.match, line));
          if (late) this.lateUntil = performance.now() + late.ms;
        }
        if (chunked) s.mode = "chunk-size";
        else if (length > 0) Object.assign(s, { mode: "body", remaining: length, afterBody: "head" });
        this.send(head);
      }
    }

    take(n) {
      const part = this.buffer.subarray(0, n);
      this.buffer = this.buffer.subarray(n);
      return part;
    }

    send(bytes) {
      if (stalled) this.heldUp.push(bytes);
      else if (!this.upstream.destroyed) this.upstream.write(bytes);
    }

    /** Answers the client in place of the backend, then closes: the backend never saw the request. */
    answer(status, origin) {
      this.answered = true;
      const body = JSON.stringify({ message: `injected failure (${status})` });
      this.client.end(
        `HTTP/1.1 ${status} ${STATUS_TEXT[status] ?? "Error"}\r\n` +
          `Content-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\n` +
          `Access-Control-Allow-Origin: ${origin ?? "*"}\r\nConnection: close\r\n\r\n${body}`,
      );
      this.upstream.destroy();
    }
  }

  const server = createServer((client) => {
    if (down) return void client.resetAndDestroy();
    new Pair(client);
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });

  const proxy = {
    url: `http://127.0.0.1:${server.address().port}`,
    port: server.address().port,
    cut() {
      down = true;
      for (const p of pairs) p.reset();
    },
    cutSockets() {
      socketsDown = true;
      for (const p of pairs) if (p.websocket) p.reset();
    },
    restoreSockets() {
      socketsDown = false;
    },
    stall() {
      if (stalled) return;
      stalled = true;
      unstalled = new Promise((resolve) => (unstall = resolve));
    },
    restore() {
      down = false;
      if (!stalled) return;
      stalled = false;
      unstall();
      for (const p of pairs) p.flush();
    },
    delay(match, ms) {
      const rule = { match, ms };
      delays.add(rule);
      return () => delays.delete(rule);
    },
    delayAnswer(match, ms) {
      const rule = { match, ms };
      lateAnswers.add(rule);
      return () => lateAnswers.delete(rule);
    },
    failOnce(match, status = 500) {
      return new Promise((fired) => failures.push({ match, status, fired }));
    },
    reset() {
      proxy.restore();
      proxy.restoreSockets();
      delays.clear();
      lateAnswers.clear();
      failures.length = 0;
    },
    /** Connections open through the proxy now, by kind. */
    connections() {
      const all = [...pairs].filter((p) => !p.client.destroyed);
      return { total: all.length, websockets: all.filter((p) => p.websocket).length };
    },
    async close() {
      proxy.reset();
      for (const p of pairs) p.reset();
      await new Promise((resolve) => server.close(resolve));
    },
  };
  return proxy;
}
