// Shared live-sync worker of a served folder's pages.
//
// This build keeps no live-sync stream for served folders yet: every page
// that connects is told at once that the worker is gone (version 1
// messages), so the page falls back to its own connection.
"use strict";
self.onconnect = (event) => {
  const port = event.ports[0];
  port.postMessage({ v: 1, type: "gone" });
  port.close();
};
