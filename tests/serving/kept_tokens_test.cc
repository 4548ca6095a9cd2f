// Kept save permission against the running program: the tokens of open pages
// and their sites' read grants survive a restart on the same port (and only
// on the same port), through "save-tokens.json" in the configuration folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <re2/re2.h>

#include "lib/base/time_format.h"
#include "tests/serving/serving_fixture.h"

namespace fernwick::testing {
namespace {
using namespace std::chrono_literals;

class KeptSavePermission : public ServingTest {
 protected:
  std::string File() { return f.config_dir + "/save-tokens.json"; }
  std::string ReadKept() {
    std::ifstream in(File(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Waits up to 10 s until the kept file holds text.
  bool WaitKept(const std::string& text) {
    for (int i = 0; i < 200; i++) {
      if (ReadKept().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  RawAnswer Save(const std::string& site, const std::string& token, const std::string& body) {
    return ParseAnswer(RawExchange(port, "POST /_/save/" + token + " HTTP/1.1\r\nHost: " + site +
                                             "\r\nSec-Fetch-Site: same-origin\r\nContent-Length: " +
                                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body));
  }
};

TEST_F(KeptSavePermission, ATabKeepsSavingAndReadingAcrossARestartOnTheSamePort) {
  const std::string doc = Put("notes/page.html", "<html><body><p>one</p></body></html>\n");
  Put("lib/x.json", "{\"x\":1}");
  AllowDocument(doc);
  Launch({doc});
  const SiteURL page = Opened();
  const std::string token = TokenOf(page);
  ASSERT_FALSE(token.empty());
  ASSERT_TRUE(WaitKept("\"token\":\"" + token + "\""));

  std::string kept = ReadKept();
  struct stat st;
  ASSERT_EQ(::stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(kept.starts_with("{\"schema\":1,\"port\":" + std::to_string(port) + ",\"sites\":[{")) << kept;
  EXPECT_TRUE(RE2::PartialMatch(kept, "\"path\":\"" + RE2::QuoteMeta(doc) + "\",\"via\":1,\"token\":\"" + token +
                                          "\",\"identity\":\"[^\"]+\",\"used\":\"20\\d\\d-\\d\\d-\\d\\d\"")) << kept;

  // The quit writes the file once more; the person had granted the site
  // its read of ~/lib in an earlier run.
  ASSERT_EQ(host->Stop(SIGTERM), 0);
  kept = ReadKept();
  size_t files = kept.find("\"files\":[");
  ASSERT_NE(files, std::string::npos) << kept;
  kept.insert(files, "\"grantedRoots\":[\"" + f.home + "/lib\"],");
  std::ofstream(File(), std::ios::binary | std::ios::trunc) << kept;
  host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Running without tray"));

  RawAnswer saved = Save(page.host, token, "<html><body><p>two</p></body></html>\n");
  EXPECT_EQ(saved.status, 200) << saved.body;
  EXPECT_TRUE(host->WaitForLine("Kept save permission: site restored for " + f.home + "/notes"));
  RawAnswer read = Get(page.host, "/lib/x.json", Subresource("empty", "http://" + page.host + page.path));
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.body, "{\"x\":1}");
  EXPECT_EQ(Count("broker: granted read access"), 0) << "nobody was asked";
}

// A document that is neither trusted nor allowed gets its token back but
// not its site's read grants: its page has to be allowed first.
TEST_F(KeptSavePermission, ADocumentThatMustBeAllowedGetsNoReadGrantsBack) {
  const std::string doc = Put("notes/page.html", "<html><body><p>one</p></body></html>\n");
  Put("lib/x.json", "{\"x\":1}");
  Launch({doc});
  const SiteURL page = Opened();
  const std::string token = TokenOf(page);
  ASSERT_TRUE(WaitKept("\"token\":\"" + token + "\""));
  ASSERT_EQ(host->Stop(SIGTERM), 0);
  std::string kept = ReadKept();
  size_t files = kept.find("\"files\":[");
  ASSERT_NE(files, std::string::npos) << kept;
  kept.insert(files, "\"grantedRoots\":[\"" + f.home + "/lib\"],");
  std::ofstream(File(), std::ios::binary | std::ios::trunc) << kept;
  host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Running without tray"));

  EXPECT_EQ(Save(page.host, token, "<html><body><p>two</p></body></html>\n").status, 200);
  EXPECT_TRUE(host->WaitForLine("Kept save permission: " + doc +
                                " has to be allowed again before its site reads outside its folder"));
  RawAnswer read = Get(page.host, "/lib/x.json", Subresource("empty", "http://" + page.host + page.path));
  EXPECT_EQ(read.status, 403);
  EXPECT_EQ(read.header["x-fernwick-error"], "read-access-required");
}

TEST_F(KeptSavePermission, OpeningTheDocumentAgainBringsBackItsAddressAndToken) {
  const std::string doc = Put("notes/page.html", "<html><body><p>one</p></body></html>\n");
  Launch({doc});
  const SiteURL first = Opened();
  const std::string token = TokenOf(first);
  ASSERT_TRUE(WaitKept(token));
  ASSERT_EQ(host->Stop(SIGTERM), 0);
  host = HostProcess::Start(f, {"--no-tray", doc});
  ASSERT_TRUE(host->WaitForLine("Kept save permission: site restored for " + f.home + "/notes at http://" + first.host));
  EXPECT_EQ(TokenOf(first), token);
}

// Of two kept entries, used 30 and 31 days ago, the first is still kept.
TEST_F(KeptSavePermission, AnEntryLastUsed31DaysAgoIsDropped) {
  const std::string recent = Put("a/recent.html", "<p>a</p>"), old = Put("b/old.html", "<p>b</p>");
  Launch({}, fmt::format("\"siteSlugs\": {{\"{}\": \"fernwick7\", \"{}\": \"fernwick8\"}}", recent, old));
  ASSERT_EQ(host->Stop(SIGTERM), 0);
  auto day = [](int ago) {
    return base::FormatRFC3339(std::chrono::system_clock::now() - std::chrono::hours(24 * ago)).substr(0, 10);
  };
  auto site = [&](const std::string& doc, const std::string& slug, char token, int ago) {
    return fmt::format(
        "{{\"key\":\"{0}\",\"slug\":\"{1}\",\"anchor\":\"{2}\",\"trusted\":false,\"files\":[{{\"path\":"
        "\"{0}\",\"via\":1,\"token\":\"{3}\",\"used\":\"{4}\"}}]}}",
        doc, slug, std::filesystem::path(doc).parent_path().string(), std::string(43, token), day(ago));
  };
  std::ofstream(File(), std::ios::binary | std::ios::trunc)
      << fmt::format("{{\"schema\":1,\"port\":{},\"sites\":[{},{}]}}", port, site(recent, "fernwick7", 'A', 30),
                     site(old, "fernwick8", 'B', 31));
  host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Running without tray"));
  EXPECT_TRUE(host->WaitForLine("Kept save permission: 1 file(s) in 1 site(s)"));
  ASSERT_EQ(host->Stop(SIGTERM), 0);
  const std::string kept = ReadKept();
  EXPECT_NE(kept.find("\"used\":\"" + day(30) + "\""), std::string::npos) << kept;
  EXPECT_EQ(kept.find(old), std::string::npos) << kept;
}

TEST_F(KeptSavePermission, AFileForAnotherPortIsDropped) {
  const std::string doc = Put("notes/page.html", "<html><body><p>one</p></body></html>\n");
  Launch({doc});
  const std::string token = TokenOf(Opened());
  ASSERT_TRUE(WaitKept(token));
  const int old_port = port;
  ASSERT_EQ(host->Stop(SIGTERM), 0);
  host.reset();
  // The same settings on another port.
  Launch({});
  EXPECT_TRUE(host->WaitForLine("Kept save permission is for port " + std::to_string(old_port) +
                                " and this process serves " + std::to_string(port) + "; dropping it"));
  EXPECT_TRUE(WaitKept("{\"schema\":1,\"port\":" + std::to_string(port) + ",\"sites\":[]}"));
}

}  // namespace
}  // namespace fernwick::testing
