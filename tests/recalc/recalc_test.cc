// Hidden recalculation through the running program: a program's data write
// with ?recalculate=wait and no open tab is recalculated by the program's
// own headless chromium, or answered with why it was not.
//
// The pages stand in for the page runtime: they define window.wisp.ready,
// host.versions and save.force (the page without its no-save parts, posted
// with the served entity tag as If-Match) and compute their <output> after
// the document loaded.
#include <dirent.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "tests/save/save_fixture.h"

namespace fernwick::testing {
namespace {

// The calculator page; `tweak` runs before the runtime is ready (it may
// change the page's tag or how it saves), `ready` is the readiness promise.
std::string CalcPage(const std::string& tweak = "", const std::string& ready = "Promise.resolve()",
                     bool runtime = true) {
  std::string runtime_js = R"JS(
  let ifMatch = () => document.documentElement.getAttribute("documentetag");
  const token = () => document.documentElement.getAttribute("savetoken");
  window.wisp = {
    ready: READY,
    host: {versions: async () => (await fetch("/_/meta/" + token())).ok},
    save: {force: async (done, options) => {
      const root = document.documentElement.cloneNode(true);
      root.querySelectorAll('[wisp~="no-save"]').forEach((e) => e.remove());
      const r = await fetch("/_/save/" + token(), {method: "POST",
        headers: {"If-Match": ifMatch(), "Content-Type": "text/html"},
        body: "<!DOCTYPE html>" + root.outerHTML});
      let body = {};
      try { body = await r.json(); } catch (e) {}
      return {ok: r.ok, code: body.code || "", msgType: body.msgType || ""};
    }},
  };
  TWEAK
)JS";
  runtime_js = base::ReplaceAll(runtime_js, "READY", ready);
  runtime_js = base::ReplaceAll(runtime_js, "TWEAK", tweak);
  return "<!DOCTYPE html><html><head><script type=\"application/json\" data-rules-name=\"api\" "
         "data-rules-version=\"1\">{\"a\":\"#a\",\"b\":\"#b\",\"sum\":\"#sum\"}</script></head><body>\n"
         "<span id=\"a\">1</span> + <span id=\"b\">2</span> = <output id=\"sum\">3</output>\n<script>\n" +
         (runtime ? runtime_js : std::string()) +
         "document.addEventListener(\"DOMContentLoaded\", () => {\n"
         "  const n = (id) => Number(document.getElementById(id).textContent);\n"
         "  document.getElementById(\"sum\").textContent = String(n(\"a\") + n(\"b\"));\n"
         "});\n</script></body></html>";
}

class Recalc : public OpenedPage {
 protected:
  void SetUp() override {
    tmp = f.root + "/tmp";
    ASSERT_TRUE(base::MkdirAll(tmp, 0700));
    f.extra_env["TMPDIR"] = tmp;
  }
  // The program's end leaves no browser and no profile.
  void TearDown() override {
    OpenedPage::TearDown();
    EXPECT_FALSE(AnyProcessUses(tmp));
    EXPECT_TRUE(Profiles().empty());
  }
  // A program's write (no Origin, no Sec-Fetch-Site); its answer is waited
  // for well past the longest wait the write may ask for.
  RawAnswer Write(const std::string& query, const std::string& body) {
    const std::string path = url.substr(url.find('/', std::string("http://").size()));
    std::string req = "POST /_/api" + path + query + " HTTP/1.1\r\nHost: " + site_host +
                      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body;
    return ParseAnswer(RawExchange(port, req, 60000));
  }
  // The hidden browser's profile folders in the host's temporary folder.
  std::vector<std::string> Profiles() {
    std::vector<std::string> out;
    auto list = base::ListDir(tmp);
    if (list)
      for (const auto& e : *list)
        if (e.name.starts_with("fernwick-recalc-")) out.push_back(tmp + "/" + e.name);
    return out;
  }
  // Whether any process names path on its command line.
  static bool AnyProcessUses(const std::string& path) {
    auto procs = base::ListDir("/proc");
    if (!procs) return false;
    for (const auto& e : *procs) {
      auto cmd = base::ReadFile("/proc/" + e.name + "/cmdline");
      if (cmd && cmd->find(path) != std::string::npos) return true;
    }
    return false;
  }
  std::string tmp;
};

constexpr std::string_view kMetaPrefix = ",\"__meta__\":{\"etag\":\"";
// The longest wait a write may ask for: a cold browser start on a busy
// machine can take most of the default wait.
constexpr const char* kLongestWait = "?recalculate=wait&meta&timeout=15000";

TEST_F(Recalc, AProgramsWriteIsRecalculatedByTheHiddenBrowser) {
  Start(CalcPage());
  RawAnswer r = Write(kLongestWait, "{\"a\":10}");
  ASSERT_EQ(r.status, 200) << r.body;
  const std::string disk = OnDisk();
  EXPECT_EQ(r.body.substr(0, r.body.find(kMetaPrefix)), "{\"a\":\"10\",\"b\":\"2\",\"sum\":\"12\"");
  EXPECT_TRUE(base::Contains(r.body, "\",\"changed\":true,\"recalculated\":true,\"stale\":false}}")) << r.body;
  EXPECT_EQ(r.header["etag"].size(), 16u);
  EXPECT_TRUE(base::Contains(r.body, "\"etag\":\"" + r.header["etag"] + "\"")) << r.body;
  EXPECT_TRUE(base::Contains(disk, "<output id=\"sum\">12</output>")) << disk;
  EXPECT_FALSE(base::Contains(disk, "wisp-stale")) << disk;

  // The next write within the minute uses the same browser.
  auto profiles = Profiles();
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_TRUE(AnyProcessUses(profiles[0]));
  r = Write(kLongestWait, "{\"b\":5}");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body.substr(0, r.body.find(kMetaPrefix)), "{\"a\":\"10\",\"b\":\"5\",\"sum\":\"15\"");
  EXPECT_EQ(Profiles(), profiles);

