// The scripts the hidden browser runs in a recalculated page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fernwick::recalc {

// Given to the page target once; runs in every new document before the
// page's own scripts: print and open do nothing, and at the first
// DOMContentLoaded every `output, [wisp~="no-dirty"]` element is recorded
// with its text and value in window.__wispRecalcSnap.
extern const std::string_view kStartupScript;

// The expression that waits for the page runtime, checks the page's
// version, decides whether anything was computed and forces a save; it
// always yields a JSON text {status, ok, code, msgType} (or {status,
// servedEtag} for "stale-load"). budget_ms bounds its waits.
std::string EvaluationScript(std::string_view expected_etag, int64_t budget_ms);

}  // namespace fernwick::recalc
