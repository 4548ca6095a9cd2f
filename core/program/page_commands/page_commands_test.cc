#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/carried/app_scripts/script_cache.h"
#include "core/program/page_commands/command_fields.h"
#include "core/program/page_commands/gate_host.h"
#include "core/program/page_commands/replies.h"
#include "lib/http/client.h"
#include "lib/json/reader.h"

namespace fernwick::pagecmd {
namespace {

namespace fs = std::filesystem;

json::Value J(std::string_view text) {
  auto v = json::Read(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

TEST(PageCommandFields, ChecksEveryFieldAndAlwaysStreams) {
  auto c = DecodeCommand(J(R"({"id":"x","command":"sh","args":["-c","echo hi"],"env":{"A":"1"},"stdin":"in",
                              "timeoutMs":500,"stream":false})"),
                         "/home/p");
  ASSERT_TRUE(c.has_value()) << c.error().message();
  EXPECT_EQ(c->exec.argv, (std::vector<std::string>{"sh", "-c", "echo hi"}));
  EXPECT_EQ(c->exec.dir, "/home/p");
  EXPECT_EQ(c->env_set, (std::vector<std::string>{"A=1"}));
  EXPECT_EQ(c->exec.stdin_text, "in");
  EXPECT_EQ(c->exec.timeout_ms, 500);
  EXPECT_TRUE(c->exec.stream);
  EXPECT_EQ(c->label, "sh -c 'echo hi'");
  EXPECT_EQ(DecodeCommand(J(R"({"command":"ls","cwd":"/tmp/a/../b"})"), "/p")->exec.dir, "/tmp/b");

  for (const char* bad : {R"([])", R"({})", R"({"command":""})", R"({"command":7})", R"({"command":"ls","args":"x"})",
                          R"({"command":"ls","args":[1]})", R"({"command":"ls","cwd":"rel/dir"})",
                          R"({"command":"ls","env":{"A=B":"1"}})", R"({"command":"ls","env":{"A":1}})",
                          R"({"command":"ls","timeoutMs":-1})", R"({"command":"ls","timeoutMs":1.5})",
                          R"({"command":"ls","stream":"yes"})", R"({"command":"ls","stdin":3})"}) {
    EXPECT_FALSE(DecodeCommand(J(bad), "/p").has_value()) << bad;
  }
}

TEST(PageCommandFields, CommandLineQuotesWhatAShellWouldSplit) {
  EXPECT_EQ(CommandLine({"ls", "-la", "/tmp/x"}), "ls -la /tmp/x");
  EXPECT_EQ(CommandLine({"echo", "it's", ""}), "echo 'it'\\''s' ''");
  EXPECT_EQ(CommandLine({"sh", "-c", "a; b"}), "sh -c 'a; b'");
}

TEST(PageCommandReplies, FailTakesTheSharedTextUnlessTheCodeHasNone) {
  EXPECT_EQ(Fail("running"), R"({"ok":false,"code":"running"})");
  EXPECT_EQ(Fail("never", "mine & yours"), R"({"ok":false,"code":"never","message":"mine & yours"})");
  EXPECT_EQ(Fail("invalid"),
            R"({"ok":false,"code":"invalid","message":"The call's arguments or handle are invalid, so check the parameter types, lengths, and handle ID passed to WispJS."})");
  EXPECT_EQ(OK(nullptr), R"({"ok":true,"value":null})");
}

class PageDownloadScan : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / fs::path("pagecmd-scan-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void Put(const std::string& rel) {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "<html></html>";
  }
  // Every page counts as downloaded.
  pagegate::Downloads Scan() {
    return ScanDownloads(root_.string(), [](const std::string& path) { return path.find("mine") == std::string::npos; });
  }
  fs::path root_;
};

TEST_F(PageDownloadScan, HiddenFoldersAndNodeModulesCountForNothing) {
  for (int i = 0; i < 30; i++) {
    Put("node_modules/pkg/page" + std::to_string(i) + ".html");
    Put(".cache/page" + std::to_string(i) + ".html");
    Put("sub/node_modules/page" + std::to_string(i) + ".html");
  }
  Put("sub/.hidden.html");
  Put("a/mine.html");
  EXPECT_TRUE(Scan().files.empty());
  EXPECT_TRUE(Scan().complete);
  Put("b/got.htm");
  Put("a/got.html");
  Put("a/notes.txt");
  pagegate::Downloads d = Scan();
  EXPECT_TRUE(d.complete);
  EXPECT_EQ(d.files, (std::vector<std::string>{(root_ / "a/got.html").string(), (root_ / "b/got.htm").string()}));
}

TEST_F(PageDownloadScan, MoreThanTwentyThousandPagesIsIncomplete) {
  for (size_t i = 0; i < kMaxScanPages; i++) Put("p/" + std::to_string(i) + ".html");
  pagegate::Downloads full = Scan();
  EXPECT_TRUE(full.complete);
  EXPECT_EQ(full.files.size(), kMaxScanPages);
  Put("q/one-more.html");
  pagegate::Downloads over = Scan();
  EXPECT_FALSE(over.complete);
  EXPECT_EQ(over.files.size(), kMaxScanPages) << "the pages found before the limit";
}

TEST(PageUnpinnedScripts, PinnableScriptsCountAsTheirCopiesAndTheRestAsUnpinned) {
  const std::string doc = "http://notes.fernwick.localhost:7000/Tool.html";
  const std::string cdn = "https://cdn.example.com/lib.js";
  auto page = [](const std::string& src) { return "<html><head><script src=\"" + src + "\"></script></head></html>"; };
  using Pinned = std::function<bool(std::string_view, std::string_view)>;
  const Pinned all = [](std::string_view, std::string_view) { return true; };
  const Pinned none = [](std::string_view, std::string_view) { return false; };
  struct Case {
    std::string src;
    bool pinned;  // the cache holds every copy
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {cdn, true, {}},
      {cdn, false, {cdn}},
      {"http://cdn.example.com/lib.js", true, {"http://cdn.example.com/lib.js"}},
      {"https://me@cdn.example.com/lib.js", true, {"https://me@cdn.example.com/lib.js"}},
      {"//cdn.example.com/lib.js", true, {"//cdn.example.com/lib.js"}},
      {"app.js", false, {}},
      {"/scripts/app.js", false, {}},
      {"http://NOTES.fernwick.localhost:7000/x.js", false, {}},
      {"http://notes.fernwick.localhost:7001/x.js", false, {"http://notes.fernwick.localhost:7001/x.js"}},
  };
  for (const Case& c : cases) {
    auto got = UnpinnedScripts(page(c.src), doc, c.pinned ? all : none);
    ASSERT_TRUE(got.has_value()) << c.src;
    EXPECT_EQ(*got, c.want) << c.src;
  }
  // The pinned test gets the trimmed address and its cache key.
  std::string asked, key;
  UnpinnedScripts(page(" " + cdn + " "), doc, [&](std::string_view a, std::string_view k) {
    asked = a;
    key = k;
    return true;
  });
  EXPECT_EQ(asked, cdn);
  EXPECT_EQ(key, pageapps::ScriptCacheKey(cdn));
  // A script with its integrity named is pinned by it.
  EXPECT_EQ(UnpinnedScripts("<script src=\"" + cdn +
                                "\" integrity=\"sha384-oqVuAfXRKap7fdgcCY5uykM6+R9GqQ8K/uxy9rx7HNQlGYl1kPzQho1wx4JwY8wC\" "
                                "crossorigin></script>",
                            doc, none),
            std::vector<std::string>{});
  // No host in the document's address: no answer, whatever the page holds.
  EXPECT_FALSE(UnpinnedScripts(page(cdn), "file:///home/p/Tool.html", all).has_value());
  EXPECT_FALSE(UnpinnedScripts(page(cdn), "not an address", all).has_value());
}

}  // namespace
}  // namespace fernwick::pagecmd
