// The data interface through the running program: a program reads and
// writes a page's data, and in headless Chromium the page's own script
// writes JSON with its Save-Token.

#include <gtest/gtest.h>

#include "tests/save/save_fixture.h"

namespace fernwick::testing {
namespace {

const std::string kNotes =
    "<!DOCTYPE html><html><head><script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
    "{\"title\":\"h1\",\"items\":[\"li.item\",{\"name\":\".name\"}]}</script></head><body><h1>  Hello </h1><ul>"
    "<li class=\"item\"><span class=\"name\">A</span></li><li class=\"item\"><span class=\"name\">B</span></li>"
    "</ul></body></html>";

class DataRoutes : public OpenedPage {
 protected:
  // A program's request: no Origin, no Sec-Fetch-Site.
  RawAnswer Program(const std::string& method, const std::string& target, const std::string& body = "",
                    const std::string& extra = "") {
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: " + site_host + "\r\n" + extra +
                      "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return ParseAnswer(RawExchange(port, req));
  }
  std::string Path() const { return url.substr(url.find('/', std::string("http://").size())); }
};

TEST_F(DataRoutes, ProgramReadsAndWrites) {
  Start(kNotes);
  RawAnswer r = Program("GET", "/_/api" + Path());
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "{\"title\":\"Hello\",\"items\":[{\"name\":\"A\"},{\"name\":\"B\"}]}");
  EXPECT_EQ(r.header["content-type"], "application/json; charset=utf-8");
  const std::string tag = r.header["etag"];
  EXPECT_EQ(tag.size(), 16u);
  EXPECT_EQ(Program("GET", Path() + "?data={t:h1}").body, "{\"t\":\"Hello\"}");

  // A write from another site is refused before anything else.
  RawAnswer cross = Program("POST", "/_/api" + Path(), "{\"title\":\"x\"}",
                            "Content-Type: application/json\r\nSec-Fetch-Site: cross-site\r\n");
  EXPECT_EQ(cross.status, 403);
  // Without the read's entity tag a program may not remove data.
  RawAnswer blind = Program("POST", "/_/api" + Path(), "{\"title\":null}", "Content-Type: application/json\r\n");
  EXPECT_EQ(blind.status, 428) << blind.body;
  // With it only the heading's bytes change.
  RawAnswer w = Program("POST", "/_/api" + Path(), "{\"title\":\"Hi\"}",
                        "Content-Type: application/json\r\nIf-Match: " + tag + "\r\n");
  ASSERT_EQ(w.status, 200) << w.body;
  std::string want = kNotes;
  want.replace(want.find("<h1>  Hello </h1>"), 17, "<h1>Hi</h1>");
  EXPECT_EQ(OnDisk(), want);
  // The old tag is stale now.
  RawAnswer stale = Program("POST", "/_/api" + Path(), "{\"title\":\"Ho\"}",
                            "Content-Type: application/json\r\nIf-Match: " + tag + "\r\n");
  EXPECT_EQ(stale.status, 412);
  EXPECT_EQ(OnDisk(), want);
}

const std::string kScripted =
    R"(<!DOCTYPE html><html><head><script type="application/json" data-rules-name="api" data-rules-version="1">{"title":"h1"}</script></head><body><h1>Hello</h1>
<script>
(async () => {
  if (document.querySelector("h1").textContent !== "Hello") return;
  const token = document.documentElement.getAttribute("savetoken");
  const write = (headers) => fetch("/_/api" + location.pathname, {
    method: "POST",
    headers: Object.assign({"Content-Type": "application/json"}, headers),
    body: JSON.stringify({title: "written"}),
  });
  const without = await write({});
  const withToken = await write({"Save-Token": token});
  const data = await withToken.json();
  await fetch("/_/api" + location.pathname, {
    method: "POST",
    headers: {"Content-Type": "application/json", "Save-Token": token},
    body: JSON.stringify({title: "without token " + without.status + "; with token " + withToken.status + " " +
                                 data.title}),
  });
})();
</script></body></html>
)";

TEST_F(DataRoutes, PageScriptWritesWithItsSaveToken) {
  Start(kScripted);
  const std::string disk = OpenInChromiumUntil("<h1>without token");
  EXPECT_NE(disk.find("<h1>without token 403; with token 200 written</h1>"), std::string::npos) << disk;
  EXPECT_EQ(disk.find("savetoken=\""), std::string::npos);
}

}  // namespace
}  // namespace fernwick::testing
