// WispJS: the page runtime. window.wisp.ready exists at once and resolves
// once saving works; the modules load from src/ beside this file.
(function () {
  "use strict";
  const w = (window.wisp = window.wisp || {});
  if (!w.__readyResolve) {
    let resolve;
    w.ready = new Promise((r) => (resolve = r));
    Object.defineProperty(w, "__readyResolve", { value: resolve, enumerable: false });
  }
  const here = document.currentScript ? document.currentScript.src : location.href;
  import(new URL("src/main.js", here).href).then(
    (m) => m.start(window),
    (e) => console.error("wisp: the runtime did not load:", e),
  );
})();
