/*
 * Produces the script that gives the page its bridge to the core, and the random key that goes
 * with it. Page calls travel out as POST requests; events and channel data come in through __emit
 * and __channel, which ignore calls that carry another key. The key built into the script by
 * bridge_script must therefore be the one the core passes with each call.
 */
#include "core/shell/bridge_script.h"

#include <random>

namespace tallowin {
namespace {

// Must match the placeholder in the script exactly; if it were not found there, the replace in
// bridge_script would throw.
constexpr std::string_view kKeyMark = "@KEY@";

// A second run in the same window returns early, so the first key stays in force. listen and its
// unsubscribe function build a new array instead of changing the old one, so a handler that
// unsubscribes during __emit does not shift the list being walked. Channel handles count up from
// "__CHANNEL__:1" and are not reused; closing twice sends channel_close once. decode makes one
// byte of each character atob returns: "AQI=" gives the bytes 1 and 2. A failed request throws the
// response text itself, not an Error object.
constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  if (window.__TALLOWIN__) return;
  const KEY = "@KEY@";
  const base = "tallowin-ipc://localhost/";
  // Built-ins the hooks use, taken before any page script can replace them.
  const call = Function.prototype.call;
  const bind = call.bind(Function.prototype.bind);
  const charCodeAt = bind(call, String.prototype.charCodeAt);
  const atob = window.atob.bind(window);
  const Buffer = ArrayBuffer;
  const Bytes = Uint8Array;
  const freeze = Object.freeze;
  const create = Object.create;
  const reportError = console.error.bind(console);
  // Listeners and channels live in objects without a prototype, walked by
  // index, so that no replaceable method ever sees them.
  const listeners = create(null);
  const channels = create(null);
  let nextChannel = 1;

  async function send(cmd, init) {
    const response = await fetch(base + encodeURIComponent(cmd), { method: "POST", ...init });
    const type = response.headers.get("content-type") || "";
    if (!response.ok) throw await response.text();
    if (type.startsWith("application/octet-stream")) return await response.arrayBuffer();
    return await response.json();
  }

  function decode(base64) {
    const text = atob(base64);
    const buffer = new Buffer(text.length);
    const bytes = new Bytes(buffer);
    for (let i = 0; i < text.length; i++) bytes[i] = charCodeAt(text, i);
    return buffer;
  }

  const bridge = {
    invoke(cmd, args) {
      return send(cmd, {
        headers: { "content-type": "application/json" },
        body: JSON.stringify(args ?? {}),
      });
    },
    invokeRaw(cmd, body, headers) {
      return send(cmd, {
        headers: { ...headers, "content-type": "application/octet-stream" },
        body,
      });
    },
    listen(event, handler) {
      const key = String(event);
      const entry = create(null);
      entry.handler = handler;
      const current = listeners[key] || [];
      const next = [];
      for (let i = 0; i < current.length; i++) next[i] = current[i];
      next[current.length] = entry;
      listeners[key] = next;
      return () => {
        const before = listeners[key] || [];
        const after = [];
        for (let i = 0; i < before.length; i++) if (before[i] !== entry) after[after.length] = before[i];
        listeners[key] = after;
      };
    },
    createChannel(onMessage) {
      const handle = "__CHANNEL__:" + nextChannel++;
      channels[handle] = onMessage;
      // Closing tells the core too, so that whatever streams here stops.
      const close = () => {
        if (!(handle in channels)) return;
        delete channels[handle];
        bridge.invoke("channel_close", { channel: handle }).catch(() => {});
      };
      return { handle, close };
    },
    __emit(key, event, payload) {
      if (key !== KEY) return;
      const current = listeners[event] || [];
      for (let i = 0; i < current.length; i++) {
        try { current[i].handler(payload); } catch (error) { reportError(error); }
      }
    },
    __channel(key, handle, base64) {
      if (key !== KEY) return;
      const handler = channels[handle];
      if (handler) handler(decode(base64));
    },
  };
  Object.defineProperty(window, "__TALLOWIN__", {
    value: freeze(bridge),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";

}  // namespace

// The key lands unescaped inside a quoted JavaScript string, so it must hold no quote, backslash
// or line break; the hex digits of new_bridge_key meet this.
std::string bridge_script(std::string_view key) {
  std::string script(kScript);
  script.replace(script.find(kKeyMark), kKeyMark.size(), key);
  return script;
}

std::string new_bridge_key() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string key;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t word = random();
    // Takes four bits at a time from the top and keeps leading zeros: 0x2A gives "0000002a". Four
    // words thus always make 32 characters.
    for (int shift = 28; shift >= 0; shift -= 4) key += kHex[(word >> shift) & 0xF];
  }
  return key;
}

}  // namespace tallowin
