// Shared data worker of a served folder's editing tabs.
//
// This build keeps no shared data connection for served folders yet: every
// tab that connects is told at once that the worker is gone (version 2
// messages), so the tab falls back to its own connection.
"use strict";
self.onconnect = (event) => {
  const port = event.ports[0];
  port.postMessage({ v: 2, type: "gone" });
  port.close();
};
