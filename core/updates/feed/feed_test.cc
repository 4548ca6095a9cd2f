#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/updates/feed/download.h"
#include "core/updates/feed/release_info.h"
#include "core/updates/feed/updater.h"
#include "core/updates/feed/verify.h"
#include "core/updates/feed/version.h"
#include "core/updates/feed/waiting.h"
#include "core/updates/state/state.h"
#include "core/updates/swap/paths.h"
#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/http/local_server_for_test.h"
#include "lib/http/response.h"
#include "lib/json/writer.h"

namespace fernwick::update {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const std::string kSha = std::string(64, 'a');

// A signed feed: the release record, then one signature entry per signer
// (key id, the private key to sign with, or the raw signature text).
struct Signer {
  std::string key_id;
  std::string private_key;
  std::string raw_sig;  // used when private_key is empty
};

std::string Record(const std::string& version, const std::string& url = "https://dl.example/fernwick.gz",
                   const std::string& extra = "") {
  return R"({"schema":1,"app":"fernwick","channel":"stable","version":")" + version +
         R"(","date":"2026-12-01","sourceSha":"abc","artifacts":{"linux-amd64":{"url":")" + url + R"(","sha256":")" +
         kSha + R"(","size":10})" + extra + "}}";
}

std::string Feed(const std::string& payload, const std::vector<Signer>& signers) {
  std::string sigs;
  for (const Signer& s : signers) {
    std::string sig = s.private_key.empty() ? s.raw_sig : base::Base64Encode(*base::Ed25519Sign(s.private_key, payload));
    if (!sigs.empty()) sigs += ",";
    sigs += R"({"keyId":")" + s.key_id + R"(","sig":")" + sig + R"("})";
  }
  return R"({"payload":")" + base::Base64Encode(payload) + R"(","signatures":[)" + sigs + "]}";
}

class Feeds : public ::testing::Test {
 protected:
  void SetUp() override {
    trusted_ = *base::Ed25519Generate();
    other_ = *base::Ed25519Generate();
    keys_ = {{"fernwick-2026-10", trusted_.public_key}};
  }
  base::Ed25519KeyPair trusted_, other_;
  KeyTable keys_;
};

TEST(Versions, CompareByNumberedParts) {
  struct Case {
    std::string a, b;
    int want;
  } cases[] = {{"2.3", "2.3.0", 0}, {"1.10.0", "1.9.0", 1}, {"2.3.0", "2.4.0", -1}, {"3", "2.99.99", 1},
               {"x.1", "0.1", 0}};
  for (const Case& c : cases) EXPECT_EQ(CompareVersions(c.a, c.b), c.want) << c.a << " " << c.b;
  for (std::string v : {"2.3.0", "0.0.0", "10.20.30"}) EXPECT_TRUE(IsStrictVersion(v)) << v;
  for (std::string v : {"2.3", "v2.3.0", "2.3.0.1", "2..3", "2.3.x", ""}) EXPECT_FALSE(IsStrictVersion(v)) << v;
}

