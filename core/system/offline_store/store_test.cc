#include "core/system/offline_store/store.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/mod_time.h"

namespace fernwick::mirror {
namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'p');

std::string BlobFile(const std::string& dir, const std::string& body) {
  std::string h = base::Sha256Hex(body);
  return dir + "/blobs/" + h.substr(0, 2) + "/" + h;
}

struct StoreFixture : ::testing::Test {
  base::ScopedTempDir tmp;
  base::FakeClock clock;
  std::string dir = tmp.Sub("copies");
  std::unique_ptr<Store> Open(Limits l = {}) {
    auto s = Store::Open(dir, l, &clock);
    EXPECT_TRUE(s) << s.error().message();
    return std::move(*s);
  }
};

TEST(OfflineNames, OriginsAndAddresses) {
  struct Case {
    std::string origin;
    bool ok;
  } origins[] = {{"*", true},          {"a", true},   {"site-1.localhost", true}, {std::string(252, 'a'), true},
                 {std::string(253, 'a'), false},     {"-a", false}, {"a.", false}, {"A", false}, {"", false},
                 {"a_b", false}};
  for (const Case& c : origins) EXPECT_EQ(IsOriginName(c.origin), c.ok) << c.origin;

  struct Url {
    std::string in, key;  // key empty: refused
  } urls[] = {{"https://cdn.test/a.js#x", "https://cdn.test/a.js"},
              {"HTTP://cdn.test/a b", "http://cdn.test/a%20b"},
              {"ftp://cdn.test/a", ""},
              {"https://u:p@cdn.test/a", ""},
              {"https:///a", ""},
              {"/relative", ""},
              {"https://cdn.test/" + std::string(8192 - 17, 'a'), "https://cdn.test/" + std::string(8192 - 17, 'a')},
              {"https://cdn.test/" + std::string(8193 - 17, 'a'), ""}};
  for (const Url& u : urls) {
    auto k = NormalizeURL(u.in);
    if (u.key.empty()) {
      ASSERT_FALSE(k) << u.in;
      EXPECT_TRUE(k.error().Is(kNotAddress));
    } else {
      ASSERT_TRUE(k) << u.in;
      EXPECT_EQ(*k, u.key);
    }
  }
}

TEST_F(StoreFixture, PerFileLimitIsInclusiveAndLeavesNothingOver) {
  auto s = Open({.PerFile = 10});
  ASSERT_TRUE(s->Put("a.localhost", "https://cdn.test/ten", "text/plain", std::string(10, 'x'), "page"));
  auto over = s->Put("a.localhost", "https://cdn.test/eleven", "text/plain", std::string(11, 'y'), "page");
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().Is(kOverPerFile));
  EXPECT_FALSE(base::Exists(BlobFile(dir, std::string(11, 'y'))));
  auto left = base::ListDir(dir + "/blobs");
  ASSERT_TRUE(left);
  for (const auto& d : *left) EXPECT_TRUE(d.is_dir) << d.name;  // no temporary file stays
}

