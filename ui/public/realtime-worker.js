// The realtime client's heartbeat timer, run as a worker so that a hidden
// window's slowed timers do not drop the connection. Served from the app's
// own files: the page may start workers only from there.
addEventListener("message", (e) => {
  if (e.data.event === "start") {
    setInterval(() => postMessage({ event: "keepAlive" }), e.data.interval);
  }
});
