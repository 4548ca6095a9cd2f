#include "core/carried/page_runtime/runtime_url.h"

#include <gtest/gtest.h>

#include "core/carried/page_runtime/test_release.h"
#include "lib/base/strings.h"

namespace fernwick::wispruntime {
namespace {
using namespace testing;

TEST(ParseRuntimeURL, Forms) {
  struct Case {
    std::string address, page_url;
    std::string kind, major, version, raw_path, path, search, hash;
  };
  const std::vector<Case> cases = {
      {kRolling + "wisp.js", "", "rolling", "1", "", "wisp.js", "wisp.js", "", ""},
      {"https://" + kH + "/v12/src/core/x.js?a=1#top", "", "rolling", "12", "", "src/core/x.js", "src/core/x.js",
       "?a=1", "#top"},
      {kExact + "wisp.js?x=1#y", "", "exact", "1", "1.32.1", "wisp.js", "wisp.js", "?x=1", "#y"},
      {"https://" + kH + "/01.2.3/a.js", "", "exact", "01", "01.2.3", "a.js", "a.js", "", ""},
      {"/_/wispjs/1.32.1/%41.js", "", "local", "1", "1.32.1", "%41.js", "A.js", "", ""},
      {"/_/wispjs/1.32.1/a+b.js#x?y", "", "local", "1", "1.32.1", "a+b.js", "a+b.js", "", "#x?y"},
      {"/_/wispjs/1.32.1/caf%C3%A9.js", "", "local", "1", "1.32.1", "caf%C3%A9.js", "caf\xC3\xA9.js", "", ""},
      {"http://127.0.0.1:1212/_/wispjs/1.32.1/wisp.js", "http://127.0.0.1:1212/doc.html", "local", "1", "1.32.1",
       "wisp.js", "wisp.js", "", ""},
      {"http://127.0.0.1/_/wispjs/1.32.1/wisp.js", "http://127.0.0.1:80/doc.html", "local", "1", "1.32.1", "wisp.js",
       "wisp.js", "", ""},
      {"https://localhost/_/wispjs/1.32.1/wisp.js", "HTTPS://LocalHost:443/x", "local", "1", "1.32.1", "wisp.js",
       "wisp.js", "", ""},
      {"http://[::1]:9/_/wispjs/1.32.1/wisp.js", "http://[::1]:9/", "local", "1", "1.32.1", "wisp.js", "wisp.js", "",
       ""},
  };
  for (const Case& c : cases) {
    Options o;
    o.page_url = c.page_url;
    auto p = ParseRuntimeURL(c.address, o);
    ASSERT_TRUE(p) << c.address;
    EXPECT_EQ(URLKindName(p->kind), c.kind) << c.address;
    EXPECT_EQ(p->major, c.major) << c.address;
    EXPECT_EQ(p->version, c.version) << c.address;
    EXPECT_EQ(p->raw_path, c.raw_path) << c.address;
    EXPECT_EQ(p->path, c.path) << c.address;
    EXPECT_EQ(p->search, c.search) << c.address;
    EXPECT_EQ(p->hash, c.hash) << c.address;
  }
}

TEST(ParseRuntimeURL, RefusesWhatIsNoRuntimeAddress) {
  const std::string page = "http://127.0.0.1:1212/doc.html";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {" " + kRolling + "wisp.js", ""},
      {kRolling + "wisp.js ", ""},
      {kRolling + "wi\x01sp.js", ""},
      {kRolling + "wisp.js\x7f", ""},
      {kRolling + "a%2Fb.js", ""},
      {kRolling + "%2e%2e/lock.json", ""},
      {kRolling + "a%5cb.js", ""},
      {kRolling + "a//b.js", ""},
      {kRolling + "./wisp.js", ""},
      {kRolling + "a/../wisp.js", ""},
      {kRolling + "a\\b.js", ""},
      {kRolling + "a%4.js", ""},
      {kRolling + "a%zz.js", ""},
      {kRolling + "a%ff.js", ""},  // not UTF-8 once decoded
      {kRolling, ""},              // empty path
      {kRolling + "wisp.js/", ""},
      {"HTTPS://" + kH + "/v1/wisp.js", ""},
      {"https://" + base::ToUpper(kH) + "/v1/wisp.js", ""},
      {"http://" + kH + "/v1/wisp.js", ""},
      {"https://" + kH + "/1.32/wisp.js", ""},
      {"https://" + kH + "/vx/wisp.js", ""},
      {"/_/wispjs/v1/wisp.js", ""},
      {"http://127.0.0.1:1212/_/wispjs/1.32.1/wisp.js", ""},
      {"http://127.0.0.1:1212/_/wispjs/1.32.1/wisp.js", "http://127.0.0.1:1213/doc.html"},
      {"http://127.0.0.1:80/_/wispjs/1.32.1/wisp.js", "http://127.0.0.1:80/doc.html"},
      {"http://127.0.0.1/_/wispjs/1.32.1/wisp.js", "ftp://127.0.0.1/doc.html"},
  };
  for (const auto& [address, page_url] : cases) {
    Options o;
    o.page_url = page_url;
    EXPECT_FALSE(ParseRuntimeURL(address, o)) << address << " on " << page_url;
  }
}

TEST(OriginOf, SchemeHostAndPort) {
  EXPECT_EQ(OriginOf("http://127.0.0.1:1212/doc.html"), "http://127.0.0.1:1212");
  EXPECT_EQ(OriginOf("http://127.0.0.1:80/doc.html"), "http://127.0.0.1");
  EXPECT_EQ(OriginOf("https://Example.COM:443/"), "https://example.com");
  EXPECT_EQ(OriginOf("https://example.com:80/"), "https://example.com:80");
  EXPECT_EQ(OriginOf("http://[::1]:8080/x"), "http://[::1]:8080");
  EXPECT_FALSE(OriginOf("file:///x"));
  EXPECT_FALSE(OriginOf("/relative"));
  EXPECT_FALSE(OriginOf(""));
}

TEST(ResolveRuntimeURL, RollingExactAndAliases) {
  const Options o = TestOptions();
  struct Case {
    std::string address;
    bool resolves;
    std::string version, path, local;  // local empty: not available
  };
  const std::vector<Case> cases = {
      {kRolling + "wisp.js", true, "1.32.1", "wisp.js", "/_/wispjs/1.32.1/wisp.js"},
      {kExact + "wisp.js?x=1#y", true, "1.32.1", "wisp.js", "/_/wispjs/1.32.1/wisp.js?x=1#y"},
      {kRolling + "%41.js", true, "1.32.1", "A.js", "/_/wispjs/1.32.1/%41.js"},
      {kFontAlias, true, "1.32.1", "fonts/inter.css", "/_/wispjs/1.32.1/fonts/inter.css"},
      {"https://" + kH + "/v2/wisp.js", false, "", "", ""},    // other major
      {"https://" + kH + "/v01/wisp.js", false, "", "", ""},   // major compared as text
      {kRolling + "missing.js", false, "", "", ""},            // not listed
      {kExact + "missing.js", false, "", "", ""},              // carried release lacks it
      {"https://" + kH + "/1.30.0/wisp.js", true, "1.30.0", "wisp.js", ""},  // release not carried
      {"/_/wispjs/1.32.1/wisp.js", false, "", "", ""},         // local is not hosted
      {kFontAlias + "&x=1", false, "", "", ""},                // aliases match exactly
  };
  for (const Case& c : cases) {
    auto r = ResolveRuntimeURL(c.address, o);
    ASSERT_EQ(r.has_value(), c.resolves) << c.address;
    if (!r) continue;
    EXPECT_EQ(r->version, c.version) << c.address;
    EXPECT_EQ(r->path, c.path) << c.address;
    EXPECT_EQ(r->available, !c.local.empty()) << c.address;
    EXPECT_EQ(r->local_url, c.local) << c.address;
    EXPECT_EQ(r->canonical_url, c.address) << c.address;
  }
  auto alias = ResolveRuntimeURL(kCodeAlias, o);
  ASSERT_TRUE(alias);
  EXPECT_EQ(alias->kind, ResolutionKind::kAlias);
  // Without a table nothing is available; rolling addresses resolve nowhere.
  Options bare;
  bare.selected = "1.32.1";
  EXPECT_FALSE(ResolveRuntimeURL(kRolling + "wisp.js", bare));
  auto exact = ResolveRuntimeURL(kExact + "wisp.js", bare);
  ASSERT_TRUE(exact);
  EXPECT_FALSE(exact->available);
}

Descriptor Entries(std::vector<std::pair<json::Value, json::Value>> pairs) {
  Descriptor d;
  for (auto& [original, local] : pairs) {
    json::Object e;
    if (!original.IsNull()) e.Set("original", original);
    if (!local.IsNull()) e.Set("local", local);
    d.entries.push_back(std::move(e));
  }
  return d;
}

TEST(CanonicalizeRuntimeURL, ChoosesTheHostedForm) {
  const Releases* t = &TestTable();
  const std::string local = "/_/wispjs/1.32.1/wisp.js";
  // No descriptor: the exact form of the local version; non-local text unchanged.
  EXPECT_EQ(CanonicalizeRuntimeURL(local + "?a#b", nullptr, t, ""), kExact + "wisp.js?a#b");
  EXPECT_EQ(CanonicalizeRuntimeURL("/other/wisp.js", nullptr, t, ""), "/other/wisp.js");
  EXPECT_EQ(CanonicalizeRuntimeURL(kRolling + "wisp.js", nullptr, t, ""), kRolling + "wisp.js");
  // Behind the page's origin only.
  EXPECT_EQ(CanonicalizeRuntimeURL("http://127.0.0.1:5/_/wispjs/1.32.1/wisp.js", nullptr, t, "http://127.0.0.1:5/"),
            kExact + "wisp.js");
  EXPECT_EQ(CanonicalizeRuntimeURL("http://127.0.0.1:5/_/wispjs/1.32.1/wisp.js", nullptr, t, "http://127.0.0.1:6/"),
            "http://127.0.0.1:5/_/wispjs/1.32.1/wisp.js");

  struct Case {
    std::string name, address;
    Descriptor d;
    const Releases* table;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"rolling entry", local, Entries({{kRolling + "wisp.js", local}}), t, kRolling + "wisp.js"},
      {"alias entry", "/_/wispjs/1.32.1/fonts/inter.css",
       Entries({{kFontAlias, "/_/wispjs/1.32.1/fonts/inter.css"}}), t, kFontAlias},
      {"alias must name the same file", "/_/wispjs/1.32.1/wisp.css",
       Entries({{kFontAlias, "/_/wispjs/1.32.1/wisp.css"}}), t, kExact + "wisp.css"},
      {"first matching entry decides", local,
       Entries({{"https://" + kH + "/v2/wisp.js", local}, {kExact + "wisp.js", local}, {kRolling + "wisp.js", local}}),
       t, kExact + "wisp.js"},
      {"entry of another local address is passed over", local,
       Entries({{kRolling + "wisp.js", "/_/wispjs/1.32.1/wisp.css"}}), t, kRolling + "wisp.js"},
      {"second pass ignores the query", local + "?v=2", Entries({{kRolling + "wisp.js?v=1", local + "?v=1"}}), t,
       kRolling + "wisp.js?v=2"},
      {"second pass needs the same path", local, Entries({{kRolling + "wisp.css", "/_/wispjs/1.32.1/wisp.css"}}), t,
       kExact + "wisp.js"},
      // The local file is not listed: the first pass takes nothing and the
      // second pass takes the first entry with the same path.
      {"unlisted file skips the first pass", "/_/wispjs/1.32.1/gone.js",
       Entries({{kRolling + "gone.js", "/_/wispjs/1.32.1/other.js"}, {kExact + "gone.js", "/_/wispjs/1.32.1/gone.js"}}),
       t, kRolling + "gone.js"},
      {"without a table the first pass takes it", "/_/wispjs/1.32.1/gone.js",
       Entries({{kRolling + "gone.js", "/_/wispjs/1.32.1/other.js"}, {kExact + "gone.js", "/_/wispjs/1.32.1/gone.js"}}),
       nullptr, kExact + "gone.js"},
      {"malformed entries are passed over", local,
       Entries({{json::Value(5), json::Value(local)}, {json::Value(kRolling + "wisp.js"), json::Value(7)},
                {json::Value(), json::Value(local)}}),
       t, kRolling + "wisp.js"},
  };
  for (const Case& c : cases) EXPECT_EQ(CanonicalizeRuntimeURL(c.address, &c.d, c.table, ""), c.want) << c.name;
}

TEST(ParseDescriptor, OneObjectOnly) {
  EXPECT_FALSE(ParseDescriptor("[]"));
  EXPECT_FALSE(ParseDescriptor("{} {}"));
  EXPECT_FALSE(ParseDescriptor("{"));
  EXPECT_FALSE(ParseDescriptor(""));
  auto none = ParseDescriptor(" {\"schema\":1} \n");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->entries.empty());
  auto some = ParseDescriptor(R"({"entries":[{"original":"a","local":"b"},5,"x",{"local":"c"}]})");
  ASSERT_TRUE(some);
  ASSERT_EQ(some->entries.size(), 2u);
  EXPECT_EQ(some->entries[1].Find("local")->string(), "c");
  auto not_list = ParseDescriptor(R"({"entries":{"a":1}})");
  ASSERT_TRUE(not_list);
  EXPECT_TRUE(not_list->entries.empty());
}

}  // namespace
}  // namespace fernwick::wispruntime