TEST_F(StoreFixture, SameBodyStoredOnceAndAccountedOnce) {
  auto s = Open();
  const std::string a = "https://cdn.test/a", b = "https://cdn.test/b";
  ASSERT_TRUE(s->Put("one", a, "text/plain", "same", "page"));
  ASSERT_TRUE(s->Put("two", b, "text/plain", "same", "page"));
  auto [bytes, files] = s->Usage();
  EXPECT_EQ(files, 2);
  EXPECT_EQ(bytes, 4096 + 512 + int64_t(a.size()) + 512 + int64_t(b.size()));
  // A new body under a used address replaces the entry; the old body goes
  // only when nothing else uses it.
  ASSERT_TRUE(s->Put("one", a, "text/plain", "other", "page"));
  EXPECT_TRUE(base::Exists(BlobFile(dir, "same")));
  ASSERT_TRUE(s->Put("two", b, "text/plain", "third", "page"));
  EXPECT_FALSE(base::Exists(BlobFile(dir, "same")));
  auto info = base::Stat(BlobFile(dir, "third"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->perm(), 0600);
}

TEST_F(StoreFixture, TotalEvictsLeastRecentlyUsedAndEvenTheNewEntry) {
  auto s = Open({.Total = 3 * 4096});
  ASSERT_TRUE(s->Put("o", "https://cdn.test/old", "text/plain", "old", "page"));
  clock.Advance(std::chrono::seconds(1));
  ASSERT_TRUE(s->Put("o", "https://cdn.test/mid", "text/plain", "mid", "page"));
  clock.Advance(std::chrono::seconds(1));
  ASSERT_TRUE(s->Reader("o", "https://cdn.test/old"));  // a use
  clock.Advance(std::chrono::seconds(1));
  ASSERT_TRUE(s->Put("o", "https://cdn.test/new", "text/plain", "new", "page"));
  EXPECT_TRUE(s->Lookup("o", "https://cdn.test/old"));
  EXPECT_FALSE(s->Lookup("o", "https://cdn.test/mid"));
  EXPECT_TRUE(s->Lookup("o", "https://cdn.test/new"));
  // A body bigger than the total is stored, then evicted with the rest.
  clock.Advance(std::chrono::seconds(1));
  ASSERT_TRUE(s->Put("o", "https://cdn.test/huge", "text/plain", std::string(4 * 4096, 'h'), "page"));
  EXPECT_EQ(s->Usage(), std::make_pair(int64_t{0}, int64_t{0}));
  EXPECT_FALSE(base::Exists(BlobFile(dir, std::string(4 * 4096, 'h'))));
}

TEST_F(StoreFixture, SharedFallbackAndFragments) {
  auto s = Open();
  ASSERT_TRUE(s->Put("*", "https://cdn.test/f.woff2#x", "font/woff2", "font", "warm"));
  EXPECT_TRUE(s->Reader("a", "https://cdn.test/f.woff2"));
  EXPECT_TRUE(s->Get("a", "https://cdn.test/f.woff2#other"));
  EXPECT_EQ(s->Held("a", {"https://cdn.test/f.woff2", "https://cdn.test/none"}), 1);
  EXPECT_FALSE(s->Lookup("a", "https://cdn.test/f.woff2"));
  EXPECT_TRUE(s->HeldByAny("https://cdn.test/f.woff2"));
  // By its normalised key, the origin's own entry alone.
  auto entry = s->Lookup("*", "https://cdn.test/f.woff2");
  ASSERT_TRUE(entry);
  EXPECT_EQ(s->StoredAt("*", "https://cdn.test/f.woff2"), entry->StoredAt);
  EXPECT_FALSE(s->StoredAt("a", "https://cdn.test/f.woff2"));
  EXPECT_FALSE(s->StoredAt("*", "https://cdn.test/f.woff2#x"));
  EXPECT_EQ(s->Held("Bad", {"https://cdn.test/f.woff2"}), 0);
}

TEST_F(StoreFixture, TypesSettledBySniffingAndJudgedByPolicy) {
  auto s = Open();
  struct Case {
    std::string declared, body, want;
  } cases[] = {{"application/octet-stream", kPng, "image/png"},
               {"", kPng, "image/png"},
               {"text/plain", kPng, "text/plain"},
               {"", "\x01\x02\x03", "application/octet-stream"}};
  int i = 0;
  for (const Case& c : cases) {
    std::string url = "https://cdn.test/" + std::to_string(i++);
    ASSERT_TRUE(s->Put("o", url, c.declared, c.body, "page"));
    auto e = s->Lookup("o", url);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Type, c.want) << c.declared;
  }
  Policy p;
  p.Images = false;
  s->SetPolicy(p);
  EXPECT_FALSE(s->Lookup("o", "https://cdn.test/0"));  // the sniffed PNGs went
  EXPECT_TRUE(s->Lookup("o", "https://cdn.test/2"));
  auto refused = s->Put("o", "https://cdn.test/png", "binary/octet-stream", kPng, "page");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(kKindNotKept));
  EXPECT_TRUE(p.AllowsDest("script"));
  EXPECT_FALSE(p.AllowsDest("image"));
  EXPECT_FALSE(Policy{}.AllowsDest("track"));
  EXPECT_FALSE(Policy{}.AllowsType(" VIDEO/mp4"));
}

TEST_F(StoreFixture, ShortBodyOnDiskIsNeverServedAndIsReplaced) {
  auto s = Open();
  const std::string body(5000, 'b');
  ASSERT_TRUE(s->Put("o", "https://cdn.test/b", "text/plain", body, "page"));
  ASSERT_TRUE(base::WriteFile(BlobFile(dir, body), body.substr(0, 100)));
  EXPECT_FALSE(s->Reader("o", "https://cdn.test/b"));
  EXPECT_FALSE(s->Lookup("o", "https://cdn.test/b"));
  // A short file left by an earlier run is replaced by the next store.
  ASSERT_TRUE(base::WriteFile(BlobFile(dir, body), ""));
  ASSERT_TRUE(s->Put("o", "https://cdn.test/b", "text/plain", body, "page"));
  auto got = s->Get("o", "https://cdn.test/b");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->second, body);
}

