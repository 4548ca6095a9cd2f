#include "core/carried/app_scripts/projection.h"

#include <gtest/gtest.h>

#include "core/carried/app_scripts/script_cache.h"
#include "core/carried/app_scripts/script_tags.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"

namespace fernwick::pageapps {
namespace {

constexpr std::string_view kX = "https://cdn.example/x@1.2.3/x.js";

// Every address has a copy named by its key.
std::optional<std::string> AnyCopy(std::string_view address) { return LocalScriptAddress(ScriptCacheKey(address)); }

std::string Local(std::string_view address) { return LocalScriptAddress(ScriptCacheKey(address)); }

// The projected tag of the (decoded) authored address with the attributes
// before and after src (each written with its leading space).
std::string Projected(std::string_view authored, std::string_view before = "", std::string_view after = "") {
  const std::string local = Local(base::TrimSpace(authored));
  return "<script" + std::string(before) + " src=\"" + local + "\"" + std::string(after) + " wisp-authored-url=\"" +
         EscapeAttrValue(authored) + "\" wisp-runtime-url=\"" + local + "\" wisp-url-attr=\"src\">";
}

// Long enough that a moved string keeps its buffer.
const std::string kPad(200, ' ');

TEST(ProjectOutsideScripts, LeavesEveryIneligiblePageByteForByte) {
  struct Case {
    const char* name;
    std::string page;
  } cases[] = {
      {"integrity", R"(<script src="https://cdn.example/x.js" integrity="sha384-abc"></script>)"},
      {"module", R"(<script type="module" src="https://cdn.example/x.js"></script>)"},
      {"unknown type", R"(<script type="text/x-javascript" src="https://cdn.example/x.js"></script>)"},
      {"http", R"(<script src="http://cdn.example/x.js"></script>)"},
      {"protocol-relative", R"(<script src="//cdn.example/x.js"></script>)"},
      {"relative", R"(<script src="x.js"></script>)"},
      {"user information", R"(<script src="https://me@cdn.example/x.js"></script>)"},
      {"no host", R"(<script src="https:///x.js"></script>)"},
      {"inside svg", R"(<svg><g><script src="https://cdn.example/x.js"></script></g></svg>)"},
      {"inside nested math", R"(<math><math></math><script src="https://cdn.example/x.js"></script></math>)"},
      {"self-closing", R"(<script src="https://cdn.example/x.js"/>)"},
      {"projected already", Projected(kX)},
      {"no script", "<p>no <b>scripts</b> here: &lt;script&gt;</p>"},
      {"in a comment", R"(<!-- <script src="https://cdn.example/x.js"></script> -->)"},
      {"in script text", R"(<script>document.write('<script src="https://cdn.example/x.js"></scr' + 'ipt>')</script>)"},
      {"invalid UTF-8", "<script src=\"https://cdn.example/x.js\"></script>\xff"},
  };
  for (const Case& c : cases) {
    std::string page = c.page + kPad;
    const char* before = page.data();
    std::string out = ProjectOutsideScripts(std::move(page), AnyCopy);
    EXPECT_EQ(out, c.page + kPad) << c.name;
    EXPECT_EQ(out.data(), before) << c.name << ": a copy was made";
  }
  EXPECT_EQ(ProjectOutsideScripts(R"(<script src="https://cdn.example/x.js"></script>)", nullptr),
            R"(<script src="https://cdn.example/x.js"></script>)");
  EXPECT_EQ(ProjectOutsideScripts(R"(<script src="https://cdn.example/x.js"></script>)",
                                  [](std::string_view) { return std::optional<std::string>(""); }),
            R"(<script src="https://cdn.example/x.js"></script>)");
}

TEST(ProjectOutsideScripts, PointsEligibleTagsAtTheirCopiesAndNoOtherByte) {
  struct Case {
    const char* name;
    std::string page, want;
  } cases[] = {
      {"defer", "<head>\n<script src=\"" + std::string(kX) + "\" defer></script>\n</head>",
       "<head>\n" + Projected(kX, "", " defer") + "</script>\n</head>"},
      {"attributes rewritten", R"(<SCRIPT data-a='say "hi"' SRC=" HTTPS://cdn.example/x.js " async=""></SCRIPT>)",
       Projected(" HTTPS://cdn.example/x.js ", R"( data-a="say &#34;hi&#34;")", " async") + "</SCRIPT>"},
      {"blank integrity, classic type",
       R"(<script integrity=" " type="text/javascript; charset=utf-8" src="https://cdn.example/x.js"></script>)",
       Projected("https://cdn.example/x.js", R"( integrity=" " type="text/javascript; charset=utf-8")") +
           "</script>"},
      {"after svg closes", R"(<svg><script src="https://a.example/a.js"></script></svg><script src="https://b.example/b.js"></script>)",
       R"(<svg><script src="https://a.example/a.js"></script></svg>)" + Projected("https://b.example/b.js") +
           "</script>"},
      // A name that begins with "=" follows a written value, never a bare
      // name whose value it would become.
      {"a name beginning with =", R"(<script src="https://a.example/a.js" defer/="x"></script>)",
       Projected("https://a.example/a.js", "", R"( defer="" ="x")") + "</script>"},
      {"reference decoded", R"(<script src="https://cdn.example/x.js?a=1&amp;b=2"></script>)",
       Projected("https://cdn.example/x.js?a=1&b=2") + "</script>"},
  };
  for (const Case& c : cases) {
    const std::string once = ProjectOutsideScripts(c.page, AnyCopy);
    EXPECT_EQ(once, c.want) << c.name;
    EXPECT_EQ(ProjectOutsideScripts(once, AnyCopy), once) << c.name << ": projecting twice";
  }
  // The resolver is asked with the address trimmed, and may decline one.
  std::vector<std::string> asked;
  const std::string two = R"(<script src=" https://a.example/a.js"></script><script src="https://b.example/b.js"></script>)";
  const std::string got = ProjectOutsideScripts(two, [&](std::string_view a) -> std::optional<std::string> {
    asked.emplace_back(a);
    if (a.find("a.example") != std::string_view::npos) return std::nullopt;
    return AnyCopy(a);
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"https://a.example/a.js", "https://b.example/b.js"}));
  EXPECT_EQ(got, R"(<script src=" https://a.example/a.js"></script>)" + Projected("https://b.example/b.js") + "</script>");
}

class RestoreOutsideScriptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteCachedScriptOnce(cfg.path(), ScriptCacheKey(kX), kX, "x()"));
  }
  base::ScopedTempDir cfg;
  const std::string k = Local(kX);                         // has an entry
  const std::string other = Local("https://cdn.example/y.js");  // has none
};

TEST_F(RestoreOutsideScriptsTest, PutsAuthoredAddressesBack) {
  struct Case {
    const char* name;
    std::string page, want;
  } cases[] = {
      {"marked", "<script src=\"" + k + "\" wisp-authored-url=\"" + std::string(kX) + "\" wisp-runtime-url=\"" + k +
                     "\" wisp-url-attr=\"src\" defer></script>",
       "<script src=\"" + std::string(kX) + "\" defer></script>"},
      {"runtime address absolute",
       "<script src=\"" + k + "\" wisp-authored-url=\"" + std::string(kX) + "\" wisp-runtime-url=\"http://127.0.0.1:1212" + k + "\"></script>",
       "<script src=\"" + std::string(kX) + "\"></script>"},
      {"marks only", "<script wisp-authored-url=\"" + std::string(kX) + "\" wisp-runtime-url=\"" + k + "\" src=\"" + k + "\">",
       "<script src=\"" + std::string(kX) + "\">"},
      {"pointed at another address",
       "<script src=\"https://else.example/e.js\" wisp-authored-url=\"" + std::string(kX) + "\" wisp-runtime-url=\"" + k + "\" wisp-url-attr=\"src\">",
       "<script src=\"https://else.example/e.js\">"},
      {"pointed at another copy",
       "<script src=\"" + other + "\" wisp-authored-url=\"" + std::string(kX) + "\" wisp-runtime-url=\"" + k + "\">",
       "<script src=\"" + other + "\">"},
      {"address held elsewhere", "<script src=\"" + k + "\" wisp-authored-url=\"" + std::string(kX) + "\" wisp-url-attr=\"data-src\">",
       "<script src=\"" + k + "\">"},
      {"empty authored address", "<script src=\"" + k + "\" wisp-authored-url=\"\" wisp-runtime-url=\"" + k + "\" async>",
       "<script async>"},
      {"values escaped again", "<script data-a='1&amp;2' src=" + k + " wisp-authored-url=\"https://cdn.example/x.js?a=1&amp;b=&quot;\">",
       "<script data-a=\"1&amp;2\" src=\"https://cdn.example/x.js?a=1&amp;b=&#34;\">"},
      {"unmarked copy", "<script src=\"" + k + "\" defer></script>", "<script src=\"" + std::string(kX) + "\" defer></script>"},
      {"unmarked copy, absolute", "<script src=\"http://notes.localhost:1212" + k + "\"></script>",
       "<script src=\"" + std::string(kX) + "\"></script>"},
  };
  for (const Case& c : cases) EXPECT_EQ(RestoreOutsideScripts(c.page, cfg.path()), c.want) << c.name;
}

TEST_F(RestoreOutsideScriptsTest, LeavesPagesWithoutARestorableTagAsTheyAre) {
  const std::string cases[] = {
      "<script src=\"" + other + "\"></script>",            // a copy without an entry
      "<script src=\"" + k + "?v=1\"></script>",            // a query names no copy
      "<script src=\"" + k + "\"/>",                         // self-closing
      "<p>" + k + "</p><script>var u = '" + k + "';</script>",  // not a tag's src
      "<script src=\"/_/appscript/" + std::string(32, 'A') + ".js\"></script>",
      "<p>no marker at all</p>",
      "<script src=\"" + k + "\" wisp-authored-url=\"x\"></script>\xfe",  // not UTF-8
  };
  for (const std::string& c : cases) {
    std::string page = c + kPad;
    const char* before = page.data();
    std::string out = RestoreOutsideScripts(std::move(page), cfg.path());
    EXPECT_EQ(out, c + kPad);
    EXPECT_EQ(out.data(), before) << c << ": a copy was made";
  }
  // Without a cache an unmarked copy stays; a marked one is restored all the same.
  EXPECT_EQ(RestoreOutsideScripts("<script src=\"" + k + "\"></script>", ""), "<script src=\"" + k + "\"></script>");
  EXPECT_EQ(RestoreOutsideScripts(ProjectOutsideScripts("<script src=\"" + std::string(kX) + "\"></script>", AnyCopy), ""),
            "<script src=\"" + std::string(kX) + "\"></script>");
}

TEST_F(RestoreOutsideScriptsTest, RestoringAProjectionGivesTheAuthoredPageBack) {
  const std::string page = "<!DOCTYPE html><html><head><script src=\"" + std::string(kX) +
                           "\" defer></script><script src=\"https://b.example/b.js\" async data-n=\"1\"></script>"
                           "<script type=\"module\" src=\"https://m.example/m.js\"></script></head>"
                           "<body><svg><script src=\"https://s.example/s.js\"></script></svg></body></html>";
  const std::string projected = ProjectOutsideScripts(page, AnyCopy);
  ASSERT_NE(projected, page);
  EXPECT_EQ(RestoreOutsideScripts(projected, cfg.path()), page);
  EXPECT_FALSE(MayHoldLocalScripts(RestoreOutsideScripts(projected, cfg.path())));
  EXPECT_EQ(RestoreOutsideScripts(ProjectOutsideScripts(R"(<script src="https://a.example/a.js" defer/="x">)", AnyCopy), ""),
            R"(<script src="https://a.example/a.js" defer="" ="x">)");
}

}  // namespace
}  // namespace fernwick::pageapps
