#include "core/apps/declaration/parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/apps/declaration/spec_json.h"
#include "lib/json/writer.h"

namespace fernwick::pageapps {
namespace {

std::string Page(const std::string& body) { return "<!doctype html><html><head></head><body>" + body + "</body></html>"; }
std::string Block(const std::string& json, const std::string& type = "text/x-wisp-app") {
  return "<script type=\"" + type + "\">" + json + "</script>";
}
const std::string kWindowed = R"({"window":{"width":800},"can":["files"]})";
const std::string kService = R"({"name":"notes-sync","ops":{"push":{}}})";
std::string Windowless(const std::string& provides, const std::string& can = "[]") {
  return R"({"window":"none","can":)" + can + R"(,"provides":)" + provides + "}";
}
std::string Ops(int n) {
  std::string out = R"({"name":"notes-sync","ops":{)";
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::string("\"op") + std::to_string(i) + "\":{}";
  return out + "}}";
}
// A declaration whose trimmed text is exactly n bytes.
std::string OfBytes(size_t n) {
  std::string head = R"({"window":{"width":800},"can":["files"],"pad":")";
  return head + std::string(n - head.size() - 2, 'x') + "\"}";
}

TEST(ParseDeclaration, WhichPagesDeclareAnApp) {
  struct Case {
    const char* name;
    std::string page;
    bool app;
  } cases[] = {
      {"one block", Page(Block(kWindowed)), true},
      {"two blocks", Page(Block(kWindowed) + Block(kWindowed)), false},
      {"no block", Page("<p>hi</p>"), false},
      {"only block in template", Page("<template>" + Block(kWindowed) + "</template>"), false},
      {"only block in noscript", Page("<noscript>" + Block(kWindowed) + "</noscript>"), false},
      {"only block in svg", Page("<svg>" + Block(kWindowed) + "</svg>"), false},
      {"a second block in svg does not count", Page(Block(kWindowed) + "<svg>" + Block(kWindowed) + "</svg>"), true},
      {"type in capitals with blanks", Page(Block(kWindowed, " TEXT/X-WISP-APP ")), true},
      {"UTF-16 big-endian mark", "\xFE\xFF" + Page(Block(kWindowed)), false},
      {"UTF-16 little-endian mark", "\xFF\xFE" + Page(Block(kWindowed)), false},
      {"UTF-8 mark", "\xEF\xBB\xBF" + Page(Block(kWindowed)), true},
      {"16,384 bytes of block text", Page(Block("  " + OfBytes(16384) + "\n")), true},
      {"16,385 bytes of block text", Page(Block(OfBytes(16385))), false},
      {"text beginning with [", Page(Block("[" + kWindowed + "]")), false},
      {"empty block", Page(Block("   ")), false},
      {"malformed JSON", Page(Block(R"({"window":)")), false},
      {"window None", Page(Block(R"({"window":"None"})")), false},
      {"window a number", Page(Block(R"({"window":5})")), false},
      {"window null", Page(Block(R"({"window":null,"can":["files"]})")), true},
      {"no window member", Page(Block(R"({"can":["files"]})")), true},
      {"width 800.5", Page(Block(R"({"window":{"width":800.5}})")), false},
      {"can not a list of strings", Page(Block(R"({"can":"files"})")), false},
      {"windowless with a service", Page(Block(Windowless(kService))), true},
      {"windowless without provides", Page(Block(R"({"window":"none"})")), false},
      {"windowless, no ops", Page(Block(Windowless(R"({"name":"notes-sync","ops":{}})"))), false},
      {"windowless, 64 ops", Page(Block(Windowless(Ops(64)))), true},
      {"windowless, 65 ops", Page(Block(Windowless(Ops(65)))), false},
      {"windowless, reserved name", Page(Block(Windowless(R"({"name":"files","ops":{"push":{}}})"))), false},
      {"windowless, malformed name", Page(Block(Windowless(R"({"name":"Notes","ops":{"push":{}}})"))), false},
      {"windowless, bad op name", Page(Block(Windowless(R"({"name":"notes-sync","ops":{"1x":{}}})"))), false},
      {"windowless, unknown argument type",
       Page(Block(Windowless(R"({"name":"notes-sync","ops":{"push":{"args":{"q":{"type":"date"}}}}})"))), false},
      {"windowless, negative maxLength",
       Page(Block(Windowless(R"({"name":"notes-sync","ops":{"push":{"args":{"q":{"type":"string","maxLength":-1}}}}})"))),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseDeclaration(c.page).has_value(), c.app);
  }
}

TEST(ParseDeclaration, ABlockBeyondTheFirst50MiBIsNotSeen) {
  std::string page = "<!doctype html><html><head></head><body><p>";
  page.append(52'428'800 - page.size(), 'x');
  EXPECT_FALSE(ParseDeclaration(page + "</p>" + Block(kWindowed) + "</body></html>").has_value());
  page.resize(page.size() - 200);
  EXPECT_TRUE(ParseDeclaration(page + "</p>" + Block(kWindowed) + "</body></html>").has_value());
}

TEST(ParseDeclaration, WindowSizesOutsideTheRangeBecomeZero) {
  auto d = ParseDeclaration(Page(Block(R"({"window":{"width":199,"height":200,"minWidth":4000,"minHeight":4001,"resizable":false}})")));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->window, (WindowSpec{.width = 0, .height = 200, .min_width = 4000, .min_height = 0, .resizable = false}));
  EXPECT_TRUE(d->window.Set());
  EXPECT_EQ(json::Write(ToJson(d->window)).value(), R"({"height":200,"minWidth":4000,"resizable":false})");

