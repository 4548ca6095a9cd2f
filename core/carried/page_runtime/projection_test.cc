#include "core/carried/page_runtime/projection.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/carried/page_runtime/test_release.h"

namespace fernwick::wispruntime {
namespace {
using namespace testing;

const std::string kMapOpen =
    R"(<script type="application/json" id="wisp-runtime-map" wisp="no-save no-watch no-snapshot">)";

// Projects with the map block and checks that canonicalising gives the page back.
Projection ProjectAndRoundTrip(const std::string& page, const Options& o) {
  Projection p = ProjectRuntimeHTML(page, o);
  Canonical c = CanonicalizeRuntimeHTML(p.text, o.releases, o.page_url);
  EXPECT_EQ(c.text, page);
  EXPECT_EQ(c.rewritten, static_cast<int>(p.mappings.size()));
  EXPECT_EQ(c.found_map, !p.mappings.empty());
  return p;
}

TEST(ProjectRuntimeHTML, PagesWithoutRuntimeAddressesStayAsTheyAre) {
  for (const std::string& page : {std::string("<html><body><script src=\"/app.js\"></script></body></html>"),
                                  std::string("<p>wispjs is mentioned &#65; here</p><script src=x.js></script>"),
                                  std::string()}) {
    Projection p = ProjectRuntimeHTML(page, TestOptions());
    EXPECT_EQ(p.text, page);
    EXPECT_TRUE(p.mappings.empty());
    EXPECT_FALSE(p.unavailable);
    Canonical c = CanonicalizeRuntimeHTML(page, &TestTable(), "");
    EXPECT_EQ(c.rewritten, 0);
    EXPECT_FALSE(c.found_map);
  }
}

TEST(ProjectRuntimeHTML, RollingScriptGetsLocalAddressAndMapBlock) {
  const std::string page = "<html><head>\n  <script src=\"" + kRolling + "wisp.js\" defer></script>\n</head></html>";
  Projection p = ProjectAndRoundTrip(page, TestOptions());
  const std::string want = "<html><head>\n  " + kMapOpen +
                           R"({"schema":1,"version":"1.32.1","entries":[{"original":")" + kRolling +
                           R"(wisp.js","local":"/_/wispjs/1.32.1/wisp.js"}]}</script>)" +
                           "<script src=\"/_/wispjs/1.32.1/wisp.js\" defer></script>\n</head></html>";
  EXPECT_EQ(p.text, want);
  ASSERT_EQ(p.mappings.size(), 1u);
  EXPECT_EQ(p.mappings[0].original, kRolling + "wisp.js");
  EXPECT_EQ(p.mappings[0].local, "/_/wispjs/1.32.1/wisp.js");

  // Without the block the page loses which form it had: the exact one comes back.
  Projection bare = ProjectRuntimeHTML(page, TestOptions("", true));
  EXPECT_EQ(CanonicalizeRuntimeHTML(bare.text, &TestTable(), "").text,
            "<html><head>\n  <script src=\"" + kExact + "wisp.js\" defer></script>\n</head></html>");
  EXPECT_EQ(bare.text, "<html><head>\n  <script src=\"/_/wispjs/1.32.1/wisp.js\" defer></script>\n</head></html>");
}

