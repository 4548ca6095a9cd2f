#include "core/trust/network_reach/netlimit.h"

#include <gtest/gtest.h>

namespace fernwick::netlimit {
namespace {

using List = std::vector<std::string>;

TEST(Scan, Reach) {
  struct Case {
    std::string page;
    List want;
  } cases[] = {
      {"<link rel=stylesheet href='https://fonts.googleapis.com/css?family=A'>",
       {"https://fonts.googleapis.com", "https://fonts.gstatic.com"}},
      {"<script src='//cdn.host.test/lib.js'></script>", {"http://cdn.host.test"}},
      {"<script>// fetch('https://a.test/')\n/* https://b.test */ x = 'https://c.test//x'</script>", {"https://c.test"}},
      {"<img src='http://localhost/a'><img src='http://x.localhost/'><img src='http://127.0.0.1/'>"
       "<img src='http://[::1]/'><img src='http://0.0.0.0/'><img src='http://intranet/'>",
       {}},
      {"<script>fetch(`https://${tenant}.api.host.test/x`)</script>", {"https://*.api.host.test"}},
      {"<script>fetch(`https://${tenant}.co.uk/x`)</script>", {}},
      {"<script>document.createElementNS('http://www.w3.org/2000/svg','svg')</script>", {}},
      {"<script type=application/ld+json>{\"u\":\"https://ld.test/\"}</script>", {}},
      {"<iframe srcdoc=\"<img src='https://inner.test/a.png'>\"></iframe>", {"https://inner.test"}},
      {"<p>see https://text.test/ here</p>", {}},
      {"<noscript><img src='https://nos.test/a.png'></noscript>", {}},
      {"<style>/* url(https://no.test/) */ @import 'https://imp.test/a.css'; p{background:url(//bg.test/a.png)}</style>",
       {"http://bg.test", "https://imp.test"}},
      {"<div style=\"background:url('https://st.test/a.png')\" data-src='wss://ws.test:8443/s'>",
       {"https://st.test", "wss://ws.test:8443"}},
      {"<meta http-equiv=Refresh content='0; url=https://go.test/next'>", {"https://go.test"}},
      {"<button onclick=\"fetch('https://click.test/')\">", {"https://click.test"}},
      {"<div quarl><i text=\"'https://q.test/'\"></i></div><i text=\"'https://noq.test/'\"></i>", {"https://q.test"}},
      // Addresses of one authority: one that fails to parse (a bad escape) does
      // not hide the others, in either order.
      {"<a href='https://esc.test/x%zz'></a><a href='https://frag.test/#%zz'></a>", {}},
      {"<a href='https://same.test/x%zz'></a><a href='https://same.test/ok'></a>", {"https://same.test"}},
      {"<a href='https://Same.test/ok?q=%zz'></a><a href='https://same.test/x%zz'></a>", {"https://same.test"}},
      {"<a href='https://bad%zz.test/'></a><a href='https://u@at.test:81/a'></a><a href='https://at.test:81/b'></a>",
       {"https://at.test:81"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Reach(c.page), c.want) << c.page;
}

TEST(Scan, SrcdocDepthIsBounded) {
  auto nested = [](int levels) {
    std::string page = "<img src='https://deep.test/a.png'>";
    for (int level = 0; level < levels; ++level) {
      std::string escaped;
      for (char c : page) escaped += c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
      page = "<iframe srcdoc=\"" + escaped + "\"></iframe>";
    }
    return page;
  };
  EXPECT_EQ(Scan(nested(4)), List{"https://deep.test"});
  EXPECT_TRUE(Scan(nested(5)).empty());
  EXPECT_TRUE(Scan(nested(100)).empty());
}

TEST(Origins, ValidAndAllows) {
  for (const char* good : {"https://host.test:8443", "https://*.host.test", "wss://a.b.test"}) {
    EXPECT_TRUE(ValidOrigin(good)) << good;
  }
  for (const char* bad : {"https://Host.test", "https://host.test/", "https://*.*.host.test", "ftp://host.test",
                          "https://*.co.uk", "https://*.com", "https://u@host.test"}) {
    EXPECT_FALSE(ValidOrigin(bad)) << bad;
  }
  List allowed{"https://*.host.test"};
  EXPECT_TRUE(Allows(allowed, "https://a.host.test"));
  EXPECT_TRUE(Allows(allowed, "https://b.a.host.test"));
  EXPECT_FALSE(Allows(allowed, "https://host.test"));
  EXPECT_FALSE(Allows(allowed, "http://a.host.test"));
  EXPECT_FALSE(Allows(allowed, "https://a.host.test:444"));
  EXPECT_TRUE(Allows({"https://x.test"}, "https://x.test"));
  EXPECT_FALSE(Allows({"https://x.test"}, "https://"));
}

TEST(Policy, Directives) {
  std::string p = Policy("http://app.localhost:1212/", {"https://cdn.test", "https://Bad.test", "https://cdn.test"});
  const std::string s = "'self' https://cdn.test";
  EXPECT_EQ(p, "default-src " + s + "; script-src " + s + " blob: 'unsafe-inline' 'unsafe-eval' 'wasm-unsafe-eval'" +
                   "; style-src " + s + " 'unsafe-inline'; img-src " + s + " data: blob:; font-src " + s +
                   " data:; media-src " + s + " data: blob:; connect-src " + s +
                   " ws://app.localhost:1212 data: blob:; worker-src 'self' blob:; frame-src " + s +
                   " blob:; form-action " + s + "; object-src 'none'; base-uri 'self'; report-uri /_/blocked");
  EXPECT_NE(Policy("https://a.test/", {}).find("connect-src 'self' ws://a.test wss://a.test data: blob:"),
            std::string::npos);
  const std::string locked = "default-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";
  EXPECT_EQ(Policy("file:///x.html", {}), locked);
  EXPECT_EQ(Policy("http:///x", {}), locked);
}

TEST(BlockedLocal, Reports) {
  EXPECT_EQ(BlockedLocal(R"j({"csp-report":{"blocked-uri":"https://out.test/a"}})j"), "");
  EXPECT_EQ(BlockedLocal(R"j({"csp-report":{"blocked-uri":"http://LOCALHOST:8080/a"}})j"), "http://localhost:8080");
  EXPECT_EQ(BlockedLocal(R"j([{"body":{"blockedURL":"https://out.test/"}},{"body":{"blockedURL":"http://notes.localhost:1212/x"}}])j"),
            "http://notes.localhost:1212");
  EXPECT_EQ(BlockedLocal("not json"), "");
}

TEST(StripComments, Cases) {
  EXPECT_EQ(StripJSComments("a // c\nb"), "a  \nb");
  EXPECT_EQ(StripJSComments("x='http://a.test' /* c */ y"), "x='http://a.test'   y");
  EXPECT_EQ(StripJSComments("u=http://a.test"), "u=http://a.test");
  EXPECT_EQ(StripJSComments("a /* open"), "a ");
  EXPECT_EQ(StripBlockComments("a/*x*/b/*y"), "a b");
}

}  // namespace
}  // namespace fernwick::netlimit
