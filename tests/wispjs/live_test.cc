// Live copies in a real browser against the running program: tabs of one
// page in headless chromium (driven by playwright-core, the drive_*.mjs
// scripts beside this file) take in what other tabs store and other
// programs write, tell instead when they have unsaved edits, read and write
// the page's data, and keep the data-loss card.
#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/save/save_fixture.h"
#include "tests/wispjs/answers.h"

namespace fernwick::testing {
namespace {

const std::string kLivePage = R"(<!DOCTYPE html>
<html autosave><head><title>live</title>
<script src="https://wispjs.fernwick.dev/v1/wisp.js"></script></head>
<body><div id="note" contenteditable>start</div>
<button id="button" type="button">press</button>
<input id="name" persist value="first">
<script>window.clicks = 0; document.getElementById("button").addEventListener("click", () => window.clicks++);</script>
</body></html>
)";

class LiveCopies : public OpenedPage {
 protected:
  // Runs drive_<name>.mjs with the page's address, its file and args; the
  // script's one JSON line.
  json::Value Drive(const std::string& name, std::vector<std::string> args = {}) {
    args.insert(args.begin(), {url, doc});
    json::Value seen = RunDriver(std::string(WISPJS_DIR) + "/drive_" + name + ".mjs", args);
    std::cerr << json::WriteScript(seen) << "\n";
    return seen;
  }
};

void ExpectTwoTabs(const json::Object& s) {
  EXPECT_TRUE(B(s, "loadedClean")) << "loading the page counted as an edit";
  EXPECT_EQ(s.Find("errors")->array().size(), 0u) << json::WriteScript(json::Value(s.Find("errors")->array()));
  EXPECT_EQ(S(s, "flushA"), "ok");
  EXPECT_TRUE(B(s, "sameNote")) << "B's element was replaced";
  EXPECT_EQ(N(s, "clicksB"), 1) << "B's listener set at load no longer fires";
  EXPECT_TRUE(B(s, "tokenKept"));
  EXPECT_EQ(S(s, "etagB"), S(s, "diskEtag"));
  EXPECT_FALSE(B(s, "bDirtyAfterTakeIn")) << "taking in counted as an edit";
  EXPECT_EQ(S(s, "flushB"), "ok");
  EXPECT_EQ(S(s, "bannerB"), "");
  const std::string after_b = S(s, "diskAfterB");
  EXPECT_NE(after_b.find(">start from A and B</div>"), std::string::npos) << after_b;
  EXPECT_EQ(after_b.find("savetoken"), std::string::npos) << after_b;

  // A persist control B typed into shows what A typed later.
  EXPECT_EQ(S(s, "nameInA"), "first from B");
  EXPECT_EQ(S(s, "nameInB"), "first from B then A");
  EXPECT_NE(S(s, "diskAfterName").find("<input id=\"name\" persist=\"\" value=\"first from B then A\">"),
            std::string::npos)
      << S(s, "diskAfterName");

  EXPECT_GE(N(s, "savesWhileTyping"), 2);
  EXPECT_EQ(S(s, "flushLong"), "ok");
  EXPECT_NE(S(s, "noteA").find("and B typing on and on typing on and on typing on and on"),
            std::string::npos)
      << S(s, "noteA");
  EXPECT_TRUE(B(s, "caretAtEnd"));
  EXPECT_FALSE(B(s, "bannerSeenA"));
  EXPECT_FALSE(B(s, "aDirtyAfterEchoes"));
  EXPECT_EQ(N(s, "savesAAfterTyping"), 0) << "saves went on after the typing";

  EXPECT_EQ(S(s, "flushMoreA"), "ok");
  EXPECT_EQ(S(s, "dirtyBanner"), "page.html was saved in another tab.");
  const std::string dirty = S(s, "noteDirtyB");
  EXPECT_NE(dirty.find(" dirty B"), std::string::npos) << dirty;
  EXPECT_EQ(dirty.find("more A"), std::string::npos) << dirty;
  const std::string loaded = S(s, "noteLoadedB");
  EXPECT_NE(loaded.find("on and on more A"), std::string::npos) << loaded;
  EXPECT_EQ(loaded.find("dirty B"), std::string::npos) << loaded;
  EXPECT_EQ(S(s, "bannerAfterLoad"), "");
  EXPECT_FALSE(B(s, "bDirtyAfterLoad"));
  EXPECT_EQ(S(s, "diskEnd").find("dirty B"), std::string::npos);
}

// The merge on a table of page pairs (the cases are in drive_merge.mjs).
TEST_F(LiveCopies, MergeKeepsWhatDidNotChange) {
  Start(kLivePage);
  json::Value seen = Drive("merge");
  ASSERT_TRUE(seen.IsObject());
  const auto& cases = seen.object().Find("cases")->array();
  EXPECT_EQ(cases.size(), 10u);
  for (const json::Value& v : cases) {
    const json::Object& c = v.object();
    SCOPED_TRACE(S(c, "name"));
    EXPECT_TRUE(B(c, "equal")) << S(c, "got") << "\n" << S(c, "want");
    EXPECT_EQ(c.Find("kept")->array().size(), 0u) << "replaced: " << json::WriteScript(json::Value(c.Find("kept")->array()));
    EXPECT_EQ(S(c, "rootMarks"), "tok,ft,app,old");
  }
  const json::Object& kept = cases[5].object();
  EXPECT_EQ(S(kept, "keptOrder"), "k,p,k2,card");
  EXPECT_EQ(S(cases[8].object(), "ephemeralValue"), "typed by hand");
}

TEST_F(LiveCopies, TabsThroughTheSharedWorker) {
  Start(kLivePage);
  json::Value seen = Drive("live_tabs", {"worker"});
  ASSERT_TRUE(seen.IsObject());
  EXPECT_EQ(S(seen.object(), "workerInA"), "function");
  ExpectTwoTabs(seen.object());
}

// The same from the one-script bundle of the runtime.
TEST_F(LiveCopies, TabsRunningTheStandaloneBundle) {
  std::string page = kLivePage;
  page.replace(page.find("v1/wisp.js"), std::string("v1/wisp.js").size(), "v1/wisp.standalone.js");
  Start(page);
  json::Value seen = Drive("live_tabs", {"worker"});
  ASSERT_TRUE(seen.IsObject());
  ExpectTwoTabs(seen.object());
}

TEST_F(LiveCopies, TabsWithoutSharedWorker) {
  Start(kLivePage);
  json::Value seen = Drive("live_tabs", {"streams"});
  ASSERT_TRUE(seen.IsObject());
  EXPECT_EQ(S(seen.object(), "workerInA"), "undefined");
  ExpectTwoTabs(seen.object());
}

// The file changes while the core is down: the tab's stream comes back
// through the worker and the tab takes the change in. (Its save token was
// the old core's: saving needs a reload.)
// What a tab got for one of its saves (see drive_own_echo.mjs): it sent one
// save, named stream_named or no stream, got its own frame without the page,
// and each other tab got the page.
void ExpectOwnEcho(const json::Object& s, std::string_view what, bool stream_named) {
  SCOPED_TRACE(what);
  const json::Object& got = s.Find(what)->object();
  EXPECT_EQ(S(got, "flushed"), "ok");
  EXPECT_EQ(N(got, "sent"), 1);
  EXPECT_EQ(!S(got, "stream").empty(), stream_named) << S(got, "stream");
  const auto& own = got.Find("own")->array();
  ASSERT_EQ(own.size(), 1u);
  EXPECT_FALSE(B(own[0].object(), "html")) << "the saving tab got its own page back";
  EXPECT_LT(N(own[0].object(), "size"), 200);
  for (const json::Value& other : got.Find("others")->array()) {
    ASSERT_EQ(other.array().size(), 1u);
    EXPECT_TRUE(B(other.array()[0].object(), "html")) << "another tab got the save without its page";
  }
}

TEST_F(LiveCopies, ATabsOwnSaveComesBackWithoutItsPage) {
  Start(kLivePage);
  json::Value seen = Drive("own_echo");
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  EXPECT_EQ(s.Find("errors")->array().size(), 0u) << json::WriteScript(json::Value(s.Find("errors")->array()));
  ExpectOwnEcho(s, "alone", true);
  ExpectOwnEcho(s, "shared", false);
  ExpectOwnEcho(s, "again", true);
  ExpectOwnEcho(s, "streams", true);
  EXPECT_EQ(S(s, "etagA"), S(s, "diskEtag"));
  EXPECT_FALSE(B(s, "dirtyA"));
  EXPECT_EQ(S(s, "bannerA"), "");
  EXPECT_EQ(S(s, "bannerC"), "");
  EXPECT_EQ(S(s, "etagD"), S(s, "diskEtagEnd"));
  EXPECT_FALSE(B(s, "dirtyD"));
  EXPECT_EQ(S(s, "bannerD"), "");
}

TEST_F(LiveCopies, AfterARestartTheTabTakesInWhatChangedMeanwhile) {
  Start(kLivePage);
  json::Value seen = RunDriverAcrossRestart(std::string(WISPJS_DIR) + "/drive_restart.mjs", {url, doc}, [&] {
    std::string page = OnDisk();
    page.replace(page.find(">start<"), std::string(">start<").size(), ">rewritten while the core was down<");
    ASSERT_TRUE(base::WriteFile(doc, page, 0644));
  });
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  EXPECT_EQ(S(s, "etag"), S(s, "diskEtag"));
  EXPECT_TRUE(B(s, "sameNote"));
  EXPECT_FALSE(B(s, "dirty"));
}

TEST_F(LiveCopies, OutsideWritesReachACleanTabButNeverAnEmptiedPage) {
  Start(kLivePage);
  json::Value seen = Drive("outside");
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  EXPECT_EQ(S(s, "etagAfterRewrite"), S(s, "diskEtagAfterRewrite"));
  EXPECT_TRUE(B(s, "sameNote"));
  EXPECT_EQ(S(s, "flushAfterRewrite"), "ok");
  EXPECT_NE(S(s, "diskAfterTyping").find(">rewritten outside then typed</div>"), std::string::npos)
      << S(s, "diskAfterTyping");
  EXPECT_FALSE(B(s, "emptySeen"));
  EXPECT_EQ(s.Find("bannersAfterTruncation")->array().size(), 0u) << S(s, "bannersAfterTruncation");

  // The 409 came while the emptying settled (the watcher waits 3 s for an empty file).
  EXPECT_LT(N(s, "emptied409Ms"), 3000);
  EXPECT_EQ(S(s, "flushAfterEmptied"), "ok");
  const std::string after = S(s, "diskAfterEmptied");
  EXPECT_NE(after.find(">rewritten outside then typed, truncated and back mine</div>"), std::string::npos) << after;
  EXPECT_EQ(S(s, "noteAfterEmptied"), "rewritten outside then typed, truncated and back mine");
  EXPECT_EQ(S(s, "etagAfterEmptied"), S(s, "diskEtagAfterEmptied"));
  EXPECT_FALSE(B(s, "emptySeenAtEnd"));
  EXPECT_EQ(S(s, "bannerAtEnd"), "");
  // The clean tab was told of the emptied file, then took in the saved page.
  const auto& told = s.Find("bannersB")->array();
  ASSERT_EQ(told.size(), 1u) << S(s, "bannersB");
  EXPECT_EQ(told[0].string(), "page.html changed on disk outside this tab");
  EXPECT_FALSE(B(s, "emptySeenB"));
  EXPECT_EQ(S(s, "bannerAtEndB"), "");
}

TEST_F(LiveCopies, WithoutWorkersOrStreamsReadyAndForcedSavesWork) {
  std::string page = kLivePage;
  page.replace(page.find("<title>"), 0, "<meta http-equiv=\"Content-Security-Policy\" content=\"worker-src 'none'\">");
  Start(page);
  json::Value seen = Drive("no_sync");
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  EXPECT_EQ(S(s, "ready"), "ready");
  const json::Object& force = s.Find("force")->object();
  EXPECT_TRUE(force.Find("ok")->bool_value()) << S(force, "code");
  EXPECT_NE(S(s, "disk").find(">start forced</div>"), std::string::npos) << S(s, "disk");
  EXPECT_GE(N(s, "syncRequests"), 2) << "the lanes' streams were not tried";
  EXPECT_EQ(s.Find("pageErrors")->array().size(), 0u);
}

// The page lives in a trusted folder, so that it may load the file beside it.
TEST_F(LiveCopies, AChangedStylesheetIsToldWithReload) {
  std::string page = kLivePage;
  page.replace(page.find("<title>"), 0, "<link rel=\"stylesheet\" href=\"style.css\">");
  Start(page, R"("workspaceFolders": [{"path": ")" + f.home + R"(/notes"}])");
  const std::string stylesheet = f.home + "/notes/style.css";
  ASSERT_TRUE(base::WriteFile(stylesheet, "#note { color: rgb(255, 0, 0); }\n", 0644));
  json::Value seen = Drive("asset", {stylesheet});
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  EXPECT_EQ(S(s, "colorBefore"), "rgb(255, 0, 0)");
  EXPECT_EQ(S(s, "banner"), "A file this page uses changed, so reload to get the update.");
  ASSERT_EQ(s.Find("buttons")->array().size(), 1u);
  EXPECT_EQ(s.Find("buttons")->array()[0].string(), "Reload");
  EXPECT_EQ(S(s, "colorAfter"), "rgb(0, 0, 255)");
  EXPECT_FALSE(B(s, "dirty"));
}

const std::string kDataPage = R"(<!DOCTYPE html>
<html autosave><head><title>data</title>
<script src="https://wispjs.fernwick.dev/v1/wisp.js"></script>
<script type="application/json" data-rules-name="api" data-rules-version="1">{"a":"#a","b":"#b","sum":"#sum","note":"#note"}</script>
</head><body><div id="note" contenteditable>start</div>
<span id="a">1</span> + <span id="b">2</span> = <output id="sum">3</output>
</body></html>
)";