  auto none = ParseDeclaration(Page(Block(Windowless(kService))));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->window.none);
  EXPECT_FALSE(none->window.Set());
  EXPECT_EQ(json::Write(ToJson(none->window)).value(), R"("none")");
  auto empty = ParseDeclaration(Page(Block(R"({"window":{"width":100}})")));
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->window.Set());
  // Member names in any case; the last of repeated members counts.
  auto folded = ParseDeclaration(Page(Block(R"({"WINDOW":{"Width":300,"MINHEIGHT":250,"minheight":260},"Can":["files"]})")));
  ASSERT_TRUE(folded.has_value());
  EXPECT_EQ(folded->window, (WindowSpec{.width = 300, .min_height = 260}));
  EXPECT_EQ(folded->can, std::vector<std::string>{"files"});
}

TEST(ParseDeclaration, KeptAndIgnoredPowers) {
  struct Case {
    const char* name;
    std::string json;
    std::vector<std::string> can, ignored;
  } cases[] = {
      {"windowed", R"({"can":["files","ai","files","zap","app","zap","clipboard"]})", {"files", "clipboard"}, {"zap", "zap"}},
      {"windowed service powers",
       R"({"can":["service:notes-sync","service:files","service:ab","service:notes-sync"],"provides":{"name":"x"}})",
       {"service:notes-sync"},
       {"service:files", "service:ab"}},
      {"windowless", Windowless(kService, R"(["menu-bar","menu-bar","data","service:notes-sync","clipboard"])"),
       {"clipboard"},
       {"menu-bar", "service:notes-sync"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto d = ParseDeclaration(Page(Block(c.json)));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->can, c.can);
    EXPECT_EQ(d->ignored, c.ignored);
  }
  auto windowed = ParseDeclaration(Page(Block(R"({"can":[],"provides":)" + kService + "}")));
  ASSERT_TRUE(windowed.has_value());
  EXPECT_FALSE(windowed->provides.has_value());
  EXPECT_FALSE(windowed->IsService());
}

TEST(Declaration, PowersPutKnownPowersFirstThenServicePowers) {
  auto d = ParseDeclaration(
      Page(Block(R"({"can":["service:notes-sync","files","service:mail-out","clipboard"]})")));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->Powers(), (std::vector<std::string>{"files", "clipboard", "service:notes-sync", "service:mail-out"}));
  EXPECT_TRUE(d->Lists("files"));
  EXPECT_FALSE(d->Lists("file"));
}

TEST(ParseDeclaration, ServiceCorrections) {
  const std::string provides = R"({"name":"notes-sync","summary":"  Syncs\tnotes\u200b  ","idleMs":IDLE,
    "ops":{"push":{"label":" two\twords ","timeoutMs":0},"pull":{"label":"\u200b\u0007","timeoutMs":900001},
           "peek":{"timeoutMs":-3}}})";
  struct Case {
    const char* idle;
    int64_t want;
  } idles[] = {{"-5", 0}, {"0", 0}, {"1", 5000}, {"5000", 5000}, {"3600001", 3600000}};
  for (const Case& c : idles) {
    SCOPED_TRACE(c.idle);
    std::string p = provides;
    p.replace(p.find("IDLE"), 4, c.idle);
    auto d = ParseDeclaration(Page(Block(Windowless(p))));
    ASSERT_TRUE(d.has_value());
    ASSERT_TRUE(d->IsService());
    const ServiceSpec& s = *d->provides;
    EXPECT_EQ(s.idle_ms, c.want);
    EXPECT_EQ(s.summary, "Syncs notes");
    EXPECT_EQ(s.ops.at("push").label, "two words");
    EXPECT_EQ(s.ops.at("push").timeout_ms, 60000);
    EXPECT_EQ(s.ops.at("pull").label, "pull");
    EXPECT_EQ(s.ops.at("pull").timeout_ms, 900000);
    EXPECT_EQ(s.ops.at("peek").timeout_ms, 60000);
  }
}

TEST(ServiceSpec, WrittenAsItsRecordKeepsIt) {
  auto d = ParseDeclaration(Page(Block(Windowless(
      R"({"ops":{"b":{"args":{"z":{"type":"number","min":0},"a":{"type":"string","enum":["<x>"]}}},"a":{"label":"A"}},
          "NAME":"notes-sync","keepRunning":false})"))));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(CompactJson(*d->provides),
            R"({"name":"notes-sync","ops":{"a":{"label":"A","timeoutMs":60000},)"
            R"("b":{"label":"b","args":{"a":{"type":"string","enum":["\u003cx\u003e"]},"z":{"type":"number","min":0}},)"
            R"("timeoutMs":60000}}})");
}

}  // namespace
}  // namespace fernwick::pageapps
