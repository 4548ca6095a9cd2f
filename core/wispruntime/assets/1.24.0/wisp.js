// Test release of the page runtime: marks the window as booted.
(function () {
  "use strict";
  window.wisp = window.wisp || {};
  window.wisp.version = "1.24.0";
  window.wisp.booted = true;
})();
