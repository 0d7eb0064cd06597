#include "shell/bridge_script.h"

namespace tallowin {

std::string_view bridge_script() {
  return R"JS((() => {
  "use strict";
  if (window.__TALLOWIN__) return;
  const base = "tallowin-ipc://localhost/";
  const listeners = new Map();
  const channels = new Map();
  let nextChannel = 1;

  async function call(cmd, init) {
    const response = await fetch(base + encodeURIComponent(cmd), { method: "POST", ...init });
    const type = response.headers.get("content-type") || "";
    if (!response.ok) throw await response.text();
    if (type.startsWith("application/octet-stream")) return await response.arrayBuffer();
    return await response.json();
  }

  function decode(base64) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes.buffer;
  }

  const bridge = {
    invoke(cmd, args) {
      return call(cmd, {
        headers: { "content-type": "application/json" },
        body: JSON.stringify(args ?? {}),
      });
    },
    invokeRaw(cmd, body, headers) {
      return call(cmd, {
        headers: { ...headers, "content-type": "application/octet-stream" },
        body,
      });
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = (payload) => handler(payload);
      set.add(entry);
      return () => set.delete(entry);
    },
    createChannel(onMessage) {
      const handle = "__CHANNEL__:" + nextChannel++;
      channels.set(handle, onMessage);
      // Closing tells the core too, so that whatever streams here stops.
      const close = () => {
        if (channels.delete(handle)) bridge.invoke("channel_close", { channel: handle }).catch(() => {});
      };
      return { handle, close };
    },
    __emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) {
        try { handler(payload); } catch (error) { console.error(error); }
      }
    },
    __channel(handle, base64) {
      const handler = channels.get(handle);
      if (handler) handler(decode(base64));
    },
  };
  Object.defineProperty(window, "__TALLOWIN__", {
    value: Object.freeze(bridge),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)JS";
}

}  // namespace tallowin