TEST(ProjectRuntimeHTML, EveryKindOfCandidateInPageOrder) {
  const std::string page =
      "<!doctype html><head>\n"
      "<link rel=icon href=\"" + kRolling + "wisp.css\">\n"
      "<LINK REL=\"Preload  Stylesheet\" HREF='" + kExact + "wisp.css'>\n"
      "<link rel=stylesheet href=\"" + kCodeAlias + "\">\n"
      "<link rel=modulepreload href=" + kRolling + "src/core/page-format.js>\n"
      "<script type=module src = \"" + kRolling + "%41.js#frag\"></script>\n"
      "<script>document.write('<script src=\"" + kRolling + "wisp.js\"></scr' + 'ipt>');</script>\n"
      "<script src=\"" + kRolling + "wisp.js\" src=\"" + kRolling + "wisp.css\"></script>\n";
  Projection p = ProjectAndRoundTrip(page, TestOptions());
  std::vector<std::pair<std::string, std::string>> got;
  for (const Mapping& m : p.mappings) got.emplace_back(m.original, m.local);
  const std::vector<std::pair<std::string, std::string>> want = {
      {kExact + "wisp.css", "/_/wispjs/1.32.1/wisp.css"},
      {kCodeAlias, "/_/wispjs/1.32.1/compat/github.min.css"},
      {kRolling + "src/core/page-format.js", "/_/wispjs/1.32.1/src/core/page-format.js"},
      {kRolling + "%41.js#frag", "/_/wispjs/1.32.1/%41.js#frag"},
      {kRolling + "wisp.js", "/_/wispjs/1.32.1/wisp.js"},
  };
  EXPECT_EQ(got, want);
  // The icon and the script text are untouched; the block precedes the first rewritten tag.
  EXPECT_NE(p.text.find("<link rel=icon href=\"" + kRolling + "wisp.css\">\n" + kMapOpen), std::string::npos);
  EXPECT_NE(p.text.find("<script src=\"" + kRolling + "wisp.js\"></scr"), std::string::npos);
  EXPECT_NE(p.text.find("HREF='/_/wispjs/1.32.1/wisp.css'>"), std::string::npos);
  EXPECT_NE(p.text.find("href=/_/wispjs/1.32.1/src/core/page-format.js>"), std::string::npos);
  EXPECT_NE(p.text.find("src = \"/_/wispjs/1.32.1/%41.js#frag\""), std::string::npos);
  // Only the first src of a tag counts.
  EXPECT_NE(p.text.find("src=\"/_/wispjs/1.32.1/wisp.js\" src=\"" + kRolling + "wisp.css\""), std::string::npos);
}

TEST(ProjectRuntimeHTML, PreloadFetchesRewrittenScriptsTheWayTheirTagsWill) {
  const std::string js = "/_/wispjs/1.32.1/wisp.js";
  const std::string classic = "<" + js + ">; rel=preload; as=script";
  const struct {
    std::string tags;
    std::string want;
  } cases[] = {
      {"<script src=\"" + kRolling + "wisp.js\"></script>", classic},
      {"<SCRIPT TYPE=' Text/JavaScript ' SRC=" + kExact + "wisp.js></SCRIPT>", classic},
      {"<script src=\"" + kRolling + "wisp.js\" defer></script>", classic},
      {"<script type=Module src=\"" + kRolling + "wisp.js\"></script>", "<" + js + ">; rel=modulepreload"},
      // Fetched in another mode, never run, or not a script the browser fetches.
      {"<script crossorigin src=\"" + kRolling + "wisp.js\"></script>", ""},
      {"<script type=module crossorigin=use-credentials src=\"" + kRolling + "wisp.js\"></script>", ""},
      {"<script nomodule src=\"" + kRolling + "wisp.js\"></script>", ""},
      {"<script type=text/plain src=\"" + kRolling + "wisp.js\"></script>", ""},
      {"<link rel=preload href=\"" + kRolling + "wisp.js\">", ""},
      {"<link rel=stylesheet href=\"" + kRolling + "wisp.css\">", ""},
      // Addresses that do not stand in a header as they are.
      {"<script src=\"" + kRolling + "wisp.js?v=1\"></script>", ""},
      {"<script src=\"" + kRolling + "wisp.js#a,b\"></script>", ""},
      // Each address once, scripts in page order.
      {"<script src=\"" + kRolling + "A.js\"></script><script src=\"" + kExact + "wisp.js\"></script>"
       "<script src=\"" + kRolling + "A.js\"></script>",
       "</_/wispjs/1.32.1/A.js>; rel=preload; as=script, " + classic},
  };
  for (const auto& c : cases) {
    Projection p = ProjectRuntimeHTML("<head>" + c.tags + "</head>", TestOptions());
    EXPECT_FALSE(p.mappings.empty()) << c.tags;
    EXPECT_EQ(p.preload, c.want) << c.tags;
  }
  // At most kMaxPreloads entries, however many scripts a page has.
  std::string many;
  for (const char* f : {"A.js", "wisp.js", "src/core/page-format.js", "caf%C3%A9.js", "wisp.css"})
    many += "<script src=\"" + kRolling + f + "\"></script>";
  Projection p = ProjectRuntimeHTML(many, TestOptions());
  EXPECT_EQ(p.mappings.size(), 5u);
  EXPECT_EQ(std::count(p.preload.begin(), p.preload.end(), '<'), static_cast<long>(kMaxPreloads));
  EXPECT_EQ(p.preload.find("wisp.css"), std::string::npos);
  // A page whose runtime cannot be served asks for nothing.
  EXPECT_EQ(ProjectRuntimeHTML("<script src=\"https://" + kH + "/9.9.9/wisp.js\"></script>", TestOptions()).preload, "");
}

