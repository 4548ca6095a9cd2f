// The page runtime in a real browser against the running program: headless
// chromium (driven by playwright-core, tests/wispjs/drive_typing.mjs) types
// into an autosave page that loads the hosted runtime address, and the file
// is read back from the disk.
#include <gtest/gtest.h>

#include "lib/base/process.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/save/save_fixture.h"

namespace fernwick::testing {
namespace {

const std::string kPage = R"(<!DOCTYPE html>
<html autosave><head><title>note</title>
<script src="https://wispjs.fernwick.dev/v1/wisp.js"></script></head>
<body><div id="note" contenteditable>start</div>
<div no-save>not kept</div>
<input id="scratch" ephemeral value="scratch value">
<output id="sum">0</output>
</body></html>
)";

struct StartScriptSeen {
  json::Value seen;
  std::string want;  // the page as a save must write it
};

class RuntimeInBrowser : public OpenedPage {
 protected:
  // Loads a page of the runtime's start script name (its scripts note what
  // they saw while it was parsed and at DOMContentLoaded), types and saves
  // (drive_deferred.mjs); want is the page as a save must write it, without
  // what serving added (written here the way a document writes itself, so
  // the file is known byte for byte).
  StartScriptSeen LoadTypeAndSave(std::string_view name) {
    const std::string page = R"(<!DOCTYPE html><html autosave=""><head><title>note</title>
<script src="https://wispjs.fernwick.dev/v1/)" + std::string(name) + R"("></script>
<script>window.readyWhileParsing = window.wisp.ready instanceof Promise; wisp.ready.then(() => { window.readyThen = true; });
addEventListener("DOMContentLoaded", () => { window.startedFirst = typeof window.wisp.save === "object"; });</script>
</head>
<body><div id="note" contenteditable="">start</div><p id="made"></p>
<script type="module">document.getElementById("made").textContent = "made";</script>
<script>window.runtimeRanWhileParsing = window.wisp.version !== undefined;</script>
</body></html>)";
    Start(page);
    StartScriptSeen out{RunDriver(std::string(WISPJS_DIR) + "/drive_deferred.mjs", {url}, std::chrono::seconds(120)),
                        page};
    for (const auto& [from, to] : {std::pair<std::string, std::string>{">start<", ">start typed<"},
                                   {"<p id=\"made\"></p>", "<p id=\"made\">made</p>"}})
      out.want.replace(out.want.find(from), from.size(), to);
    return out;
  }
};

TEST_F(RuntimeInBrowser, TypingSavesWithTheServedTagAndKeepsTheHostedAddress) {
  Start(kPage);
  json::Value seen = RunDriver(std::string(WISPJS_DIR) + "/drive_typing.mjs", {url}, std::chrono::seconds(120));
  ASSERT_TRUE(seen.IsObject());
  const auto& headers = seen.object().Find("saveHeaders")->object();
  EXPECT_EQ(headers.Find("if-match")->string(), etag);
  EXPECT_EQ(headers.Find("save-trigger")->string(), "user");
  EXPECT_FALSE(headers.Find("save-id")->string().empty());
  EXPECT_EQ(seen.object().Find("saveStatus")->number().value(), 200);
  EXPECT_EQ(seen.object().Find("flush")->string(), "ok");
  EXPECT_EQ(seen.object().Find("bannerText")->string(), "");

  const std::string disk = OnDisk();
  EXPECT_NE(disk.find("start typed words</div>"), std::string::npos) << disk;
  EXPECT_NE(disk.find("<script src=\"https://wispjs.fernwick.dev/v1/wisp.js\"></script>"), std::string::npos) << disk;
  for (const char* absent : {"/_/wispjs/", "wisp-runtime-map", "wisp-runtime-ready", "defer", "blocking", "savetoken",
                             "documentetag", "wisp-save-banner", "not kept"})
    EXPECT_EQ(disk.find(absent), std::string::npos) << absent << "\n" << disk;
  // An ephemeral element's content is the page's: it is saved with it.
  EXPECT_NE(disk.find("<input id=\"scratch\" ephemeral=\"\" value=\"scratch value\">"), std::string::npos) << disk;
}

// The page's scripts found wisp.ready while it was parsed, the runtime had
// started when the page's own DOMContentLoaded listeners ran, the page's
// module script was no edit, and the typing was saved.
void ExpectStartedOnTheParsedPage(const json::Value& seen) {
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  for (const char* key : {"readyWhileParsing", "readyScript", "readyThen", "startedFirst"})
    EXPECT_TRUE(s.Find(key)->bool_value()) << key << " " << json::WriteScript(seen);
  EXPECT_FALSE(s.Find("dirtyAtLoad")->bool_value()) << json::WriteScript(seen);
  EXPECT_EQ(s.Find("made")->string(), "made");
  EXPECT_EQ(s.Find("flush")->string(), "ok");
}

