// The hidden browser's page scripts (see page_scripts.h).
#include "core/data/recalc/page_scripts.h"

#include <fmt/format.h>

#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::recalc {

const std::string_view kStartupScript = R"JS((() => {
  window.print = function () {};
  window.open = function () { return null; };
  let recorded = false;
  document.addEventListener("DOMContentLoaded", () => {
    if (recorded) return;
    recorded = true;
    try {
      window.__wispRecalcSnap = Array.from(document.querySelectorAll('output, [wisp~="no-dirty"]'),
        (el) => [el, el.textContent, ("value" in el) ? String(el.value) : ""]);
    } catch (e) {}
  });
})();)JS";

namespace {

constexpr std::string_view kEvaluation = R"JS((async (expectedEtag, budget) => {
  const deadline = performance.now() + budget;
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  while (!(window.wisp && window.wisp.ready) && performance.now() < deadline) await pause(10);
  if (!(window.wisp && window.wisp.ready)) return JSON.stringify({status: "no-wisp"});
  await window.wisp.ready;
  if (document.querySelector("[quarl]")) {
    while (!window.Quarl && performance.now() < deadline) await pause(10);
  }
  const root = document.documentElement;
  const served = (root && root.getAttribute("documentetag")) || "";
  if (expectedEtag !== "" && expectedEtag !== served) {
    return JSON.stringify({status: "stale-load", servedEtag: served});
  }
  if (window.wisp && window.wisp.host && window.wisp.host.versions) {
    try { await window.wisp.host.versions(); } catch (e) {}
  }
  await pause(0);
  await new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const quarl = !!document.querySelector("[quarl]") && !!window.Quarl;
  const effects = Number(globalThis[Symbol.for("wisp.effectsLive")]) > 0;
  let changed = false;
  for (const entry of (window.__wispRecalcSnap || [])) {
    const [el, text, value] = entry;
    const now = ("value" in el) ? String(el.value) : "";
    if (!el.isConnected || el.textContent !== text || now !== value) { changed = true; break; }
  }
  if (!quarl && !effects && !changed) return JSON.stringify({status: "cannot-recalc"});
  if (!(window.wisp && window.wisp.save && window.wisp.save.force)) return JSON.stringify({status: "no-save"});
  const r = await window.wisp.save.force(() => {}, {quietConflict: true});
  return JSON.stringify({status: "saved", ok: !!(r && r.ok), code: String((r && r.code) || ""),
                         msgType: String((r && r.msgType) || "")});
}))JS";

}  // namespace

std::string EvaluationScript(std::string_view expected_etag, int64_t budget_ms) {
  auto quoted = json::Write(json::Value(expected_etag), json::GoOptions());
  return fmt::format("{}({}, {})", kEvaluation, quoted ? *quoted : "\"\"", budget_ms);
}

}  // namespace fernwick::recalc