TEST(ProjectRuntimeHTML, ServingDefersTheRuntimeStartBehindTheReadyScript) {
  const std::string js = "/_/wispjs/1.32.1/wisp.js";
  const std::string kAdded = R"( defer blocking="render")";
  const struct {
    std::string tags;  // in the page's head
    std::string want;  // the tags projected, without the block (and the ready script when deferred)
    bool deferred;
  } cases[] = {
      {"<script src=\"" + kRolling + "wisp.js\"></script>", "<script src=\"" + js + "\"" + kAdded + "></script>", true},
      {"<script src=" + kExact + "wisp.js></script>", "<script src=" + js + kAdded + "></script>", true},
      {"<SCRIPT TYPE='text/javascript' SRC='" + kRolling + "wisp.js'   ></SCRIPT>",
       "<SCRIPT TYPE='text/javascript' SRC='" + js + "'" + kAdded + "   ></SCRIPT>", true},
      {"<link rel=preload href=\"" + kRolling + "wisp.js\"><script src=\"" + kRolling + "wisp.js\"></script>",
       "<link rel=preload href=\"" + js + "\"><script src=\"" + js + "\"" + kAdded + "></script>", true},
      // Scheduled by the page itself, a module, another file of the release.
      {"<script src=\"" + kRolling + "wisp.js\" defer></script>", "<script src=\"" + js + "\" defer></script>", false},
      {"<script async src=\"" + kRolling + "wisp.js\"></script>", "<script async src=\"" + js + "\"></script>", false},
      {"<script blocking=render src=\"" + kRolling + "wisp.js\"></script>",
       "<script blocking=render src=\"" + js + "\"></script>", false},
      {"<script type=module src=\"" + kRolling + "wisp.js\"></script>",
       "<script type=module src=\"" + js + "\"></script>", false},
      {"<script src=\"" + kRolling + "A.js\"></script>", "<script src=\"/_/wispjs/1.32.1/A.js\"></script>", false},
      {"<script crossorigin src=\"" + kRolling + "wisp.js\"></script>",
       "<script crossorigin src=\"" + js + "\"></script>", false},
      // The page's own policy may refuse the inline ready script.
      {"<meta http-equiv=\" Content-Security-Policy\" content=\"script-src 'self'\"><script src=\"" + kRolling +
           "wisp.js\"></script>",
       "<meta http-equiv=\" Content-Security-Policy\" content=\"script-src 'self'\"><script src=\"" + js +
           "\"></script>",
       false},
      // A value not followed by the attribute's end.
      {"<script src=\"" + kRolling + "wisp.js\"?></script>", "<script src=\"" + js + "\"?></script>", false},
      // One of the address's scripts cannot be deferred: none is.
      {"<script src=\"" + kRolling + "wisp.js\"></script><script async src=\"" + kRolling + "wisp.js\"></script>",
       "<script src=\"" + js + "\"></script><script async src=\"" + js + "\"></script>", false},
  };
  Options o = TestOptions();
  o.defer_runtime = true;
  for (const auto& c : cases) {
    const std::string page = "<html><head>" + c.tags + "</head><body>x</body></html>";
    Projection p = ProjectAndRoundTrip(page, o);
    ASSERT_FALSE(p.mappings.empty()) << c.tags;
    EXPECT_EQ(p.mappings[0].deferred, c.deferred) << c.tags;
    // The page without its block: the ready script stands before the first rewritten tag.
    const size_t block = p.text.find(kMapOpen);
    ASSERT_NE(block, std::string::npos) << c.tags;
    const size_t block_end = p.text.find("</script>", block) + 9;
    EXPECT_EQ(p.text.find(R"("deferred":true)") < block_end, c.deferred) << c.tags;
    const std::string rest = p.text.substr(0, block) + p.text.substr(block_end);
    EXPECT_EQ(rest, "<html><head>" + (c.deferred ? std::string(kReadyStub) : "") + c.want + "</head><body>x</body></html>")
        << c.tags;
    if (c.deferred) {
      // Written back as a document writes it, the defer reads defer="".
      std::string written = p.text;
      written.replace(written.find(kAdded), kAdded.size(), R"( defer="" blocking="render")");
      EXPECT_EQ(CanonicalizeRuntimeHTML(written, o.releases, "").text, page) << c.tags;
    }
  }
  // Without the map block nothing records what serving added: nothing is deferred.
  Options bare = TestOptions("", true);
  bare.defer_runtime = true;
  Projection p = ProjectRuntimeHTML("<script src=\"" + kRolling + "wisp.js\"></script>", bare);
  EXPECT_EQ(p.text, "<script src=\"" + js + "\"></script>");
  // A defer the map does not mark is the page's own and stays.
  const std::string own = kMapOpen + R"({"entries":[{"original":")" + kRolling + "wisp.js\",\"local\":\"" + js +
                          "\"}]}</script><script src=\"" + js + "\" defer></script>";
  EXPECT_EQ(CanonicalizeRuntimeHTML(own, &TestTable(), "").text, "<script src=\"" + kRolling + "wisp.js\" defer></script>");
}

