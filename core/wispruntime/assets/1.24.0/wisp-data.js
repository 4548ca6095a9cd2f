// Test release of the page runtime: a data module that only registers itself.
(function () {
  "use strict";
  (window.wisp = window.wisp || {}).data = { ready: true };
})();
