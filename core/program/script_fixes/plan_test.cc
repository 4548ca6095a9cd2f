#include "core/program/script_fixes/plan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"

namespace fernwick::scriptfix {
namespace {

// Fetches answered from a table by address; unknown ones fail.
struct FakeFetch {
  std::map<std::string, base::Result<Fetched>> answers;
  std::vector<std::pair<std::string, std::string>> asked;  // address, origin
  Fetcher Fn() {
    return [this](const base::Context&, std::string_view address, const std::string& origin) -> base::Result<Fetched> {
      asked.emplace_back(std::string(address), origin);
      auto it = answers.find(std::string(address));
      if (it == answers.end()) return base::Fail("connection refused");
      return it->second;
    };
  }
};

std::string Tag(const std::string& src, const std::string& extra = "") {
  return "<script src=\"" + src + "\"" + extra + "></script>\n";
}

class ScriptFixPlan : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = base::MakeTempDir("plan").value();
    std::filesystem::create_directories(dir + "/app/lib");
    doc = dir + "/app/page.html";
    ASSERT_TRUE(base::WriteFile(dir + "/app/lib/own.js", "own();\n"));
    ASSERT_TRUE(base::WriteFile(dir + "/outside.js", "outside();\n"));
    ASSERT_TRUE(base::WriteFile(dir + "/secret", "the key\n"));
    std::filesystem::create_symlink(dir + "/secret", dir + "/app/lib/k.js");
    std::filesystem::create_symlink("own.js", dir + "/app/lib/alias.js");
    ASSERT_TRUE(base::WriteFile(dir + "/app/lib/latin1.js", "caf\xe9;\n"));
    ASSERT_TRUE(base::WriteFile(dir + "/app/big.js", std::string(kMaxScriptBytes + 1, 'a')));
    ASSERT_TRUE(base::WriteFile(dir + "/app/fits.js", std::string(kMaxScriptBytes, 'a')));
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir, doc;
};

TEST_F(ScriptFixPlan, EachScriptGetsItsAction) {
  FakeFetch f;
  f.answers.emplace("https://cdn.test/x@1.2.3/x.js", Fetched{.bytes = "x();", .cross_origin = true});
  f.answers.emplace("https://cdn.test/plain.js", Fetched{.bytes = "p();", .cross_origin = false});
  f.answers.emplace("https://cdn.test/big.js", base::Fail(std::string(kTooLarge)));
  f.answers.emplace("https://cdn.test/late.js", Fetched{.bytes = "late();"});
  f.answers.emplace("https://cdn.test/late-pinned.js", Fetched{.bytes = "lp();", .cross_origin = true});
  f.answers.emplace("https://cdn.test/mod.js", Fetched{.bytes = "m();"});
  f.answers.emplace("https://cdn.test/bin.js", Fetched{.bytes = "\xff\xfe"});
  struct Case {
    std::string src, tag_extra, action, why;
    bool no_version = false;
  };
  const std::vector<Case> cases = {
      {"https://cdn.test/x@1.2.3/x.js", "", "pin", ""},
      {"https://cdn.test/plain.js", "", "copy", "", true},
      {"https://cdn.test/big.js", "", "cannot", "too-large", true},
      {"https://cdn.test/gone.js", "", "cannot", "unreadable", true},
      {"https://cdn.test/late.js", " defer", "cannot", "deferred", true},
      {"https://cdn.test/late-pinned.js", " async", "pin", "", true},
      {"https://cdn.test/mod.js", " type=\" Module \"", "cannot", "deferred", true},
      {"https://cdn.test/bin.js", "", "cannot", "unreadable", true},
      {"lib/own.js", "", "copy", ""},
      {"./lib/alias.js?v=2", "", "copy", ""},
      {"../outside.js", "", "cannot", "unreadable"},
      {"lib/k.js", "", "cannot", "unreadable"},
      {"lib/missing.js", "", "cannot", "unreadable"},
      {"lib/latin1.js", "", "cannot", "unreadable"},
      {"big.js", "", "cannot", "too-large"},
      {"fits.js", "", "copy", ""},
      {"/root.js", "", "cannot", "root-relative"},
      {"http://cdn.test/x.js", "", "cannot", "http"},
      {"//cdn.test/x.js", "", "cannot", "http"},
      {"https://cdn.test/not-in-page.js", "NOTAG", "cannot", "markup"},
  };
  std::string page = "<!doctype html><html><head>\n";
  std::vector<std::string> scripts;
  for (const Case& c : cases) {
    if (c.tag_extra != "NOTAG") page += Tag(c.src, c.tag_extra);
    scripts.push_back(c.src);
  }
  page += "<script src=\"lib/own.js\"/>\n</head></html>";
  const Plan plan = PlanScriptFixes(base::Background(), page, scripts, doc, "http://app.localhost:1212", f.Fn());
  ASSERT_EQ(plan.size(), cases.size());
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE(cases[i].src);
    EXPECT_EQ(plan[i].fix.src, cases[i].src);
    EXPECT_EQ(plan[i].fix.action, cases[i].action);
    EXPECT_EQ(plan[i].fix.why, cases[i].why);
    if (cases[i].src.starts_with("https:")) { EXPECT_EQ(plan[i].fix.no_version, cases[i].no_version); }
    if (cases[i].action != "copy") { EXPECT_EQ(plan[i].bytes, ""); }
  }
  EXPECT_EQ(plan[0].integrity, "sha384-" + base::Base64Encode(base::Sha384("x();")));
  EXPECT_EQ(plan[1].bytes, "p();");
  EXPECT_EQ(plan[8].bytes, "own();\n");
  EXPECT_EQ(plan[9].bytes, "own();\n");  // a link that stays in the folder is read
  EXPECT_EQ(plan[15].bytes.size(), kMaxScriptBytes);
  for (const auto& [address, origin] : f.asked) EXPECT_EQ(origin, "http://app.localhost:1212") << address;
  EXPECT_FALSE(Fixable(plan));
}