TEST(ProjectRuntimeHTML, ServingPutsTheRuntimeStartIntoThePageWhenItsTextMayStandThere) {
  const std::string js = "/_/wispjs/1.32.1/wisp.js";
  const std::string text = "(()=>{window.started=\"<\\/script>\"})();\n";
  const Tree tree = Tree::FromFiles({{"1.32.1/wisp.js", text}, {"1.32.1/A.js", "a()"}});
  Options o = TestOptions();
  o.defer_runtime = true;
  o.assets = &tree;
  const std::string page = "<html><head><script src=\"" + kRolling + "wisp.js\" data-x=1></script>"
                           "<script src=\"" + kRolling + "A.js\"></script></head><body>x</body></html>";
  Projection p = ProjectAndRoundTrip(page, o);
  ASSERT_EQ(p.mappings.size(), 2u);
  EXPECT_TRUE(p.mappings[0].inlined);
  EXPECT_FALSE(p.mappings[0].deferred);
  EXPECT_FALSE(p.mappings[1].inlined);
  // Nothing of the runtime's start is fetched: only the other file is preloaded.
  EXPECT_EQ(p.preload, "</_/wispjs/1.32.1/A.js>; rel=preload; as=script");
  const size_t block = p.text.find(kMapOpen);
  ASSERT_NE(block, std::string::npos);
  const size_t block_end = p.text.find("</script>", block) + 9;
  EXPECT_NE(p.text.substr(block, block_end - block).find(R"("local":"/_/wispjs/1.32.1/wisp.js","inlined":true})"),
            std::string::npos)
      << p.text;
  const std::string stub(kReadyStub);
  const std::string ready = stub.substr(0, stub.size() - 9) + "\n" + text + "</script>";
  EXPECT_EQ(p.text.substr(0, block) + p.text.substr(block_end),
            "<html><head>" + ready + "<script src=\"" + js + "\" nomodule data-x=1></script><script src=\"" +
                "/_/wispjs/1.32.1/A.js\"></script></head><body>x</body></html>");
  // Written back as a document writes it, the attribute reads nomodule="".
  std::string written = p.text;
  written.replace(written.find(" nomodule"), 9, R"( nomodule="")");
  EXPECT_EQ(CanonicalizeRuntimeHTML(written, o.releases, "").text, page);
  // A nomodule the map does not mark is the page's own and stays.
  const std::string own = kMapOpen + R"({"entries":[{"original":")" + kRolling + "wisp.js\",\"local\":\"" + js +
                          "\",\"deferred\":true}]}</script><script src=\"" + js + "\" nomodule></script>";
  EXPECT_EQ(CanonicalizeRuntimeHTML(own, &TestTable(), "").text,
            "<script src=\"" + kRolling + "wisp.js\" nomodule></script>");

  // Text that could end the element early, or hide its end, is deferred
  // instead; so is a script the tree does not hold.
  for (const std::string bad : {"a='</SCRIPT>'", "a='<!--'", "a='\xff'"}) {
    const Tree unsafe = Tree::FromFiles({{"1.32.1/wisp.js", bad}});
    o.assets = &unsafe;
    Projection d = ProjectAndRoundTrip(page, o);
    ASSERT_FALSE(d.mappings.empty());
    EXPECT_TRUE(d.mappings[0].deferred) << bad;
    EXPECT_FALSE(d.mappings[0].inlined) << bad;
    EXPECT_NE(d.text.find(stub + "<script src=\"" + js + "\" defer blocking=\"render\" data-x=1>"), std::string::npos)
        << d.text;
  }
  const Tree empty = Tree::FromFiles({});
  o.assets = &empty;
  EXPECT_TRUE(ProjectAndRoundTrip(page, o).mappings[0].deferred);
  // Inside an svg or math element a script's text is markup.
  o.assets = &tree;
  for (const std::string before : {"<SVG><title>t</title></SVG>", "<math></math>"}) {
    const std::string foreign = "<html><head>" + before + "<script src=\"" + kRolling + "wisp.js\"></script></head></html>";
    Projection f = ProjectAndRoundTrip(foreign, o);
    ASSERT_FALSE(f.mappings.empty());
    EXPECT_TRUE(f.mappings[0].deferred) << before;
    EXPECT_EQ(f.text.find("started"), std::string::npos) << f.text;
  }
  // Two start scripts of different files: each is deferred as before.
  o.assets = &tree;
  const std::string two = "<html><head><script src=\"" + kRolling + "wisp.js\"></script><script src=\"" +
                          kExact + "wisp.js?v=2\"></script></head></html>";
  for (const Mapping& m : ProjectAndRoundTrip(two, o).mappings) EXPECT_FALSE(m.inlined) << m.local;
  EXPECT_TRUE(InlineSafe("a<script>b</scrip"));
  EXPECT_FALSE(InlineSafe("x</sCrIpT"));
}