TEST_F(StoreFixture, IndexesSurviveReopenAndBadOnesAreLeftAlone) {
  {
    auto s = Open();
    ASSERT_TRUE(s->Put("a.localhost", "https://cdn.test/a", "text/css", "a{}", "host"));
    ASSERT_TRUE(s->Put("*", "https://cdn.test/s", "text/css", "s{}", "warm"));
    ASSERT_TRUE(s->Flush());
  }
  EXPECT_TRUE(base::Exists(dir + "/origins/o-a.localhost.json"));
  EXPECT_TRUE(base::Exists(dir + "/shared.json"));
  const std::string v2 = R"({"version":2,"origin":"b","entries":{}})";
  ASSERT_TRUE(base::WriteFile(dir + "/origins/o-b.json", v2));
  ASSERT_TRUE(base::WriteFile(dir + "/blobs/.tmp-left", "x"));
  ASSERT_TRUE(base::MkdirAll(dir + "/blobs/ff"));
  ASSERT_TRUE(base::WriteFile(dir + "/blobs/ff/" + std::string(64, 'f'), "orphan"));
  // Leftovers changed since shortly before the opening may be stores under
  // way and are spared.
  const auto hour_ago = std::chrono::system_clock::now() - std::chrono::hours(1);
  ASSERT_TRUE(base::SetModTime(dir + "/blobs/.tmp-left", hour_ago));
  ASSERT_TRUE(base::SetModTime(dir + "/blobs/ff/" + std::string(64, 'f'), hour_ago));
  ASSERT_TRUE(base::WriteFile(dir + "/blobs/.tmp-fresh", "x"));
  ASSERT_TRUE(base::WriteFile(dir + "/blobs/ff/" + std::string(63, 'f') + "e", "fresh"));
  auto s = Open();
  s->WaitSwept();
  EXPECT_TRUE(base::Exists(dir + "/blobs/.tmp-fresh"));
  EXPECT_TRUE(base::Exists(dir + "/blobs/ff/" + std::string(63, 'f') + "e"));
  auto got = s->Get("a.localhost", "https://cdn.test/a");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->second, "a{}");
  EXPECT_EQ(got->first.Via, "host");
  EXPECT_TRUE(s->Lookup("*", "https://cdn.test/s"));
  EXPECT_FALSE(base::Exists(dir + "/blobs/.tmp-left"));
  EXPECT_FALSE(base::Exists(dir + "/blobs/ff/" + std::string(64, 'f')));
  EXPECT_EQ(*base::ReadFile(dir + "/origins/o-b.json"), v2);
  // The last entry's removal deletes the index file at the flush.
  s->SetPolicy([] {
    Policy p;
    p.limits.PerFile = 1;
    return p;
  }());
  ASSERT_TRUE(s->Flush());
  EXPECT_FALSE(base::Exists(dir + "/origins/o-a.localhost.json"));
}

TEST_F(StoreFixture, FlushComesByItselfWithinSeconds) {
  auto s = Open();
  ASSERT_TRUE(s->Put("a", "https://cdn.test/a", "text/plain", "a", "page"));
  for (int i = 0; i < 100 && !base::Exists(dir + "/origins/o-a.json"); i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(base::Exists(dir + "/origins/o-a.json"));
}

TEST_F(StoreFixture, AgeAndClear) {
  auto s = Open({.MaxAge = std::chrono::hours(24)});
  ASSERT_TRUE(s->Put("o", "https://cdn.test/old", "text/plain", "old", "page"));
  clock.Advance(std::chrono::hours(25));
  ASSERT_TRUE(s->Put("o", "https://cdn.test/new", "text/plain", "new", "page"));
  EXPECT_FALSE(s->Lookup("o", "https://cdn.test/old"));
  ASSERT_TRUE(s->Clear());
  EXPECT_EQ(s->Usage(), std::make_pair(int64_t{0}, int64_t{0}));
  EXPECT_FALSE(base::Exists(BlobFile(dir, "new")));
  EXPECT_TRUE(base::IsDir(dir + "/blobs"));
}

// A body that arrives only once the test lets it.
class HeldBack : public http::Reader {
 public:
  base::Result<size_t> Read(char* buf, size_t n) override {
    std::unique_lock lk(mu);
    started = true;
    cv.notify_all();
    cv.wait(lk, [this] { return released; });
    if (sent) return size_t{0};
    sent = true;
    std::fill_n(buf, std::min<size_t>(n, 3), 'h');
    return std::min<size_t>(n, 3);
  }
  std::mutex mu;
  std::condition_variable cv;
  bool started = false, released = false, sent = false;
};

TEST_F(StoreFixture, ClearDuringAStoreKeepsNothing) {
  auto s = Open();
  HeldBack body;
  std::thread put([&] {
    Entry e;
    e.Type = "text/plain";
    EXPECT_TRUE(s->PutStream("o", "https://cdn.test/late", e, body));
  });
  {
    std::unique_lock lk(body.mu);
    body.cv.wait(lk, [&] { return body.started; });
  }
  ASSERT_TRUE(s->Clear());
  {
    std::lock_guard lk(body.mu);
    body.released = true;
  }
  body.cv.notify_all();
  put.join();
  EXPECT_EQ(s->Usage(), std::make_pair(int64_t{0}, int64_t{0}));
  EXPECT_FALSE(base::Exists(BlobFile(dir, "hhh")));
}

}  // namespace
}  // namespace fernwick::mirror