TEST_F(ScriptFixPlan, TwentyScriptsArePlannedAndTheTwentyFirstIsTooMany) {
  FakeFetch f;
  std::string page;
  std::vector<std::string> scripts;
  for (int i = 0; i < 21; i++) {
    const std::string src = "https://cdn.test/s" + std::to_string(i) + "@1.0/s.js";
    f.answers.emplace(src, Fetched{.bytes = "s();", .cross_origin = true});
    page += Tag(src);
    scripts.push_back(src);
  }
  Plan plan = PlanScriptFixes(base::Background(), page, scripts, doc, "", f.Fn());
  ASSERT_EQ(plan.size(), 21u);
  EXPECT_EQ(f.asked.size(), 20u);
  EXPECT_EQ(plan[19].fix.action, "pin");
  EXPECT_EQ(plan[20].fix.action, "cannot");
  EXPECT_EQ(plan[20].fix.why, "too-many");
  EXPECT_FALSE(Fixable(plan));
  plan.pop_back();
  EXPECT_TRUE(Fixable(plan));
  EXPECT_FALSE(Fixable({}));
}

TEST_F(ScriptFixPlan, APageWithoutAFileReadsNothingBesideIt) {
  const Plan plan = PlanScriptFixes(base::Background(), Tag("lib/own.js"), {"lib/own.js"}, "", "null", FakeFetch{}.Fn());
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0].fix.why, "unreadable");
}

TEST_F(ScriptFixPlan, ReadBesideStaysInThePagesFolder) {
  EXPECT_EQ(ReadBeside(doc, "lib/own.js").value_or("?"), "own();\n");
  EXPECT_EQ(ReadBeside(doc, "../outside.js").error().message(), kCannotFix);
  EXPECT_EQ(ReadBeside(doc, "big.js").error().message(), kTooLarge);
  auto linked = ReadBeside(doc, "lib/k.js");
  ASSERT_FALSE(linked.has_value()) << *linked;
  // A folder link leading out is refused the same way.
  std::filesystem::create_symlink(dir, dir + "/app/up");
  EXPECT_FALSE(ReadBeside(doc, "up/outside.js").has_value());
}

TEST(ScriptTags, FirstTagOfEachSrcCounts) {
  const auto tags = ScriptTags(
      "<script src=a.js defer></script><script src=a.js></script>"
      "<script src=\"c.js\" type=module async></script><script>inline()</script><script src=\"b.js\"/>");
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_TRUE(tags.at("a.js").deferred);
  EXPECT_FALSE(tags.at("a.js").module);
  EXPECT_TRUE(tags.at("c.js").module);
  EXPECT_TRUE(tags.at("c.js").deferred);
}

TEST(SriOf, IsTheBase64OfTheSha384) {
  // The SHA-384 of the empty input, as subresource integrity writes it.
  EXPECT_EQ(SriOf(""), "sha384-OLBgp1GsljhM2TJ+sbHjaiH9txEUvgdDTAzHv2P24donTt6/529l+9Ua0vFImLlb");
}

}  // namespace
}  // namespace fernwick::scriptfix