// An attribute that begins with "=" right after the address would read as
// the value of an attribute added bare: serving adds it with a value there.
TEST(ProjectRuntimeHTML, ServingAddsItsAttributeWithAValueBeforeAnAttributeBeginningWithEquals) {
  const Tree tree = Tree::FromFiles({{"1.32.1/wisp.js", "start()"}});
  for (const bool inlined : {false, true}) {
    SCOPED_TRACE(inlined ? "inlined" : "deferred");
    Options o = TestOptions();
    o.defer_runtime = true;
    if (inlined) o.assets = &tree;
    for (const std::string& after : {std::string(" =\"x\" data-y=1"), std::string("\n=x>"), std::string(" data-y=1")}) {
      SCOPED_TRACE(after);
      const std::string page = "<html><head><script src=\"" + kRolling + "wisp.js\"" + after +
                               "></script></head><body>x</body></html>";
      Projection p = ProjectAndRoundTrip(page, o);
      ASSERT_EQ(p.mappings.size(), 1u);
      EXPECT_EQ(p.mappings[0].inlined, inlined);
      const std::string added = after[after.find_first_not_of(" \n")] == '='
                                    ? (inlined ? R"( nomodule="")" : R"( defer="" blocking="render")")
                                    : (inlined ? " nomodule" : R"( defer blocking="render")");
      EXPECT_NE(p.text.find("wisp.js\"" + added + after), std::string::npos) << p.text;
    }
  }
}

