// A program's write to a document the site does not hold yet: a ".fernwick"
// file in a trusted folder is routed to the site that serves it.
#include <signal.h>

#include <gtest/gtest.h>

#include "core/pages/server/mounted_site.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"

namespace fernwick::server {
namespace {

using testing::MountedSite;
using testing::RawResponse;

const std::string kPage =
    "<!DOCTYPE html><html><head><script type=\"application/json\" data-rules-name=\"api\" "
    "data-rules-version=\"1\">{\"title\":\"h1\"}</script></head><body><h1>Hello</h1></body></html>";

class WriteRegister : public MountedSite {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    MountedSite::SetUp();
    ASSERT_TRUE(base::MkdirAll(home.path() + "/trusted", 0700));
    ASSERT_TRUE(reg->InstallTrustedRoot(home.path() + "/trusted"));
    Hooks h;
    h.TrustedCovers = [this](const std::string& p) { return p.starts_with(home.path() + "/trusted/"); };
    h.Route = [this](const std::string& p) -> std::pair<std::string, bool> {
      ++routed;
      if (p.find("/elsewhere/") != std::string::npos) return {"http://other.localhost:9/elsewhere/n.fernwick", true};
      auto f = reg->Register(p, session::ViaTrusted);
      return {"http://" + host + "/x", f.has_value()};
    };
    srv->SetHooks(std::move(h));
  }
  RawResponse Write(const std::string& target) {
    return testing::RawRequest(port, "POST", target, {{"Host", host}, {"Content-Type", "application/json"}},
                               "{\"title\":\"Hi\"}");
  }
  int routed = 0;
};

TEST_F(WriteRegister, FernwickFilesInTrustedFoldersAreRoutedHtmlFilesMustBeOpen) {
  struct Case {
    std::string rel;
    int status;
    std::string body;  // the start of the answer
    bool routes;
  } cases[] = {
      {"trusted/a.fernwick", 200, "{\"title\":\"Hi\"}", true},
      {"trusted/B.FERNWICK", 200, "{\"title\":\"Hi\"}", true},
      {"trusted/elsewhere/n.fernwick", 409,
       "{\"error\":\"Wrong origin\",\"message\":\"This document is served from "
       "http://other.localhost:9/elsewhere/n.fernwick. Send the write there.\"}",
       true},
      {"trusted/c.html", 403, "{\"error\":\"Not writable\",\"message\":\"Open this document in Fernwick", false},
      {"trusted/.hidden/d.fernwick", 403, "{\"error\":\"Not writable\"", false},
      {"loose/e.fernwick", 403, "{\"error\":\"Not writable\"", false},
  };
  for (const Case& c : cases) {
    home.Write(c.rel, kPage);
    const int before = routed;
    RawResponse r = Write("/_/api/" + c.rel);
    EXPECT_EQ(r.status, c.status) << c.rel << ": " << r.body;
    EXPECT_TRUE(r.body.starts_with(c.body)) << c.rel << ": " << r.body;
    EXPECT_EQ(routed > before, c.routes) << c.rel;
    const bool written = base::Contains(*base::ReadFile(home.path() + "/" + c.rel), "<h1>Hi</h1>");
    EXPECT_EQ(written, c.status == 200) << c.rel;
  }
}

}  // namespace
}  // namespace fernwick::server