TEST_F(Feeds, OnlyATrustedSignatureOverAWellFormedRecordIsAccepted) {
  std::string good = Record("2.4.0");
  auto r = VerifyFeed(Feed(good, {{"fernwick-2026-10", trusted_.private_key}}), keys_);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->version, "2.4.0");
  EXPECT_EQ(r->ArtifactFor("linux", "amd64")->size, 10);
  EXPECT_FALSE(r->ArtifactFor("darwin", "arm64"));
  EXPECT_TRUE(r->Newer("2.3.0"));
  EXPECT_FALSE(r->Newer("2.4"));

  // Unknown ids and short signatures are skipped, not fatal.
  std::string short_sig = base::Base64Encode(std::string(63, 'x'));
  EXPECT_TRUE(VerifyFeed(Feed(good, {{"fernwick-2027-01", other_.private_key},
                                     {"fernwick-2026-10", "", short_sig},
                                     {"fernwick-2026-10", trusted_.private_key}}),
                         keys_));

  struct Case {
    std::string feed;
    std::string error;
  } cases[] = {
      {Feed(good, {{"fernwick-2026-10", other_.private_key}}), "update feed is not signed by a trusted key"},
      {Feed(good, {{"fernwick-2027-01", trusted_.private_key}}), "update feed is not signed by a trusted key"},
      {Feed(good, {}), "update feed is not signed by a trusted key"},
      {Feed(R"({"schema":2})", {{"fernwick-2026-10", trusted_.private_key}}), "update feed schema 2 is not supported"},
      {Feed(R"({"schema":1,"app":"other"})", {{"fernwick-2026-10", trusted_.private_key}}),
       "update feed is for \"other\", not fernwick"},
      {Feed(Record("2.4"), {{"fernwick-2026-10", trusted_.private_key}}), "update feed version \"2.4\" is not X.Y.Z"},
      {Feed(Record("2.4.0", "https://dl.example/f.gz",
                   R"(,"darwin-arm64":{"url":"http://dl.example/f.gz","sha256":")" + kSha + R"(","size":1})"),
            {{"fernwick-2026-10", trusted_.private_key}}),
       "update feed artifact darwin-arm64 has a non-https url"},
      {Feed(Record("2.4.0", "https:///f.gz"), {{"fernwick-2026-10", trusted_.private_key}}),
       "update feed artifact linux-amd64 has a non-https url"},
      {Feed(Record("2.4.0", "HTTPS://dl.example/f.gz", R"(,"x-y":{"url":"https://a/b","sha256":"AB","size":1})"),
            {{"fernwick-2026-10", trusted_.private_key}}),
       "update feed artifact x-y has no valid sha256 and size"},
  };
  for (const Case& c : cases) {
    auto v = VerifyFeed(c.feed, keys_);
    ASSERT_FALSE(v) << c.error;
    EXPECT_EQ(v.error().message(), c.error);
  }
  EXPECT_EQ(VerifyFeed("[", keys_).error().message().rfind("update feed: ", 0), 0u);
}

class Checks : public Feeds {
 protected:
  void SetUp() override {
    Feeds::SetUp();
    char tmpl[] = "/tmp/fernwick-feed-XXXXXX";
    root_ = mkdtemp(tmpl);
    fs::create_directories(root_ + "/lib");
    server_ = std::make_unique<http::LocalServer>([this](http::ResponseWriter& w, http::Request& r) {
      std::lock_guard lk(mu_);
      auto it = files_.find(r.url.path);
      if (it == files_.end()) {
        w.WriteHeader(404);
        return;
      }
      w.WriteHeader(200);
      (void)w.Write(it->second);
    });
    u_.feed_url = server_->URL("/feed.json");
    u_.keys = keys_;
    u_.client = std::make_shared<http::Client>();
    u_.current = "2.3.0";
    u_.os = "linux";
    u_.arch = "amd64";
    u_.dir = root_ + "/updates";
    u_.install_path = root_ + "/lib/fernwick";
    u_.logf = [this](std::string_view line) { log_ += std::string(line) + "\n"; };
  }
  void TearDown() override { fs::remove_all(root_); }
  void Serve(const std::string& path, const std::string& body) {
    std::lock_guard lk(mu_);
    files_[path] = body;
  }
  std::string root_, log_;
  std::mutex mu_;
  std::map<std::string, std::string> files_;
  std::unique_ptr<http::LocalServer> server_;
  Updater u_;
};

TEST_F(Checks, FeedSizeSeenVersionsAndFailedVersions) {
  // Exactly 1 MiB is read; one byte more is refused.
  std::string feed = Feed(Record("2.4.0"), {{"fernwick-2026-10", trusted_.private_key}});
  std::string padded = feed.substr(0, feed.size() - 1) + std::string(kMaxFeedBytes - feed.size(), ' ') + "}";
  ASSERT_EQ(padded.size(), kMaxFeedBytes);
  Serve("/feed.json", padded);
  EXPECT_TRUE(u_.FetchFeed());
  Serve("/feed.json", padded + " ");
  EXPECT_EQ(u_.FetchFeed().error().message(), "update feed is larger than 1 MiB");
  EXPECT_EQ(u_.CheckOnce().error().message(), "update feed is larger than 1 MiB");
  u_.feed_url = server_->URL("/missing.json");
  EXPECT_EQ(u_.CheckOnce().error().message(), "update feed: HTTP 404");
  u_.feed_url = server_->URL("/feed.json");

  // A version that failed before is not downloaded (its artifact address
  // would fail if it were).
  State st;
  st.phase = "rolledBack";
  st.txid = "00112233445566778899aabbccddeeff";
  st.time = std::chrono::system_clock::now();
  st.failed = Failure{"2.4.0", "2.4.0 exited before it reported serving", st.time};
  fs::create_directories(u_.dir);
  ASSERT_TRUE(WriteState(u_.dir, st));
  Serve("/feed.json", Feed(Record("2.4.0", "https://127.0.0.1:1/fernwick.gz"), {{"fernwick-2026-10", trusted_.private_key}}));
  auto skipped = u_.CheckOnce();
  ASSERT_TRUE(skipped) << skipped.error().message();
  EXPECT_FALSE(*skipped);
  EXPECT_NE(log_.find("Skipping update 2.4.0: it failed before (2.4.0 exited before it reported serving)"),
            std::string::npos)
      << log_;
  EXPECT_NE(Slurp(u_.dir + "/seen.json").find("\"highest\": \"2.4.0\""), std::string::npos);

  // Never back below what was seen; seen.json stays.
  Serve("/feed.json", Feed(Record("2.3.0"), {{"fernwick-2026-10", trusted_.private_key}}));
  EXPECT_EQ(u_.CheckOnce().error().message(), "the feed offers 2.3.0, older than 2.4.0 already seen");
  EXPECT_NE(Slurp(u_.dir + "/seen.json").find("2.4.0"), std::string::npos);

  // Nothing newer than the running version: nothing found, no error.
  u_.current = "2.4.0";
  Serve("/feed.json", Feed(Record("2.4.0"), {{"fernwick-2026-10", trusted_.private_key}}));
  auto none = u_.CheckOnce();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(Checks, DownloadIsCheckedBySizeAndDigest) {
  http::Client client;
  std::string body = "0123456789";
  std::string sha = base::Sha256Hex(body);
  Serve("/a/fernwick.gz", body);
  std::string folder = root_ + "/dl";
  struct Case {
    int64_t size;
    std::string sha;
    std::string error;
  } cases[] = {
      {9, sha, "download fernwick.gz: got 10 bytes, want 9"},
      {11, sha, "download fernwick.gz: got 10 bytes, want 11"},
      {10, kSha, "download fernwick.gz: sha256 " + sha + " does not match the feed"},
  };
  for (const Case& c : cases) {
    auto d = Download(client, server_->URL("/a/fernwick.gz"), c.sha, c.size, folder);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().message(), c.error);
    EXPECT_TRUE(fs::is_empty(folder)) << "no partial download is left";
  }
  EXPECT_EQ(Download(client, server_->URL("/a/none.gz/"), sha, 10, folder).error().message(),
            "download none.gz: HTTP 404");
  EXPECT_EQ(Download(client, server_->URL("/"), sha, 10, folder).error().message(),
            "artifact url \"" + server_->URL("/") + "\" has no file name");
  auto ok = Download(client, server_->URL("/a/fernwick.gz"), sha, 10, folder);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(*ok, folder + "/fernwick.gz");
  EXPECT_EQ(Slurp(*ok), body);
}

TEST_F(Checks, WaitingUpdateHoldsOnlyWhileItsStagedFileIsUnchanged) {
  std::string dir = u_.dir;
  std::string staged = StagedPathFor(u_.install_path);
  std::ofstream(staged) << "staged program";
  ASSERT_TRUE(RecordWaiting(dir, "2.4.0", staged));
  auto w = Waiting(dir, "2.3.0", u_.install_path);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->version, "2.4.0");
  EXPECT_EQ(w->staged_path, staged);
  // Not above the running version: dropped.
  EXPECT_FALSE(Waiting(dir, "2.4.0", u_.install_path));
  EXPECT_FALSE(fs::exists(dir + "/waiting.json"));
  // The staged file was replaced: dropped.
  ASSERT_TRUE(RecordWaiting(dir, "2.4.0", staged));
  std::ofstream(staged) << "another program";
  EXPECT_FALSE(Waiting(dir, "2.3.0", u_.install_path));
  EXPECT_FALSE(fs::exists(dir + "/waiting.json"));
}