TEST_F(LiveCopies, DataWritesAndReadsAndTheBusyNote) {
  f.extra_env["FERNWICK_RECALC_BROWSER"] = "none";
  Start(kDataPage);
  json::Value seen = Drive("data", {std::to_string(port), site_host});
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();

  // The typing was stored before the write, which the tab then shows.
  const json::Object& w = s.Find("write")->object();
  const json::Object& answer = w.Find("answer")->object();
  EXPECT_EQ(S(answer, "a"), "7");
  EXPECT_EQ(S(answer, "note"), "start typed");
  EXPECT_EQ(S(w, "shown"), "7");
  EXPECT_EQ(S(w, "note"), "start typed");
  EXPECT_EQ(S(w, "etag"), S(s, "diskEtagAfterWrite"));
  EXPECT_FALSE(B(w, "dirty"));
  EXPECT_NE(S(s, "diskAfterWrite").find("<span id=\"a\">7</span>"), std::string::npos) << S(s, "diskAfterWrite");

  EXPECT_EQ(S(s, "flushAfterWrite"), "ok");
  EXPECT_EQ(S(s, "ifMatchAfterWrite"), S(s, "diskEtagAfterWrite"));
  EXPECT_EQ(S(s, "bannerAfterWrite"), "");
  EXPECT_NE(S(s, "diskAfterMore").find(">start typed more</div>"), std::string::npos) << S(s, "diskAfterMore");

  const json::Object& read = s.Find("read")->object();
  EXPECT_EQ(S(read, "a"), "7");
  EXPECT_EQ(S(read, "note"), "start typed more");
  EXPECT_EQ(S(s.Find("readMeta")->object().Find("__meta__")->object(), "etag"), S(s, "diskEtagAtRead"));
  const json::Object& refused = s.Find("refused")->object();
  EXPECT_EQ(N(refused, "status"), 400) << S(s, "refused");

  // The program's waiting write: the tab's note names the notice's id and
  // the written etag (the route answers 204 only for a waiting write).
  const json::Object& note = s.Find("note")->object();
  EXPECT_EQ(N(note, "status"), 204);
  EXPECT_EQ(S(note, "cookie"), "");
  EXPECT_EQ(S(note, "contentType").rfind("text/plain", 0), 0u) << S(note, "contentType");
  auto body = json::Read(S(note, "body"));
  ASSERT_TRUE(body && body->IsObject()) << S(note, "body");
  EXPECT_EQ(S(body->object(), "status"), "busy");
  EXPECT_EQ(S(body->object(), "id").size(), 22u);
  EXPECT_EQ(S(body->object(), "etag"), S(s, "diskEtagAfterProgram"));
  const json::Object& program = s.Find("programWrite")->object();
  EXPECT_EQ(N(program, "status"), 200);
  EXPECT_NE(S(program, "body").find("\"code\":\"no-browser\""), std::string::npos) << S(program, "body");
  EXPECT_EQ(S(s, "etagAfterProgram"), S(s, "diskEtagAfterProgram"));
}

