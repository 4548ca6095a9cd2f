// The self-updater's check against a signed https feed: refusals with the
// texts it logs, and a good feed that stages the program and records it.
#include <filesystem>

#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/json/reader.h"
#include "tests/update/update_fixture.h"

namespace fernwick::testing {
namespace {
namespace fs = std::filesystem;

const std::string kTrusted = std::string(FW_KEYS) + "/feed.pem";
const std::string kOther = std::string(FW_KEYS) + "/other.pem";

class FeedCheck : public UpdateTest {
 protected:
  void SetUp() override {
    UpdateTest::SetUp();
    WriteAll(f.root + "/program", "#!/bin/sh\necho a new program\n");
    std::tie(size, sha) = Publish(f.root + "/program", "fernwick.gz");
    Install(FW_V230);
  }
  // Publishes feed as f.json and runs a check; its output.
  std::string CheckFeed(const std::string& feed) {
    WriteAll(feed_dir + "/f.json", feed);
    return Check(server->URL("f.json"));
  }
  std::string Good(const std::string& version = "2.4.0") {
    return ReleaseRecord(version, server->URL("fernwick.gz"), sha, size);
  }
  int64_t size = 0;
  std::string sha;
};

TEST_F(FeedCheck, RefusedFeedsSayWhy) {
  std::string wrong_size = ReleaseRecord("2.4.0", server->URL("fernwick.gz"), sha, size + 7);
  std::string http = ReleaseRecord("2.4.0", server->URL("fernwick.gz"), sha, size,
                                   R"(,"darwin-arm64":{"url":"http://127.0.0.1/f.gz","sha256":")" + sha +
                                       R"(","size":5})");
  std::string big = SignedFeed(Good(), {{"fernwick-2026-10", kTrusted}});
  big = big.substr(0, big.size() - 1) + std::string((1 << 20) + 1 - big.size(), ' ') + "}";
  struct Case {
    std::string feed;
    std::string line;
  } cases[] = {
      {SignedFeed(Good(), {{"fernwick-2026-10", kOther}}),
       "Update check failed, retrying in 6h0m0s: update feed is not signed by a trusted key"},
      {SignedFeed(http, {{"fernwick-2026-10", kTrusted}}),
       "Update check failed, retrying in 6h0m0s: update feed artifact darwin-arm64 has a non-https url"},
      {big, "Update check failed, retrying in 6h0m0s: update feed is larger than 1 MiB"},
      {SignedFeed(wrong_size, {{"fernwick-2026-10", kTrusted}}),
       fmt::format("Update check failed, retrying in 6h0m0s: download fernwick.gz: got {} bytes, want {}", size,
                   size + 7)},
  };
  for (const Case& c : cases) {
    std::string out = CheckFeed(c.feed);
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(lib_dir + "/.fernwick.new"));
    EXPECT_FALSE(fs::exists(updates + "/waiting.json"));
    EXPECT_FALSE(fs::exists(updates + "/2.4.0")) << "the download folder goes with the check";
  }
}

TEST_F(FeedCheck, GoodFeedStagesTheProgramBesideTheInstalledOne) {
  // An unknown key id before the built-in one does not stop the feed.
  std::string out =
      CheckFeed(SignedFeed(Good(), {{"fernwick-2027-01", kOther}, {"fernwick-2026-10", kTrusted}}));
  EXPECT_NE(out.find("Update 2.4.0 is downloaded and staged at " + lib_dir + "/.fernwick.new"), std::string::npos)
      << out;
  EXPECT_NE(out.find("ready 2.4.0"), std::string::npos) << out;
  std::string staged = lib_dir + "/.fernwick.new";
  EXPECT_EQ(ReadAll(staged), ReadAll(f.root + "/program"));
  EXPECT_EQ(fs::status(staged).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  auto waiting = json::Read(ReadAll(updates + "/waiting.json"));
  ASSERT_TRUE(waiting);
  EXPECT_EQ((*waiting)["version"].string(), "2.4.0");
  EXPECT_EQ((*waiting)["sha256"].string(), base::Sha256Hex(ReadAll(staged)));
  EXPECT_EQ(ReadAll(install), ReadAll(FW_V230)) << "the installed program is not touched by a check";

  // Never back below the highest version seen.
  out = CheckFeed(SignedFeed(Good("2.3.0"), {{"fernwick-2026-10", kTrusted}}));
  EXPECT_NE(out.find("the feed offers 2.3.0, older than 2.4.0 already seen"), std::string::npos) << out;
  EXPECT_NE(ReadAll(updates + "/seen.json").find("2.4.0"), std::string::npos);
}

TEST_F(FeedCheck, VersionThatFailedBeforeIsSkipped) {
  fs::create_directories(updates);
  WriteAll(updates + "/state.json",
           R"({"schema":1,"phase":"rolledBack","from":"2.3.0","to":"2.4.0","oldPid":1,"txid":"00112233445566778899aabbccddeeff","time":"2026-01-01T00:00:00Z","failed":{"version":"2.4.0","reason":"2.4.0 exited before it reported serving","time":"2026-01-01T00:00:01Z"}})");
  std::string out = CheckFeed(SignedFeed(Good(), {{"fernwick-2026-10", kTrusted}}));
  EXPECT_NE(out.find("Skipping update 2.4.0: it failed before (2.4.0 exited before it reported serving)"),
            std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(lib_dir + "/.fernwick.new"));
}

}  // namespace
}  // namespace fernwick::testing