  // Ending the program ends the browser and removes its profile.
  EXPECT_EQ(host->Stop(SIGTERM), 0);
  host.reset();
  EXPECT_FALSE(AnyProcessUses(profiles[0]));
  EXPECT_TRUE(Profiles().empty());
  const std::string log = f.ReadLog();
  EXPECT_EQ(base::Contains(log, "Hidden browser runs as root: starting it with --no-sandbox"), base::RunsAsRoot());
}

TEST_F(Recalc, SwitchedOffThereIsNoBrowserAndNothingIsMade) {
  f.extra_env["FERNWICK_RECALC_BROWSER"] = "none";
  Start(CalcPage());
  RawAnswer r = Write("?recalculate=wait&meta", "{\"a\":10}");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(base::Contains(r.body, "\"recalculated\":false,\"stale\":true,\"code\":\"no-browser\"")) << r.body;
  EXPECT_EQ(r.header["wisp-stale"], "true");
  EXPECT_TRUE(Profiles().empty());
  EXPECT_TRUE(base::Contains(OnDisk(), "wisp-stale"));
}

// Pages that cannot be recalculated, and why.
struct Outcome {
  std::string name;
  std::string page;
  std::string query;
  std::string code;
};

void PrintTo(const Outcome& o, std::ostream* os) { *os << o.name; }

class RecalcOutcomes : public Recalc, public ::testing::WithParamInterface<Outcome> {};

TEST_P(RecalcOutcomes, TheWriteStandsAndSaysWhy) {
  const Outcome& c = GetParam();
  Start(c.page);
  RawAnswer r = Write(c.query, "{\"a\":10}");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(base::Contains(r.body, "\"recalculated\":false,\"stale\":true,\"code\":\"" + c.code + "\",\"why\":"))
      << r.body;
  EXPECT_TRUE(base::Contains(OnDisk(), "<span id=\"a\">10</span>"));
  EXPECT_TRUE(base::Contains(OnDisk(), "wisp-stale"));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, RecalcOutcomes,
    ::testing::Values(
        // Without a runtime the page is watched for one until the wait is nearly
        // over.
        Outcome{"NoRuntime", CalcPage("", "", false), "?recalculate=wait&meta&timeout=10000", "no-browser"},
        Outcome{"ChangedTag", CalcPage("document.documentElement.setAttribute(\"documentetag\", \"0000000000000000\");"),
                kLongestWait, "save-refused"},
        Outcome{"AnyVersionSave", CalcPage("ifMatch = () => \"*\";"), kLongestWait, "save-refused"},
        Outcome{"RejectingReady", CalcPage("", "Promise.reject(new Error(\"broken page\"))"), kLongestWait,
                "page-error"},
        Outcome{"ReadyNeverSettles", CalcPage("", "new Promise(() => {})"), "?recalculate=wait&meta&timeout=500",
                "timeout"}),
    [](const ::testing::TestParamInfo<Outcome>& i) { return i.param.name; });

}  // namespace
}  // namespace fernwick::testing