// Serving defers a start script whose text may not stand inside a script
// element (the readable one-file script holds an end tag in a string)
// behind a small ready script: the parser goes on past it, and the runtime
// has not run while the page was parsed.
TEST_F(RuntimeInBrowser, TheParserGoesOnPastTheRuntimeAndSavesWriteThePageWithoutWhatServingAdded) {
  StartScriptSeen r = LoadTypeAndSave("wisp.standalone.js");
  ASSERT_TRUE(r.seen.IsObject());
  ExpectStartedOnTheParsedPage(r.seen);
  const json::Object& s = r.seen.object();
  EXPECT_TRUE(s.Find("servedDefer")->bool_value()) << json::WriteScript(r.seen);
  EXPECT_FALSE(s.Find("servedInline")->bool_value()) << json::WriteScript(r.seen);
  EXPECT_FALSE(s.Find("runtimeRanWhileParsing")->bool_value()) << json::WriteScript(r.seen);
  EXPECT_EQ(s.Find("runtimeRequests")->number().value(), 1);
  EXPECT_EQ(OnDisk(), r.want);
}

// The minified start script's text stands in the ready script: the page asks
// for no runtime file at all, the runtime runs as the head is parsed and
// starts on the parsed page, and the tag's nomodule never reaches the file.
TEST_F(RuntimeInBrowser, TheRuntimeInThePageLoadsNothingAndSavesWriteThePageWithoutWhatServingAdded) {
  StartScriptSeen r = LoadTypeAndSave("wisp.js");
  ASSERT_TRUE(r.seen.IsObject());
  ExpectStartedOnTheParsedPage(r.seen);
  const json::Object& s = r.seen.object();
  EXPECT_TRUE(s.Find("servedInline")->bool_value()) << json::WriteScript(r.seen);
  EXPECT_FALSE(s.Find("servedDefer")->bool_value()) << json::WriteScript(r.seen);
  EXPECT_TRUE(s.Find("runtimeRanWhileParsing")->bool_value()) << json::WriteScript(r.seen);
  EXPECT_EQ(s.Find("runtimeRequests")->number().value(), 0);
  EXPECT_EQ(OnDisk(), r.want);
}

TEST_F(RuntimeInBrowser, StaleTabsLostAnswersCutOffSavingAndADeletedFile) {
  Start(kPage);
  json::Value seen = RunDriver(std::string(WISPJS_DIR) + "/drive_two_tabs.mjs", {url, doc}, std::chrono::seconds(180));
  ASSERT_TRUE(seen.IsObject());
  const json::Object& s = seen.object();
  EXPECT_EQ(s.Find("flushA")->string(), "ok");
  EXPECT_EQ(s.Find("staleBanner")->string(), "page.html changed since you last loaded it. Your version was not saved.");
  const std::string stale_disk = s.Find("diskAfterStale")->string();
  EXPECT_NE(stale_disk.find("start from A</div>"), std::string::npos) << stale_disk;
  EXPECT_EQ(stale_disk.find("from B"), std::string::npos) << stale_disk;

  EXPECT_EQ(s.Find("flushLost")->string(), "ok");
  const auto& ids = s.Find("lostIds")->array();
  ASSERT_GE(ids.size(), 2u) << json::WriteScript(seen);
  EXPECT_EQ(ids[0].string(), ids[1].string());
  EXPECT_FALSE(s.Find("bannerAfterLost")->bool_value());
  const std::string lost_disk = s.Find("diskAfterLost")->string();
  EXPECT_NE(lost_disk.find("start from A lost answer</div>"), std::string::npos) << lost_disk;
  EXPECT_EQ(lost_disk.find("lost answer", lost_disk.find("lost answer") + 1), std::string::npos) << lost_disk;

  EXPECT_EQ(s.Find("flushCut")->string(), "rejected: save.flush timed out");
  EXPECT_EQ(s.Find("flushAfterCut")->string(), "ok");
  EXPECT_EQ(s.Find("movedBanner")->string(), "This file has been moved or deleted. Please refresh the page.");
  EXPECT_NE(s.Find("flushAfterMoved")->string(), "ok");
}

// The hidden recalculation's scripts: a page whose script fills an output
// element saves; a stale tab's save is a quiet conflict; another expected tag
// is a stale load.
TEST_F(RuntimeInBrowser, RecalculationScriptsSaveQuietly) {
  Start(R"(<!DOCTYPE html>
<html><head><script src="https://wispjs.fernwick.dev/v1/wisp.js"></script></head>
<body><output id="sum">0</output>
<script>addEventListener("load", () => { document.getElementById("sum").textContent = "42"; });</script>
</body></html>
)");
  json::Value seen = RunDriver(std::string(WISPJS_DIR) + "/drive_recalc.mjs", {url, etag}, std::chrono::seconds(120));
  ASSERT_TRUE(seen.IsObject());
  const json::Object& fresh = seen.object().Find("fresh")->object();
  EXPECT_EQ(fresh.Find("status")->string(), "saved") << json::WriteScript(seen);
  EXPECT_TRUE(fresh.Find("ok")->bool_value()) << json::WriteScript(seen);
  const json::Object& stale = seen.object().Find("stale")->object();
  EXPECT_EQ(stale.Find("status")->string(), "saved") << json::WriteScript(seen);
  EXPECT_FALSE(stale.Find("ok")->bool_value()) << json::WriteScript(seen);
  EXPECT_EQ(stale.Find("code")->string(), "conflict") << json::WriteScript(seen);
  EXPECT_FALSE(seen.object().Find("staleBanner")->bool_value());
  EXPECT_EQ(seen.object().Find("otherTag")->object().Find("status")->string(), "stale-load") << json::WriteScript(seen);
  EXPECT_NE(OnDisk().find("<output id=\"sum\">42</output>"), std::string::npos) << OnDisk();
}

}  // namespace
}  // namespace fernwick::testing