TEST(ProjectRuntimeHTML, ValueKeepsItsQuoteAndCharacterReferences) {
  const std::string page = "<script src='" + kRolling + "wisp.js?a=1&amp;b=2'></script>";
  Projection p = ProjectAndRoundTrip(page, TestOptions());
  EXPECT_TRUE(p.text.ends_with("<script src='/_/wispjs/1.32.1/wisp.js?a=1&amp;b=2'></script>"));
  ASSERT_EQ(p.mappings.size(), 1u);
  EXPECT_EQ(p.mappings[0].original, kRolling + "wisp.js?a=1&b=2");

  // A reference in the changed part: the whole new value is written.
  const std::string spelled = "<script src=\"https&#58;//" + kH + "/v1/wisp.js\"></script>";
  Projection q = ProjectRuntimeHTML(spelled, TestOptions());
  EXPECT_TRUE(q.text.ends_with("<script src=\"/_/wispjs/1.32.1/wisp.js\"></script>"));
  EXPECT_EQ(CanonicalizeRuntimeHTML(q.text, &TestTable(), "").text,
            "<script src=\"" + kRolling + "wisp.js\"></script>");
}

TEST(ProjectRuntimeHTML, UnservableRuntimeLeavesThePageUnchanged) {
  Releases two = TestReleases();
  two["1.33.0"] = two.at("1.32.1");
  two["1.33.0"].version = "1.33.0";
  const Options with_two{&two, "1.32.1", "", false};
  struct Case {
    std::string name, page;
    const Options* options;
    std::string reason;
    std::vector<std::string> versions;
  };
  const Options test = TestOptions();
  const std::string rolling = "<script src=\"" + kRolling + "wisp.js\"></script>";
  const std::vector<Case> cases = {
      {"release missing", rolling + "<script src=\"https://" + kH + "/1.30.0/wisp.js\"></script>", &test,
       "release-missing", {"1.30.0", "1.32.1"}},
      {"release missing wins over path missing",
       "<script src=\"" + kRolling + "nope.js\"></script><script src=\"https://" + kH + "/1.4.0/x.js\"></script>",
       &test, "release-missing", {"1.4.0"}},
      {"path missing", "<script src=\"" + kRolling + "nope.js\"></script>", &test, "path-missing", {}},
      {"path missing beside a good one", rolling + "<link rel=stylesheet href=\"" + kExact + "nope.css\">", &test,
       "path-missing", {"1.32.1"}},
      {"other major", "<script src=\"https://" + kH + "/v2/wisp.js\"></script>", &test, "path-missing", {}},
      {"mixed versions", "<script src=\"https://" + kH + "/1.33.0/wisp.js\"></script>" + rolling, &with_two,
       "mixed-versions", {"1.32.1", "1.33.0"}},
  };
  for (const Case& c : cases) {
    Projection p = ProjectRuntimeHTML(c.page, *c.options);
    EXPECT_EQ(p.text, c.page) << c.name;
    EXPECT_TRUE(p.mappings.empty()) << c.name;
    ASSERT_TRUE(p.unavailable) << c.name;
    EXPECT_EQ(p.unavailable->reason, c.reason) << c.name;
    EXPECT_EQ(p.unavailable->versions, c.versions) << c.name;
  }
}