TEST_F(Checks, WaitingUpdateTrustsItsDigestOnlyForTheSameFile) {
  std::string dir = u_.dir;
  std::string staged = StagedPathFor(u_.install_path);
  std::ofstream(staged) << "staged program";
  std::this_thread::sleep_for(50ms);  // its last change settled
  ASSERT_TRUE(RecordWaiting(dir, "2.4.0", staged));
  // The recorded file is not read again: a digest that no longer matches
  // does not matter while the file is the one it was taken of.
  auto rec = Slurp(dir + "/waiting.json");
  ASSERT_NE(rec.find("\"staged\""), std::string::npos) << rec;
  std::string wrong = rec;
  size_t at = wrong.find("\"sha256\": \"") + 11;
  wrong.replace(at, 4, "0000");
  std::ofstream(dir + "/waiting.json", std::ios::trunc) << wrong;
  ASSERT_TRUE(Waiting(dir, "2.3.0", u_.install_path));
  // Rewritten in place with bytes of the same length: read again, dropped.
  std::ofstream(staged, std::ios::trunc) << "staged pr0gram";
  EXPECT_FALSE(Waiting(dir, "2.3.0", u_.install_path));
  EXPECT_FALSE(fs::exists(dir + "/waiting.json"));
}

TEST_F(Checks, RunChecksOnRequestEvenWhenTimedChecksAreOff) {
  Serve("/feed.json", Feed(Record("2.4.0"), {{"fernwick-2026-10", other_.private_key}}));
  u_.first_check = 10ms;
  u_.interval = 20ms;
  u_.check_now = std::make_shared<base::Chan<bool>>(1);
  int timed = 0, results = 0;
  u_.automatic = [&] {
    timed++;
    return false;
  };
  base::Context stop = base::WithCancel(base::Background());
  u_.checked = [&](const CheckResult& r) {
    results++;
    EXPECT_EQ(r.err->message(), "update feed is not signed by a trusted key");
    stop.Cancel();
  };
  std::thread asker([&] {
    while (timed < 2) std::this_thread::sleep_for(5ms);
    u_.check_now->TrySend(true);
  });
  u_.Run(stop, nullptr);
  asker.join();
  EXPECT_EQ(results, 1);
  EXPECT_NE(log_.find("Update check failed, retrying in 20ms: update feed is not signed by a trusted key"),
            std::string::npos)
      << log_;
}

// A quit ends a release check under way: the check returns when its stop
// does, not when the server answers or its 5 s have passed.
TEST(ReleaseInfo, EndsWithItsStop) {
  http::Latch arrived, answer;
  http::LocalServer server([&](http::ResponseWriter& w, http::Request&) {
    arrived.Open();
    answer.Wait();
    (void)w.Write(R"({"latest":"9.9.9","url":"https://fernwick.app"})");
  });
  base::Context stop = base::WithCancel(base::Background());
  std::thread quit([&] {
    arrived.Wait();
    stop.Cancel();
  });
  http::Client client;
  auto got = Check(client, "1.0.0", server.URL("/release-info.json"), stop);
  quit.join();
  answer.Open();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().code(), base::kCanceled) << got.error().message();
}

}  // namespace
}  // namespace fernwick::update
