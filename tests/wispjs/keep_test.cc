// The page runtime never loses what a person typed, in headless chromium
// against the running program (the drive_*.mjs scripts beside this file):
// ephemeral elements keep their content, a clean tab follows another tab's
// every save, a file emptied and written again under unsaved edits offers
// both choices, saving backs off while the program is out of reach and
// spaces its saves while it is slow, saves wake nothing in the page, and
// the module form of the runtime starts.
#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/save/save_fixture.h"
#include "tests/wispjs/answers.h"

namespace fernwick::testing {
namespace {

const std::string kKeepPage = R"(<!DOCTYPE html>
<html autosave><head><title>keep</title>
<script src="https://wispjs.fernwick.dev/v1/wisp.js"></script></head>
<body><div id="note" contenteditable>start</div>
<ul id="list"><li id="milk" ephemeral>Buy milk</li><li id="eggs" ephemeral contenteditable>Buy eggs</li></ul>
<input id="done" type="checkbox" persist>
</body></html>
)";

class KeepTyped : public OpenedPage {
 protected:
  json::Value Drive(const std::string& name, std::vector<std::string> args = {}) {
    json::Value seen = RunDriver(std::string(WISPJS_DIR) + "/drive_" + name + ".mjs", args);
    std::cerr << json::WriteScript(seen) << "\n";
    return seen;
  }
  // A writer driver's steps (seen's "steps": {name, equal, got, want}):
  // count of them, after each of which the writer wrote what a full save
  // writes.
  static void ExpectEachStepWritesAFullSave(const json::Object& seen, size_t count) {
    const json::Value* steps = seen.Find("steps");
    ASSERT_TRUE(steps && steps->IsArray());
    EXPECT_EQ(steps->array().size(), count);
    for (const json::Value& v : steps->array()) {
      const json::Object& step = v.object();
      SCOPED_TRACE(S(step, "name"));
      EXPECT_TRUE(B(step, "equal")) << S(step, "got") << "\n" << S(step, "want");
    }
  }
  // Where the drivers leave screenshots of the notices.
  static std::string Shots() {
    EXPECT_TRUE(base::MkdirAll(WISPJS_SHOTS_DIR, 0755));
    return WISPJS_SHOTS_DIR;
  }
};

std::vector<std::string> Texts(const json::Value* v) {
  std::vector<std::string> out;
  if (v && v->IsArray())
    for (const json::Value& e : v->array()) out.emplace_back(e.StringOr("<not text>"));
  return out;
}

TEST_F(KeepTyped, EphemeralItemsKeepTheirContentAcrossTabs) {
  Start(kKeepPage);
  json::Value seen = Drive("ephemeral", {url, doc});
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  EXPECT_FALSE(B(s, "selectIsEdit")) << "changing the ephemeral words counted as an edit";
  EXPECT_EQ(S(s, "flushA"), "ok");
  const std::string after_a = S(s, "diskAfterA");
  EXPECT_NE(after_a.find("<li id=\"milk\" ephemeral=\"\">Buy milk</li>"), std::string::npos) << after_a;
  EXPECT_NE(after_a.find("<li id=\"eggs\" ephemeral=\"\" contenteditable=\"\">Buy eggs</li>"), std::string::npos)
      << after_a;
  EXPECT_EQ(after_a.find("selected"), std::string::npos) << after_a;
  EXPECT_EQ(Texts(s.Find("itemsInB")), (std::vector<std::string>{"Buy milk", "Buy eggs"}));
  EXPECT_EQ(S(s, "wordsInB"), "dragging") << "taking in a save replaced the tab's own words";
  EXPECT_FALSE(B(s, "bDirty"));
  EXPECT_EQ(S(s, "flushInside"), "ok");
  EXPECT_NE(S(s, "diskAfterInside").find(">Buy eggs and bread</li>"), std::string::npos) << S(s, "diskAfterInside");
  EXPECT_EQ(Texts(s.Find("itemsInC")), (std::vector<std::string>{"Buy milk", "Buy eggs and bread"}));
  EXPECT_EQ(S(s, "noteInC"), "start typed");
}

TEST_F(KeepTyped, ACleanTabFollowsOnOffOnExactly) {
  Start(kKeepPage);
  json::Value seen = Drive("toggle", {url, doc});
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  EXPECT_EQ(S(s, "error"), "<missing error>");
  const json::Value* steps = s.Find("seenInA");
  ASSERT_TRUE(steps && steps->IsArray());
  ASSERT_EQ(steps->array().size(), 3u);
  EXPECT_TRUE(steps->array()[0].BoolOr(false));
  EXPECT_FALSE(steps->array()[1].BoolOr(true));
  EXPECT_TRUE(steps->array()[2].BoolOr(false));
  EXPECT_TRUE(B(s, "diskChecked"));
  EXPECT_EQ(S(s, "etagA"), S(s, "diskEtag"));
  EXPECT_FALSE(B(s, "aDirty"));
  EXPECT_EQ(S(s, "flushA"), "ok");
  EXPECT_EQ(S(s, "bannerA"), "");
  EXPECT_NE(S(s, "diskEnd").find(">start from A</div>"), std::string::npos) << S(s, "diskEnd");
  EXPECT_NE(S(s, "diskEnd").find("persist=\"\" checked=\"\">"), std::string::npos) << S(s, "diskEnd");
}

TEST_F(KeepTyped, EmptiedThenRewrittenUnderEditsOffersBothChoices) {
  Start(kKeepPage);
  json::Value seen = Drive("rewrite", {url, doc, Shots()});
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  EXPECT_EQ(S(s, "error"), "<missing error>");
  const std::vector<std::string> choices{"Keep theirs", "Save mine"};
  EXPECT_EQ(Texts(s.Find("buttonsFirst")), choices);
  ASSERT_TRUE(s.Find("bannerPlace") && s.Find("bannerPlace")->IsObject());
  EXPECT_TRUE(B(s.Find("bannerPlace")->object(), "first")) << "the notice is not first in the body";
  EXPECT_TRUE(B(s.Find("bannerPlace")->object(), "clear")) << "the notice covers the page's first lines";
  EXPECT_EQ(S(s, "focusBeforeNote"), "Save mine");
  EXPECT_EQ(S(s, "flushAfterMine"), "ok");
  EXPECT_NE(S(s, "diskAfterMine").find(">start mine</div>"), std::string::npos) << S(s, "diskAfterMine");
  EXPECT_EQ(S(s, "etagAfterMine"), S(s, "diskEtagAfterMine"));
  EXPECT_EQ(Texts(s.Find("buttonsSecond")), choices);
  EXPECT_EQ(S(s, "noteAfterTheirs"), "theirs second");
  EXPECT_FALSE(B(s, "dirtyAfterTheirs"));
  EXPECT_EQ(S(s, "bannerAfterTheirs"), "");
  EXPECT_EQ(S(s, "flushAfterTheirs"), "ok");
  EXPECT_NE(S(s, "diskEnd").find(">theirs second then typed</div>"), std::string::npos) << S(s, "diskEnd");
}

TEST_F(KeepTyped, SavesBackOffWhileTheProgramIsOutOfReach) {
  Start(kKeepPage);
  json::Value seen = Drive("offline", {url, doc, Shots()});
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  EXPECT_EQ(S(s, "flushBefore"), "ok");
  // Ten keys in about ten seconds: the first save and as many of the
  // back-off's steps of 0.5, 1, 2, 4, 8 s ... as fit in the time the program
  // was really gone (a loaded machine stretches it).
  const double offline_ms = N(s, "offlineMs");
  int fit = 1;
  for (double step = 500, sum = step; sum <= offline_ms; step *= 2, sum += step) ++fit;
  EXPECT_GE(N(s, "attempts"), 1);
  EXPECT_LE(N(s, "attempts"), fit) << "saves went out faster than the back-off in " << offline_ms << " ms";
  const json::Value* gaps = s.Find("gapsMs");
  ASSERT_TRUE(gaps && gaps->IsArray());
  double step = 500;
  for (const json::Value& g : gaps->array()) {
    // A timer never fires early; a little slack for when the request is seen.
    EXPECT_GE(g.DoubleOr(0), step - 50) << json::WriteScript(*gaps);
    step *= 2;
  }
  EXPECT_EQ(S(s, "bannerKind"), "failing");
  EXPECT_NE(S(s, "bannerOffline").find("not saved yet"), std::string::npos) << S(s, "bannerOffline");
  EXPECT_TRUE(B(s, "guarded")) << "leaving the page was not guarded while edits were unsaved";
  EXPECT_EQ(S(s, "flushAfter"), "ok");
  EXPECT_EQ(S(s, "bannerAfter"), "");
  EXPECT_NE(S(s, "disk").find(">start onlineabcdefghij</div>"), std::string::npos) << S(s, "disk");
}

// A program slow to answer is not sent the next save the moment it answers:
// the next one waits as long as the last one took while typing goes on
// (the driver holds each save back 1.5 s, so saves in a row are 3 s apart),
// and all of it is saved.
TEST_F(KeepTyped, SavesToASlowProgramAreSpaced) {
  Start(kKeepPage);
  json::Value seen = Drive("slow", {url, doc});
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  EXPECT_EQ(S(s, "flush"), "ok");
  const json::Value* apart = s.Find("apartMs");
  ASSERT_TRUE(apart && apart->IsArray());
  EXPECT_GE(apart->array().size(), 1u) << "no second save while typing";
  // A timer never fires early; a little slack for when the request is seen.
  for (const json::Value& g : apart->array()) EXPECT_GE(g.DoubleOr(0), 3000 - 50) << json::WriteScript(*apart);
  std::string typed = " ";
  for (int i = 0; i < 3; ++i) typed += "abcdefghijklmnopqrstuvwxyz";
  EXPECT_NE(S(s, "disk").find(">start" + typed + "</div>"), std::string::npos) << S(s, "disk");
}

// Another tab's save that comes while this tab's own save is unanswered is
// told (the tab has edits of its own) without parsing either page on the
// main thread, which for a large page blocks typing.
TEST_F(KeepTyped, AnotherTabsSaveIsToldWithoutParsingWhileOursIsUnanswered) {
  Start(kKeepPage);
  json::Value seen = Drive("unanswered", {url, Shots()});
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  EXPECT_EQ(S(s, "error"), "<missing error>");
  EXPECT_EQ(S(s, "flushB"), "ok");
  EXPECT_TRUE(B(s, "told"));
  EXPECT_EQ(N(s, "parsedWhileTold"), 0) << "a page was parsed to tell whose save it was";
  EXPECT_NE(S(s, "banner").find("saved in another tab"), std::string::npos) << S(s, "banner");
}

// The copy is made apart from the page; its markup is still the page's own
// (a noscript element's content as the page's document writes it).
TEST_F(KeepTyped, SavesConstructNoElementAndFetchNoMediaAgain) {
  std::string page = kKeepPage;
  const std::string noscript = "<noscript><p class=\"x\">Turn scripts on &amp; reload</p></noscript>";
  page.replace(page.find("</body>"), 0,
               noscript + "\n<x-count id=\"counted\">counted</x-count>\n"
               "<audio id=\"tone\" preload=\"auto\" src=\"tone.wav\"></audio>\n"
               "<script>window.constructed = 0; customElements.define(\"x-count\", class extends HTMLElement "
               "{ constructor() { super(); window.constructed++; } });</script>\n");
  Start(page);
  json::Value seen = Drive("inert", {url});
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  ASSERT_TRUE(s.Find("forced") && s.Find("forced")->IsArray());
  ASSERT_EQ(s.Find("forced")->array().size(), 3u);
  for (const json::Value& ok : s.Find("forced")->array()) EXPECT_TRUE(ok.BoolOr(false));
  EXPECT_EQ(N(s, "constructed"), 1);
  EXPECT_GE(N(s, "toneFetchesAtLoad"), 1);
  EXPECT_EQ(N(s, "toneFetches"), N(s, "toneFetchesAtLoad"));
  EXPECT_NE(OnDisk().find(">start one two three</div>"), std::string::npos) << OnDisk();
  EXPECT_NE(OnDisk().find(noscript), std::string::npos) << OnDisk();
}

// The writer that keeps the body's saved text between saves writes what a
// save from scratch writes, after each change of a table (in the driver).
TEST_F(KeepTyped, ThePieceByPieceWriterWritesWhatAFullSaveWrites) {
  Start(kKeepPage);
  json::Value seen = Drive("writer", {url});
  ASSERT_TRUE(seen.IsObject());
  ExpectEachStepWritesAFullSave(seen.object(), 28u);
}

// The writer fills in its texts in idle time from when it is made on a
// loaded page: its first write is made of them (a change it was not told of
// is not in it), and after each change it is told of it writes what a full
// save writes.
TEST_F(KeepTyped, ThePieceByPieceWriterFillsItsTextsBeforeItsFirstWrite) {
  Start(kKeepPage);
  json::Value seen = Drive("filled", {url});
  ASSERT_TRUE(seen.IsObject());
  const json::Value* unreported = seen.object().Find("unreported");
  ASSERT_TRUE(unreported && unreported->IsObject());
  EXPECT_TRUE(B(unreported->object(), "old")) << "the first write did not use the texts filled in";
  EXPECT_FALSE(B(unreported->object(), "changed")) << "the first write wrote the body afresh";
  ExpectEachStepWritesAFullSave(seen.object(), 5u);
}

// A page of more than 256 KiB: its saves go out through the runtime's
// worker, or from the page where its policy allows no worker. Its rows hold
// text beyond ASCII, which must reach the disk as the same UTF-8 bytes.
std::string LargeRows() {
  std::string rows;
  for (int i = 0; rows.size() < 300 * 1024; ++i)
    rows += "<p>row " + std::to_string(i) + " of a large page, caf\u00e9 \u65e5\u672c \U0001F600</p>\n";
  return rows + "<p>the last row</p>\n";
}

std::string LargePage(bool worker) {
  std::string page = kKeepPage;
  page.replace(page.find("</body>"), 0, LargeRows());
  page.replace(page.find("<title>"), 0, "<meta charset=\"utf-8\">");
  if (!worker)
    page.replace(page.find("<title>"), 0, "<meta http-equiv=\"Content-Security-Policy\" content=\"worker-src 'none'\">");
  return page;
}

TEST_F(KeepTyped, ALargePageSavesThroughTheWorker) {
  Start(LargePage(true));
  json::Value seen = Drive("large", {url});
  ASSERT_TRUE(seen.IsObject());
  EXPECT_EQ(S(seen.object(), "flush"), "ok");
  EXPECT_EQ(N(seen.object(), "savesSeenByPage"), 0) << "the page sent the save itself";
  EXPECT_NE(OnDisk().find(">start typed</div>"), std::string::npos);
  EXPECT_NE(OnDisk().find(LargeRows()), std::string::npos) << "the rows did not reach the disk as they were";
}

TEST_F(KeepTyped, ALargePageSavesWhereItsPolicyAllowsNoWorker) {
  Start(LargePage(false));
  json::Value seen = Drive("large", {url});
  ASSERT_TRUE(seen.IsObject());
  EXPECT_EQ(S(seen.object(), "flush"), "ok");
  EXPECT_GE(N(seen.object(), "savesSeenByPage"), 1);
  EXPECT_NE(OnDisk().find(">start typed</div>"), std::string::npos);
  EXPECT_NE(OnDisk().find(LargeRows()), std::string::npos) << "the rows did not reach the disk as they were";
}

// Live sync does not wait for a page's load event that never comes.
TEST_F(KeepTyped, LiveSyncStartsWhileTheLoadIsHeldUp) {
  std::string page = kKeepPage;
  page.replace(page.find("</body>"), 0, "<img src=\"held.png\" alt=\"\">");
  Start(page);
  json::Value seen = Drive("held_load", {url});
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  EXPECT_EQ(S(s, "joined"), "joined");
  EXPECT_FALSE(B(s, "loadedWhenJoined")) << "the image was not held, so the load was not either";
  EXPECT_EQ(S(s, "flushB"), "ok");
  EXPECT_TRUE(B(s, "seenInA")) << "the other tab's save did not reach the tab whose load is held";
}

// What is changed after ready and before the load event is saved as any
// later change is: the person's first input makes the save theirs, and the
// ephemeral words a save puts back are the ones the page was loaded with.
TEST_F(KeepTyped, ChangesBeforeTheLoadEventAreSaved) {
  std::string page = kKeepPage;
  page.replace(page.find("</body>"), 0, "<img src=\"held.png\" alt=\"\">");
  Start(page);
  json::Value seen = Drive("before_load", {url, doc});
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  EXPECT_EQ(S(s, "error"), "<missing error>");
  EXPECT_TRUE(B(s, "heldWhenChangedA")) << "the image was not held, so the load was not either";
  EXPECT_FALSE(B(s, "dirtyAtReadyA"));
  EXPECT_TRUE(B(s, "dirtyAfterClickA"));
  EXPECT_EQ(S(s, "triggerA"), "user");
  EXPECT_EQ(S(s, "flushA"), "ok");
  EXPECT_NE(S(s, "diskAfterA").find("<input id=\"done\" type=\"checkbox\" persist=\"\" checked=\"\">"),
            std::string::npos)
      << S(s, "diskAfterA");
  EXPECT_TRUE(B(s, "heldWhenChangedB"));
  EXPECT_EQ(S(s, "triggerB"), "user");
  EXPECT_EQ(S(s, "flushB"), "ok");
  const std::string after_b = S(s, "diskAfterB");
  EXPECT_NE(after_b.find(">start early</div>"), std::string::npos) << after_b;
  EXPECT_NE(after_b.find("<li id=\"milk\" ephemeral=\"\">Buy milk</li>"), std::string::npos) << after_b;
  EXPECT_EQ(after_b.find("picked"), std::string::npos) << after_b;
  EXPECT_EQ(S(s, "wordsInB"), "picked");
}

TEST_F(KeepTyped, TheModuleFormLoadsInOneRequestAndIsReady) {
  std::string page = kKeepPage;
  page.replace(page.find("<script src="), std::string("<script src=").size(), "<script type=\"module\" src=");
  Start(page);
  json::Value seen = Drive("module", {url});
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  EXPECT_EQ(S(s, "ready"), "ready");
  EXPECT_EQ(Texts(s.Find("runtimeRequests")), (std::vector<std::string>{"/_/wispjs/1.32.1/wisp.js"}));
  EXPECT_EQ(S(s, "flush"), "ok");
  EXPECT_NE(OnDisk().find(">start typed</div>"), std::string::npos) << OnDisk();
  EXPECT_NE(OnDisk().find("<script type=\"module\" src=\"https://wispjs.fernwick.dev/v1/wisp.js\"></script>"),
            std::string::npos)
      << OnDisk();
}

}  // namespace
}  // namespace fernwick::testing