TEST(ProjectRuntimeHTML, MapBlockEscapesItsStrings) {
  EXPECT_EQ(MapBlock("1.0.0", {{"a\"\\<\b\t\n\f\r\x01\xff\xc3\xa9>&", "/l"}}),
            kMapOpen +
                R"({"schema":1,"version":"1.0.0","entries":[{"original":"a\"\\\u003c\b\t\n\f\r\u0001)"
                "\xEF\xBF\xBD\xc3\xa9>&" R"(","local":"/l"}]}</script>)");
}

TEST(CanonicalizeRuntimeHTML, RemovesEveryBlockAndUsesTheFirst) {
  const std::string local = "/_/wispjs/1.32.1/wisp.js";
  const std::string first = kMapOpen + R"({"entries":[{"original":")" + kRolling + "wisp.js\",\"local\":\"" + local +
                            "\"}]}</script>";
  const std::string second = "<script id=wisp-runtime-map type=application/json>{\"entries\":[{\"original\":\"" +
                             kExact + "wisp.js\",\"local\":\"" + local + "\"}]}</script>";
  const std::string page = "<head>" + first + "<script src=\"" + local + "\"></script>" + second + "</head>";
  Canonical c = CanonicalizeRuntimeHTML(page, &TestTable(), "");
  EXPECT_EQ(c.text, "<head><script src=\"" + kRolling + "wisp.js\"></script></head>");
  EXPECT_EQ(c.rewritten, 1);
  EXPECT_TRUE(c.found_map);

  // A block that does not parse still goes; the address becomes exact.
  Canonical broken = CanonicalizeRuntimeHTML(kMapOpen + "{nope</script><script src=" + local + "></script>",
                                             &TestTable(), "");
  EXPECT_EQ(broken.text, "<script src=" + kExact + "wisp.js></script>");
  EXPECT_TRUE(broken.found_map);

  // An unclosed block runs to the end of the page.
  Canonical open = CanonicalizeRuntimeHTML("<p>x</p>" + kMapOpen + "{}<script src=" + local + ">", &TestTable(), "");
  EXPECT_EQ(open.text, "<p>x</p>");
  EXPECT_EQ(open.rewritten, 0);
}

TEST(CanonicalizeRuntimeHTML, LocalAddressesBehindThePageOrigin) {
  const std::string page = "<script src=\"http://127.0.0.1:1212/_/wispjs/1.32.1/wisp.js?v=1\"></script>"
                           "<script src=\"http://127.0.0.1:9/_/wispjs/1.32.1/wisp.js\"></script>";
  Canonical c = CanonicalizeRuntimeHTML(page, &TestTable(), "http://127.0.0.1:1212/");
  EXPECT_EQ(c.text, "<script src=\"" + kExact + "wisp.js?v=1\"></script>"
                    "<script src=\"http://127.0.0.1:9/_/wispjs/1.32.1/wisp.js\"></script>");
  EXPECT_EQ(c.rewritten, 1);
  EXPECT_FALSE(c.found_map);
  // Without the page address only relative local addresses are local.
  EXPECT_EQ(CanonicalizeRuntimeHTML(page, &TestTable(), "").rewritten, 0);
}

// A runtime address inside a block's own start tag goes with the block and
// never shifts the bytes that the block's removal takes out.
TEST(CanonicalizeRuntimeHTML, AddressInsideABlockTagGoesWithTheBlock) {
  const std::string page = "<a></a><script id=\"wisp-runtime-map\" src=\"/_/wispjs/1.32.1/wisp.js\">{}</script>"
                           "<b></b><script src=\"/_/wispjs/1.32.1/wisp.js\"></script>";
  Canonical c = CanonicalizeRuntimeHTML(page, &TestTable(), "");
  EXPECT_EQ(c.text, "<a></a><b></b><script src=\"" + kExact + "wisp.js\"></script>");
  EXPECT_EQ(c.rewritten, 1);
}

}  // namespace
}  // namespace fernwick::wispruntime
