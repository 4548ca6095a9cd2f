#include "core/pages/site/guards.h"

#include <gtest/gtest.h>

#include "core/pages/session/paths.h"
#include "core/pages/server/test_support.h"
#include "lib/http/recorder.h"
#include "lib/http/request.h"

namespace fernwick::server {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

http::Request MakeRequest(std::string method, std::string host, const Headers& headers) {
  http::Request r = http::Request::Make(method, "/x.html");
  r.host = std::move(host);
  for (const auto& [k, v] : headers) r.header.Add(k, v);
  return r;
}

TEST(Guards, ValidSlug) {
  const std::pair<std::string, bool> cases[] = {
      {"a", true},
      {"my-notes", true},
      {"n0tes9", true},
      {std::string(63, 'a'), true},
      {std::string(64, 'a'), false},
      {"-notes", false},
      {"notes-", false},
      {"Notes", false},
      {"no_tes", false},
      {"", false},
      {"a.b", false},
  };
  for (const auto& [label, ok] : cases) EXPECT_EQ(ValidSlug(label), ok) << label;
}

TEST(Guards, ValidatePath) {
  session::SetCaseInsensitiveForTesting(0);
  const std::string home = "/home/ann";
  struct Case {
    std::string path, want, error;
  };
  const Case cases[] = {
      {"notes/a.html", "/home/ann/notes/a.html", ""},
      {"notes//./b/../a.html", "/home/ann/notes/a.html", ""},
      {"", "/home/ann", ""},
      {"notes/..", "/home/ann", ""},
      {"/etc/passwd", "", "invalid path: \"/etc/passwd\""},
      {std::string("a\0b", 3), "", "invalid path: \"a\\x00b\""},
      {"../bob/a.html", "", "path escapes home directory: \"../bob/a.html\""},
      {"notes/../../ann2/x", "", "path escapes home directory: \"notes/../../ann2/x\""},
  };
  for (const auto& c : cases) {
    auto got = ValidatePath(c.path, home);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.path << ": " << got.error().message();
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got) << c.path;
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

TEST(Guards, EligibleNavigation) {
  OriginOwner owner = [](const std::string& host) { return host == "notes.localhost:1212"; };
  const Headers nav = {{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}};
  auto with = [&](Headers more) {
    Headers h = nav;
    h.insert(h.end(), more.begin(), more.end());
    return h;
  };
  struct Case {
    std::string name, method;
    Headers headers;
    bool with_owner, want;
  };
  const Case cases[] = {
      {"typed", "GET", with({{"Sec-Fetch-Site", "none"}}), false, true},
      {"same-origin click", "GET", with({{"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-User", "?1"}}), false, true},
      {"same-origin script", "GET", with({{"Sec-Fetch-Site", "same-origin"}}), false, false},
      {"cross-site from own origin", "GET",
       with({{"Sec-Fetch-Site", "cross-site"}, {"Referer", "http://Notes.localhost:1212/a.html"}}), true, true},
      {"same-site from own origin", "GET",
       with({{"Sec-Fetch-Site", "same-site"}, {"Referer", "http://notes.localhost:1212/"}}), true, true},
      {"cross-site without owner", "GET",
       with({{"Sec-Fetch-Site", "cross-site"}, {"Referer", "http://notes.localhost:1212/"}}), false, false},
      {"cross-site from stranger", "GET",
       with({{"Sec-Fetch-Site", "cross-site"}, {"Referer", "http://evil.example/"}}), true, false},
      {"https referer", "GET",
       with({{"Sec-Fetch-Site", "cross-site"}, {"Referer", "https://notes.localhost:1212/"}}), true, false},
      {"no site header", "GET", nav, true, false},
      {"POST", "POST", with({{"Sec-Fetch-Site", "none"}}), true, false},
      {"image", "GET",
       {{"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "image"}, {"Sec-Fetch-Site", "none"}}, true, false},
  };
  for (const auto& c : cases) {
    http::Request r = MakeRequest(c.method, "a.localhost:1212", c.headers);
    EXPECT_EQ(EligibleNavigation(r, c.with_owner ? owner : OriginOwner{}), c.want) << c.name;
  }
}

TEST(Guards, HostGateAndSameOriginGate) {
  OriginOwner owner = [](const std::string& host) { return host == "127.0.0.1:1212"; };
  int reached = 0;
  http::Handler next = [&](http::ResponseWriter& w, http::Request&) {
    ++reached;
    w.WriteHeader(204);
  };
  http::Handler host_gate = HostGate({"notes.localhost:1212", ""}, owner, next);
  http::Handler same = SameOrigin(next);
  const Headers cross_nav = {{"Sec-Fetch-Site", "cross-site"},
                             {"Sec-Fetch-Mode", "navigate"},
                             {"Sec-Fetch-Dest", "document"},
                             {"Referer", "http://127.0.0.1:1212/dash"}};
  struct Case {
    std::string name;
    const http::Handler* gate;
    std::string method, host;
    Headers headers;
    bool passes;
  };
  const Case cases[] = {
      {"own host", &host_gate, "GET", "notes.localhost:1212", {}, true},
      {"letter case differs", &host_gate, "GET", "Notes.localhost:1212", {}, false},
      {"other port", &host_gate, "GET", "notes.localhost:1213", {}, false},
      {"empty host", &host_gate, "GET", "", {}, false},
      {"cross-site navigation from own origin", &host_gate, "GET", "notes.localhost:1212", cross_nav, true},
      {"cross-site image", &host_gate, "GET", "notes.localhost:1212",
       {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "image"},
        {"Referer", "http://127.0.0.1:1212/"}},
       false},
      {"cross-site fetch", &host_gate, "POST", "notes.localhost:1212", {{"Sec-Fetch-Site", "cross-site"}}, false},
      {"same-site fetch", &host_gate, "POST", "notes.localhost:1212", {{"Sec-Fetch-Site", "same-site"}}, true},
      {"same origin without Origin", &same, "POST", "notes.localhost:1212", {{"Sec-Fetch-Site", "same-origin"}}, true},
      {"same origin with own Origin", &same, "POST", "notes.localhost:1212",
       {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://notes.localhost:1212"}}, true},
      {"opaque origin of a sandboxed frame", &same, "POST", "notes.localhost:1212",
       {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "null"}}, false},
      {"https origin", &same, "POST", "notes.localhost:1212",
       {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "https://notes.localhost:1212"}}, false},
      {"no fetch metadata", &same, "POST", "notes.localhost:1212", {}, false},
      {"same-site", &same, "POST", "notes.localhost:1212", {{"Sec-Fetch-Site", "same-site"}}, false},
  };
  for (const auto& c : cases) {
    reached = 0;
    http::Request r = MakeRequest(c.method, c.host, c.headers);
    http::ResponseRecorder w;
    (*c.gate)(w, r);
    EXPECT_EQ(reached, c.passes ? 1 : 0) << c.name;
    if (!c.passes) {
      EXPECT_EQ(w.status(), 403) << c.name;
      EXPECT_EQ(w.body(), "Forbidden\n") << c.name;
      EXPECT_EQ(w.sent_header().Get("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(w.sent_header().Get("X-Content-Type-Options"), "nosniff");
    }
  }
}

TEST(Guards, LoopbackHostsRefererHostAndFilePaths) {
  EXPECT_EQ(LoopbackHosts(4545), (std::vector<std::string>{"127.0.0.1:4545", "localhost:4545"}));
  EXPECT_EQ(RefererHost(MakeRequest("GET", "h", {{"Referer", "http://Notes.LocalHost:1212/a?b"}})),
            "notes.localhost:1212");
  EXPECT_EQ(RefererHost(MakeRequest("GET", "h", {{"Referer", "https://a.localhost/"}})), "");
  EXPECT_EQ(RefererHost(MakeRequest("GET", "h", {{"Referer", "http://%zz/"}})), "");
  EXPECT_EQ(RefererHost(MakeRequest("GET", "h", {})), "");

  const std::pair<std::string, std::string> cut[] = {
      {"notes/plan.html/edit", "notes/plan.html"},
      {"Notes/Plan.HTML", "Notes/Plan.HTML"},
      {"a.htmlx/b.html", "a.htmlx/b.html"},
      {"a.fernwick/x.html/y", "a.fernwick"},
      {"page.htm", "page.htm"},
      {"/x.html", "/x.html"},
  };
  for (const auto& [in, want] : cut) EXPECT_EQ(ExtractFilePath(in), want) << in;
}

}  // namespace
}  // namespace fernwick::server
