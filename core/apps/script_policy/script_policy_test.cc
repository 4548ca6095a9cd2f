#include "core/apps/script_policy/script_policy.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace fernwick::pageapps {
namespace {

constexpr std::string_view kO = "http://notes.localhost:1212";
const std::string kPage = std::string(kO) + "/tools/app.html";
const std::string kHex(32, 'a');

std::string Fixed(std::string_view o, std::string_view more = "") {
  return fmt::format(
      "script-src 'unsafe-inline' 'unsafe-eval' 'wasm-unsafe-eval' {0}/_/wispjs/ {0}/_/offline/boot.js{1}; worker-src "
      "{0}/_/sync/worker.js {0}/_/sync/data-worker.js {0}/_/offline/sw.js; object-src 'none'; base-uri 'self'",
      o, more);
}

TEST(ScriptPolicy, ReadsAsTheRuleSaysForReachAndOnePinnedScript) {
  const std::string s = "https://cdn.example/lib@1.0.0/lib.min.js";
  EXPECT_EQ(ScriptPolicy(kPage, {s}, {"/"}),
            "script-src 'unsafe-inline' 'unsafe-eval' 'wasm-unsafe-eval' http://notes.localhost:1212/_/wispjs/ "
            "http://notes.localhost:1212/_/offline/boot.js http://notes.localhost:1212/ "
            "https://cdn.example/lib@1.0.0/lib.min.js; worker-src http://notes.localhost:1212/_/sync/worker.js "
            "http://notes.localhost:1212/_/sync/data-worker.js http://notes.localhost:1212/_/offline/sw.js; "
            "object-src 'none'; base-uri 'self'");
  EXPECT_EQ(ScriptPolicy(kPage, {}, {}), Fixed(kO));
}

TEST(ScriptPolicy, RefusesPagesWithoutAnOriginOfTheWeb) {
  for (std::string_view page : {"file:///home/me/app.html", "http:///app.html", "http://a b/", "about:blank", ""})
    EXPECT_EQ(ScriptPolicy(page, {"https://cdn.example/x.js"}, {"/"}), kNoScriptsPolicy) << page;
}

TEST(ScriptPolicy, ListsEachCanonicalSourceOnceAtItsFirstPlace) {
  struct Case {
    const char* name;
    std::vector<std::string> scripts, prefixes;
    std::string more;
  } cases[] = {
      {"fragment dropped, query kept", {"https://cdn.example/x.js#top", "https://cdn.example/y.js?v=2"}, {},
       " https://cdn.example/x.js https://cdn.example/y.js?v=2"},
      {"relative to the page", {"lib/a.js", "/b.js"}, {}, fmt::format(" {0}/tools/lib/a.js {0}/b.js", kO)},
      {"folders, user information and other schemes left out",
       {"https://cdn.example/dir/", "https://u:p@cdn.example/x.js", "javascript:alert(1)", "data:text/javascript,1",
        "https://cdn.example"},
       {},
       ""},
      {"repeated, and as reach and script", {"https://cdn.example/x.js", "https://cdn.example/x.js#again", "/tools/a.js"},
       {"/tools/", "/tools/"}, fmt::format(" {0}/tools/ https://cdn.example/x.js {0}/tools/a.js", kO)},
      {"reach prefixes that are not canonical", {}, {"/a//", "/a/./", "/a/../b/", "/_/", "/x/_/", "a/", "/a", "/a\\b/", ""}, ""},
      {"a source that would break the text", {"https://cdn.example/a,b.js", "https://cdn.example/a;b.js"}, {"/a;b/"}, ""},
      {"a prefix written as a URL path is", {}, {"/a'b c/"}, fmt::format(" {}/a%27b%20c/", kO)},
      {"a runtime address is the runtime's source already", {fmt::format("{}/_/wispjs/1.32.1/wisp.js", kO)}, {},
       fmt::format(" {}/_/wispjs/1.32.1/wisp.js", kO)},
  };
  for (const Case& c : cases) EXPECT_EQ(ScriptPolicy(kPage, c.scripts, c.prefixes), Fixed(kO, c.more)) << c.name;
}

TEST(FilterAppScripts, SortsReferencesIntoTheCoresTheAppsAndUnpinned) {
  struct Case {
    std::string ref;
    std::string prefix;
    const char* group;  // "dropped", "allowed" or "unpinned"
  } cases[] = {
      {"/_/appscript/" + kHex + ".js", "", "allowed"},
      {std::string(kO) + "/_/appscript/" + kHex + ".js", "", "allowed"},
      {"/_/appscript/" + std::string(32, 'A') + ".js", "", "unpinned"},
      {"/_/appscript/" + std::string(31, 'a') + ".js", "", "unpinned"},
      {"/_/appscript/" + std::string(33, 'a') + ".js", "", "unpinned"},
      {"/_/appscript/" + kHex + ".js?x", "", "unpinned"},
      {"http://notes.localhost:1213/_/appscript/" + kHex + ".js", "", "unpinned"},
      {"/_/offline/boot.js", "", "dropped"},
      {"/_/offline/boot.js?x", "", "unpinned"},
      {"/_/wispjs/1.32.1/wisp.js?x", "", "dropped"},
      {"/_/wispjs/%2e%2e/x.js", "", "unpinned"},
      {"/_/wispjs/%2E%2E/x.js", "", "unpinned"},
      {"https://wispjs.fernwick.dev/v1/wisp.js", "", "unpinned"},
      {"a.js", "/tools/", "allowed"},
      {"/tools/sub/b.js?v=1", "/tools/", "allowed"},
      {"a.js", "", "unpinned"},
      {"/tools/../a.js", "/tools/", "unpinned"},
      {"/tools/%2e%2e/a.js", "/tools/", "unpinned"},
      {"/tools/sub/", "/tools/", "unpinned"},
      {"/other/a.js", "/tools/", "unpinned"},
      {"/tools/_/a.js", "/tools/", "unpinned"},
      {"/tools//a.js", "/tools/", "unpinned"},
      {"/tools/a\\b.js", "/tools/", "unpinned"},
  };
  for (const Case& c : cases) {
    codeset::Set identity;
    identity.UnpinnedV2 = {c.ref};
    AppScripts got = FilterAppScripts(kPage, c.prefix, identity);
    const std::vector<std::string> one = {c.ref};
    std::string group = "both";
    if (got.allowed == one && got.unpinned.empty()) group = "allowed";
    if (got.unpinned == one && got.allowed.empty()) group = "unpinned";
    if (got.allowed.empty() && got.unpinned.empty()) group = "dropped";
    EXPECT_EQ(group, c.group) << c.ref << " with reach " << c.prefix;
  }
}

TEST(FilterAppScripts, KeepsFirstOrderWithoutRepeatsAndUnpinsAllOnABadAddress) {
  codeset::Set identity;
  identity.UnpinnedV2 = {"https://cdn.example/b.js", "/tools/a.js", "https://cdn.example/a.js", "/_/wispjs/x.js"};
  identity.Excused = {"https://cdn.example/b.js", "/tools/a.js", "https://wispjs.fernwick.dev/v1/wisp.js"};
  AppScripts got = FilterAppScripts(kPage, "/", identity);
  EXPECT_EQ(got.unpinned, (std::vector<std::string>{"https://cdn.example/b.js", "https://cdn.example/a.js",
                                                    "https://wispjs.fernwick.dev/v1/wisp.js"}));
  EXPECT_EQ(got.allowed, (std::vector<std::string>{"/tools/a.js"}));

  AppScripts bad = FilterAppScripts("http://a b/app.html", "/", identity);
  EXPECT_EQ(bad.unpinned, (std::vector<std::string>{"https://cdn.example/b.js", "/tools/a.js", "https://cdn.example/a.js",
                                                    "/_/wispjs/x.js", "https://wispjs.fernwick.dev/v1/wisp.js"}));
  EXPECT_TRUE(bad.allowed.empty());
}

}  // namespace
}  // namespace fernwick::pageapps
