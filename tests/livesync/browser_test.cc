// Live sync in headless chromium against the running program: two tabs of
// one page share one "wisp-sync" worker (tests/livesync/drive_shared_worker.mjs)
// whose stream survives a restart of the core.

#include <gtest/gtest.h>

#include "lib/json/writer.h"
#include "tests/save/save_fixture.h"

namespace fernwick::testing {
namespace {

// The page's own few lines: it follows its live lane through the shared
// worker and posts snapshots on the save route.
const std::string kPage = R"(<!DOCTYPE html>
<html><head><title>shared</title></head><body><p>start</p>
<script>
window.seen = []; window.states = [];
const w = new SharedWorker("/_/sync/worker.js", { name: "wisp-sync" });
w.port.onmessage = (e) => {
  const m = e.data;
  if (m.type === "frame") { const d = JSON.parse(m.data); if (typeof d.html === "string") seen.push(d.html); }
  if (m.type === "status") states.push(m.state);
  if (m.type === "cursor") window.cursor = m;
};
w.port.postMessage({ v: 1, type: "subscribe", document: location.href, lane: "live" });
setInterval(() => w.port.postMessage({ v: 1, type: "ping" }), 20000);
window.hide = () => w.port.postMessage({ v: 1, type: "hidden" });
window.relay = (html) => fetch("/_/live-sync/save", { method: "POST",
  headers: { "Content-Type": "application/json", "Document-URL": location.href },
  body: JSON.stringify({ snapshot: html, sender: "A" }) }).then((r) => r.status);
</script></body></html>
)";

class SharedWorkerInBrowser : public OpenedPage {};

TEST_F(SharedWorkerInBrowser, TabsShareOneWorkerWhoseStreamSurvivesARestart) {
  Start(kPage);
  // The core stops and starts again on the same port; the page keeps its address.
  json::Value seen = RunDriverAcrossRestart(std::string(LIVESYNC_DIR) + "/drive_shared_worker.mjs", {url});
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  ASSERT_EQ(s.Find("workers")->array().size(), 1u) << json::WriteScript(seen);
  EXPECT_EQ(s.Find("workers")->array()[0].string(), "/_/sync/worker.js");
  EXPECT_EQ(s.Find("relay")->number().value(), 200);
  EXPECT_EQ(s.Find("relayAfter")->number().value(), 200);
  const auto& second = s.Find("second")->array();
  ASSERT_EQ(second.size(), 2u) << json::WriteScript(seen);
  EXPECT_EQ(second[0].string(), "<p>from A</p>");
  EXPECT_EQ(second[1].string(), "<p>after restart</p>");
}

}  // namespace
}  // namespace fernwick::testing