std::string Todos(int n) {
  std::string items;
  for (int i = 1; i <= n; ++i) items += "<li data-id=\"" + std::to_string(i) + "\">todo " + std::to_string(i) + "</li>";
  return "<!DOCTYPE html><html autosave><head><title>t</title>"
         "<script src=\"https://wispjs.fernwick.dev/v1/wisp.js\"></script>"
         "<script type=\"application/json\" data-rules-name=\"api\" data-rules-version=\"1\">"
         "{\"todos\": [\"#todos li\", {\"id\": \"@data-id\", \"text\": \".\"}]}</script></head><body>"
         "<div id=\"note\" contenteditable style=\"margin-top:120px\">start</div><ul id=\"todos\">" + items + "</ul></body></html>";
}

TEST_F(LiveCopies, TheGuardCardSurvivesTakingInSaves) {
  Start(Todos(12));
  json::Value seen = Drive("guard");
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  EXPECT_EQ(S(s, "trigger"), "auto");
  const auto& buttons = s.Find("buttonsA")->array();
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0].string(), "Review");
  EXPECT_TRUE(B(s, "cardInB"));
  EXPECT_EQ(S(s, "flushA"), "ok");
  EXPECT_TRUE(B(s, "sameCardInB")) << "taking in A's save replaced B's card";
  EXPECT_EQ(S(s, "bannerInB"), "") << "the notice was drawn over the server's card";
  EXPECT_EQ(N(s, "itemsInB"), 2);
  EXPECT_TRUE(B(s, "cardInAAfterReview"));
  EXPECT_EQ(N(s, "resolveStatus"), 200);
  EXPECT_EQ(S(s, "resolveToken"), S(s, "tokenOfB"));
  EXPECT_FALSE(B(s, "cardInBAfter"));
  EXPECT_FALSE(B(s, "cardInAAtEnd"));
  EXPECT_EQ(S(s, "bannerInCAtEnd"), "");
}

}  // namespace
}  // namespace fernwick::testing
