// One save end to end from a real browser: headless Chromium opens a page
// served by the running program; the page's own script edits its DOM and
// saves with the entity tag it was served with, then saves again from the
// same stale tag as a second tab would, and writes what it heard into the
// page before a last save. Everything is then read back from the disk and
// the version history.

#include <gtest/gtest.h>

#include "lib/json/reader.h"
#include "tests/save/save_fixture.h"

namespace fernwick::testing {
namespace {

const std::string kPage = R"(<!DOCTYPE html><html><head><title>list</title></head><body><ul id="list"><li>first</li></ul>
<script>
(async () => {
  if (document.getElementById("result")) return;
  const root = document.documentElement;
  const token = root.getAttribute("savetoken");
  const served = root.getAttribute("documentetag");
  const save = (tag) => fetch("/_/save/" + token, {
    method: "POST",
    headers: {"If-Match": tag, "Content-Type": "text/html"},
    body: "<!DOCTYPE html>" + document.documentElement.outerHTML,
  });
  const li = document.createElement("li");
  li.textContent = "added by the page";
  document.getElementById("list").appendChild(li);
  const first = await save(served);
  const saved = await first.json();
  const stale = await save(served);
  const refused = await stale.json();
  const p = document.createElement("p");
  p.id = "result";
  p.textContent = "first " + first.status + "; stale " + stale.status + " " + refused.code + " " + refused.changedBy +
      " " + (refused.etag === saved.etag);
  document.body.appendChild(p);
  await save(saved.etag);
})();
</script></body></html>
)";

class BrowserSave : public OpenedPage {};

TEST_F(BrowserSave, PageScriptSavesAndASecondStaleSaveGetsTheConflict) {
  Start(kPage);
  const std::string disk = OpenInChromiumUntil("id=\"result\"");

  EXPECT_NE(disk.find("<li>added by the page</li>"), std::string::npos) << disk;
  EXPECT_NE(disk.find("first 200; stale 412 conflict another-tab true"), std::string::npos) << disk;
  EXPECT_EQ(disk.find("savetoken=\""), std::string::npos);  // serving marks are never written
  EXPECT_EQ(disk.find("documentetag=\""), std::string::npos);
  // The history holds the page as it was before the script's first save.
  RawAnswer list = Get("/_/versions/" + token);
  ASSERT_EQ(list.status, 200);
  auto v = json::Read(list.body);
  ASSERT_TRUE(v);
  bool original = false;
  for (const auto& e : v->object().Find("versions")->array())
    original |= Get("/_/version/" + token + "/" + e.object().Find("name")->string()).body == kPage;
  EXPECT_TRUE(original) << list.body;
}

}  // namespace
}  // namespace fernwick::testing
