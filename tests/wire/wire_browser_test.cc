// A served page follows its document's helper bus with EventSource in
// headless Chromium: it gets the cursor event, then a frame a program
// posts, then posts a frame of its own, which passes the origin checks and
// comes back on its stream. The page writes what it saw into itself and
// saves, and the test reads it from the disk.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/save/save_fixture.h"

namespace fernwick::testing {
namespace {

const std::string kPage = R"(<!DOCTYPE html><html><head><title>bus</title></head><body><p id="state">waiting</p>
<script>
(async () => {
  if (document.getElementById("result")) return;
  const root = document.documentElement;
  const token = root.getAttribute("savetoken");
  let etag = root.getAttribute("documentetag");
  const seen = [];
  // Saves go one after another: the file holds a save's bytes before its
  // answer brings the new entity tag, so the program can see "subscribed"
  // and the frames can come back while the first save is still out. A
  // refused save is written into the page and saved once more.
  let saving = Promise.resolve();
  const saveOnce = async () => {
    const r = await fetch("/_/save/" + token, {
      method: "POST",
      headers: {"If-Match": etag, "Content-Type": "text/html"},
      body: "<!DOCTYPE html>" + document.documentElement.outerHTML,
    });
    etag = (await r.json()).etag;
    return r.status;
  };
  const save = () => (saving = saving.then(async () => {
    const status = await saveOnce();
    if (status === 200) return;
    const p = document.createElement("p");
    p.className = "failure";
    p.textContent = "save answered " + status;
    document.body.appendChild(p);
    await saveOnce();
  }));
  let posted = null;
  const es = new EventSource("/_/wire/subscribe?page-url=" + encodeURIComponent(location.href));
  es.onerror = () => seen.push("stream error");
  es.addEventListener("cursor", async (ev) => {
    seen.push(JSON.parse(ev.data).seq > 0 ? "cursor" : "bad cursor " + ev.data);
    document.getElementById("state").textContent = "subscribed";
    await save();
  });
  es.onmessage = async (ev) => {
    const f = JSON.parse(ev.data);
    seen.push(f.id + ":" + f.from + ":" + (f.text || ""));
    if (f.id === "prog1") {
      posted = fetch("/_/wire/send", {
        method: "POST",
        headers: {"Content-Type": "application/json", "Save-Token": token, "Page-URL": location.href},
        body: JSON.stringify({type: "wire/status", id: "page1", text: "from the page"}),
      }).then(async (r) => "post " + r.status + " " + (await r.text()).trim());
    }
    if (f.id === "page1") {
      es.close();
      seen.push(await posted);
      const p = document.createElement("p");
      p.id = "result";
      p.textContent = seen.join("; ");
      document.body.appendChild(p);
      await save();
    }
  };
})();
</script></body></html>
)";

class BrowserWire : public OpenedPage {};

TEST_F(BrowserWire, PageFollowsItsBusAndPostsToIt) {
  Start(kPage);
  // The program's frame goes out once the page has said it is subscribed.
  std::thread program([this] {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (OnDisk().find(">subscribed<") == std::string::npos && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string body = R"({"type":"wire/status","id":"prog1","file":")" + doc + R"(","text":"from the program"})";
    RawAnswer a = ParseAnswer(RawExchange(port, "POST /_/wire/send HTTP/1.1\r\nHost: " + site_host +
                                                    "\r\nContent-Type: application/json\r\nContent-Length: " +
                                                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                                                    body));
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, "{\"delivered\":0,\"observers\":1,\"ok\":true}\n");
  });
  const std::string disk = OpenInChromiumUntil("id=\"result\"");
  program.join();
  EXPECT_EQ(disk.find("class=\"failure\""), std::string::npos) << disk;
  EXPECT_NE(disk.find("cursor; prog1:process:from the program; page1:page:from the page; "
                      "post 200 {\"delivered\":0,\"observers\":1,\"ok\":true}"),
            std::string::npos)
      << disk;
}

}  // namespace
}  // namespace fernwick::testing
