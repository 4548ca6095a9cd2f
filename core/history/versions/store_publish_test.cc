// Publishing versions: duplicates, names under a stuck or set-back clock,
// never overwriting, plain and encoded forms, keyframe groups.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/history/versions/codec.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "core/history/versions/test_support.h"
#include "lib/json/writer.h"

namespace fernwick::versions {
namespace {

using std::chrono::hours;
using std::chrono::seconds;
using testing::FolderNames;
using testing::PathExists;
using testing::ReadFileText;
using testing::SamplePage;
using testing::StoreFixture;
using testing::WriteFileText;

struct PublishFixture : StoreFixture {
  std::string doc = Doc("page.html");
  std::string key = Key(doc, "");
  std::string Dir() { return *store->ExistingFolder(key, doc); }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    const std::vector<Entry> list = store->List(key, doc).value();
    for (const Entry& e : list) out.insert(out.begin(), e.name);
    return out;
  }
  Entry Find(const std::string& name) {
    const std::vector<Entry> list = store->List(key, doc).value();
    for (const Entry& e : list) {
      if (e.name == name) return e;
    }
    ADD_FAILURE() << "no version " << name;
    return {};
  }
};

// Bytes that do not compress, so delta and keyframe sizes are predictable.
std::string Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(Publish, DuplicatesOfTheNewestAreSkipped) {
  PublishFixture f;
  auto first = f.store->Backup(f.key, f.doc, "same");
  ASSERT_TRUE(first);
  ASSERT_TRUE(f.store->SetProvisional(f.key, f.doc, true));
  f.Advance(seconds(5));
  auto again = f.store->Backup(f.key, f.doc, "same");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->stored);
  EXPECT_EQ(again->name, first->name);
  auto kept = f.store->Keep(f.key, f.doc, "same");
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->stored);
  EXPECT_EQ(kept->name, first->name);
  EXPECT_EQ(f.Names().size(), 1u);
  // The history's record was still refreshed: new time, provisional cleared.
  const std::string meta = ReadFileText(f.Dir() + "/meta.json");
  EXPECT_NE(meta.find("\"updatedAt\": \"2025-03-04T09:11:17Z\""), std::string::npos) << meta;
  EXPECT_EQ(meta.find("provisional"), std::string::npos);
  // Bytes equal to an older version (not the newest) are stored again.
  ASSERT_TRUE(f.store->Backup(f.key, f.doc, "other"));
  EXPECT_TRUE(f.store->Backup(f.key, f.doc, "same")->stored);
}

TEST(Publish, NamesAlwaysSortLastAndNeverRepeat) {
  PublishFixture f;
  // Three saves in one millisecond.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.store->Backup(f.key, f.doc, "v" + std::to_string(i)));
  EXPECT_EQ(f.Names(), (std::vector<std::string>{"2025-03-04-10-11-12-345+0100.html",
                                                 "2025-03-04-10-11-12-345+0100-01.html",
                                                 "2025-03-04-10-11-12-345+0100-02.html"}));
  // The clock set back an hour: the new version continues from the newest.
  f.clock.Set(testing::TestStart() - hours(1));
  auto back = f.store->Backup(f.key, f.doc, "after set back");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "2025-03-04-10-11-12-345+0100-03.html");
  // A zone change does not break the order either.
  f.clock.Set(testing::TestStart() + seconds(1));
  f.offset = 0;
  auto later = f.store->Backup(f.key, f.doc, "later");
  EXPECT_EQ(later->name, "2025-03-04-09-11-13-345+0000.html");
  const std::vector<std::string> names = f.Names();
  EXPECT_EQ(names.back(), later->name);
  const std::vector<std::string> contents = {"v0", "v1", "v2", "after set back", "later"};
  ASSERT_EQ(names.size(), contents.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(*f.store->Read(f.key, f.doc, names[i]), contents[i]);
}

TEST(Publish, NeverReplacesSomethingCarryingTheName) {
  PublishFixture f;
  ASSERT_TRUE(f.store->Backup(f.key, f.doc, "v1"));
  struct stat st;
  // A folder sits where the next version would go: the version takes the
  // next sequence number of that millisecond, the folder stays.
  f.Advance(seconds(1));
  const std::string folder = f.Dir() + "/2025-03-04-10-11-13-345+0100.html";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  auto r = f.store->Keep(f.key, f.doc, "v2");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->name, "2025-03-04-10-11-13-345+0100-01.html");
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // A symbolic link there, for a kept copy and for an ordinary version.
  const std::string target = f.tmp.Sub("outside.txt");
  WriteFileText(target, "untouched");
  std::vector<std::string> names = {"2025-03-04-10-11-12-345+0100.html", r->name};
  const std::vector<std::string> contents = {"v1", "v2", "v3", "v4"};
  for (int i = 2; i <= 3; ++i) {
    f.Advance(seconds(1));
    const std::string stamp = fmt::format("2025-03-04-10-11-{}-345+0100", 12 + i);
    ASSERT_EQ(symlink(target.c_str(), (f.Dir() + "/" + stamp + ".html").c_str()), 0);
    r = i == 2 ? f.store->Keep(f.key, f.doc, contents[i]) : f.store->Backup(f.key, f.doc, contents[i]);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->name, stamp + "-01.html");
    names.push_back(r->name);
    EXPECT_EQ(ReadFileText(target), "untouched");
    ASSERT_EQ(lstat((f.Dir() + "/" + stamp + ".html").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  EXPECT_EQ(f.Names(), names);
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(*f.store->Read(f.key, f.doc, names[i]), contents[i]);
  // Every name a publication may try taken: it fails and leaves nothing.
  f.Advance(seconds(1));
  for (int seq = 0; seq < 100; ++seq) {
    const std::string n = seq == 0 ? "2025-03-04-10-11-16-345+0100.html"
                                   : fmt::format("2025-03-04-10-11-16-345+0100-{:02d}.html", seq);
    ASSERT_EQ(mkdir((f.Dir() + "/" + n).c_str(), 0700), 0);
  }
  for (bool keep : {true, false}) {
    r = keep ? f.store->Keep(f.key, f.doc, "v5") : f.store->Backup(f.key, f.doc, "v5");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("cannot publish version: ")) << r.error().message();
    EXPECT_TRUE(r.error().Is(base::kExist));
  }
  EXPECT_EQ(f.Names(), names);
  // No temporary file is left behind.
  for (const std::string& n : FolderNames(f.Dir())) EXPECT_FALSE(n.starts_with(".fernwick-ver-")) << n;
}

// The meta.json written beside a version's file names the version it was
// written for; when that name turns out taken, the description still goes
// with the name the version took, also after a restart.
TEST(Publish, DescriptionsFollowTheNameTakenAfterARestart) {
  PublishFixture f;
  const std::vector<std::string> pages = {"<h1>A</h1><p>one</p>", "<h1>A</h1><p>two</p><li>x</li>",
                                          "<h1>A</h1><p>two</p>"};
  std::vector<std::string> names;
  const std::string taken = "2025-03-04-10-11-14-345+0100.html";
  for (size_t i = 0; i < pages.size(); ++i) {
    f.Advance(seconds(1));
    // Something not of the store carries the name the second version would take.
    if (i == 1) { ASSERT_EQ(mkdir((f.Dir() + "/" + taken).c_str(), 0700), 0); }
    auto r = f.store->Backup(f.key, f.doc, pages[i]);
    ASSERT_TRUE(r && r->stored);
    EXPECT_TRUE(r->meta_status) << r->meta_status.error().message();
    names.push_back(r->name);
  }
  EXPECT_EQ(names[1], "2025-03-04-10-11-14-345+0100-01.html");
  f.Reopen();
  for (size_t i = 0; i < pages.size(); ++i) {
    Change want;
    ASSERT_TRUE(Describe(i ? pages[i - 1] : "", i > 0, pages[i], &want));
    const Entry e = f.Find(names[i]);
    ASSERT_TRUE(e.change) << names[i];
    EXPECT_EQ(*json::Write(ChangeToJSON(*e.change)), *json::Write(ChangeToJSON(want))) << names[i];
  }
  const std::string meta = ReadFileText(f.Dir() + "/meta.json");
  EXPECT_EQ(meta.find(taken), std::string::npos) << meta;
  for (const std::string& n : FolderNames(f.Dir())) EXPECT_FALSE(n.starts_with(".fernwick-ver-")) << n;
}

// meta.json holds a description for each version stored and no other,
// whatever way its text was put together: grown by the newest description,
// formatted whole after a name that sorts before the others, after a pin,
// and after a restart that finds a description of a version gone.
TEST(Publish, MetaDescribesTheVersionsStored) {
  PublishFixture f;
  auto check = [&](const std::string& when) {
    const std::string text = ReadFileText(f.Dir() + "/meta.json");
    auto parsed = ParseMeta(text);
    ASSERT_TRUE(parsed) << when << "\n" << text;
    EXPECT_EQ(text, FormatMeta(*parsed)) << when;
    std::vector<std::string> described, names = f.Names();
    for (const auto& [name, c] : parsed->changes) described.push_back(name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(described, names) << when << "\n" << text;
  };
  auto publish = [&](int i, const std::string& when) {
    auto r = f.store->Backup(f.key, f.doc, SamplePage(i));
    ASSERT_TRUE(r && r->stored) << when;
    EXPECT_TRUE(r->meta_status) << when;
    check(when);
  };
  for (int i = 0; i < 3; ++i) {
    f.Advance(seconds(1));
    publish(i, "newest " + std::to_string(i));
  }
  // The same millisecond: the new name ("...-01.html") sorts before the
  // one it follows.
  publish(3, "same millisecond");
  f.Advance(seconds(1));
  publish(4, "after it");
  ASSERT_TRUE(f.store->Pin(f.key, f.doc, f.Names().back()));
  f.Advance(seconds(1));
  publish(5, "after a pin");
  f.Reopen();
  const std::string meta = f.Dir() + "/meta.json";
  auto m = ParseMeta(ReadFileText(meta));
  ASSERT_TRUE(m);
  Change gone;
  gone.text = true;
  gone.where = "gone";
  m->changes["2025-03-04-10-11-00-000+0100.html"] = gone;
  WriteFileText(meta, FormatMeta(*m));
  f.Advance(seconds(1));
  publish(6, "after a restart");
  f.Advance(seconds(1));
  publish(7, "the next");
}

TEST(Publish, OnlyTheNewestAndPinnedKeepPlainCopies) {
  PublishFixture f;
  const std::string v1 = f.store->Backup(f.key, f.doc, SamplePage(1))->name;
  f.Advance(seconds(1));
  const std::string v2 = f.store->Keep(f.key, f.doc, SamplePage(2))->name;
  f.Advance(seconds(1));
  const std::string v3 = f.store->Backup(f.key, f.doc, SamplePage(3))->name;
  ASSERT_TRUE(f.store->Pin(f.key, f.doc, v3));
  f.Advance(seconds(1));
  const std::string v4 = f.store->Backup(f.key, f.doc, SamplePage(4))->name;
  f.Advance(seconds(1));
  const std::string v5 = f.store->Backup(f.key, f.doc, SamplePage(5))->name;

  struct Want {
    std::string name;
    bool plain;
    bool encoded;
  } wants[] = {
      {v1, false, true},  // older ordinary version: encoded only
      {v2, true, false},  // kept by Keep: plain only, also when older
      {v3, true, true},   // pinned: keeps both
      {v4, false, true},
      {v5, false, true},  // newest: encoded only as well
  };
  for (const Want& w : wants) {
    const Entry e = f.Find(w.name);
    EXPECT_EQ(e.plain, w.plain) << w.name;
    EXPECT_EQ(!e.delta.empty(), w.encoded) << w.name;
  }
  const std::vector<std::string> names = {v1, v2, v3, v4, v5};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(*f.store->Read(f.key, f.doc, names[i - 1]), SamplePage(i));
}

TEST(Publish, OverFiftyMebibytesIsStoredPlainOnly) {
  PublishFixture f;
  ASSERT_TRUE(f.store->Backup(f.key, f.doc, "small"));
  f.Advance(seconds(1));
  const std::string big(kMaxVersionBytes + 1, 'b');
  auto r = f.store->Backup(f.key, f.doc, big);
  ASSERT_TRUE(r);
  const Entry e = f.Find(r->name);
  EXPECT_TRUE(e.plain);
  EXPECT_TRUE(e.delta.empty());
  // Too large to read back as a version, but it is there.
  auto read = f.store->Read(f.key, f.doc, r->name);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "version is larger than 52428800 bytes");
}

TEST(Publish, ConcurrentPublishesEachGetTheirOwnVersion) {
  PublishFixture f;  // the clock stands still: every name shares one millisecond
  constexpr int kThreads = 4, kEach = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&f, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string bytes = SamplePage(t * 100 + i);
        auto r = (i % 2) ? f.store->Keep(f.key, f.doc, bytes) : f.store->Backup(f.key, f.doc, bytes);
        EXPECT_TRUE(r && r->stored);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const std::vector<std::string> names = f.Names();
  ASSERT_EQ(names.size(), static_cast<size_t>(kThreads * kEach));
  std::set<std::string> contents;
  for (const std::string& n : names) contents.insert(f.store->Read(f.key, f.doc, n).value_or("unreadable"));
  EXPECT_EQ(contents.size(), names.size());
  EXPECT_FALSE(contents.contains("unreadable"));
}

TEST(Encoding, GroupsGrowWhileTheKeyframeOutweighsItsDeltas) {
  PublishFixture f;
  // Incompressible content: the keyframe is about as large as the content;
  // each delta costs about the number of new bytes.
  std::string page = Noise(4000, 1);
  const std::string v1 = f.store->Backup(f.key, f.doc, page)->name;
  const std::string key1 = StampOf(v1) + ".key.html.zst";
  int64_t keyframe_size = 0;
  {
    struct stat st;
    ASSERT_EQ(stat((f.Dir() + "/" + key1).c_str(), &st), 0);
    keyframe_size = st.st_size;
  }
  int64_t sum = 0;
  int steps = 0;
  std::string last_key = key1;
  while (last_key == key1 && steps < 40) {
    f.Advance(seconds(1));
    page += Noise(300, 100 + steps);  // each version adds 300 new bytes
    const std::string name = f.store->Backup(f.key, f.doc, page)->name;
    const Entry e = f.Find(name);
    last_key = e.keyframe;
    if (last_key == key1) {
      sum += e.delta_bytes;
      EXPECT_LE(sum, keyframe_size);
    } else {
      // The new version starts its own group, with an empty delta file.
      EXPECT_EQ(e.keyframe, StampOf(name) + ".key.html.zst");
      EXPECT_EQ(e.delta_bytes, 0);
    }
    ++steps;
  }
  EXPECT_GT(steps, 2);
  EXPECT_LT(steps, 40);
  const std::vector<Entry> list = f.store->List(f.key, f.doc).value();
  for (const Entry& e : list) {
    auto bytes = f.store->Read(f.key, f.doc, e.name);
    ASSERT_TRUE(bytes) << e.name;
    EXPECT_EQ(static_cast<int64_t>(bytes->size()), e.size) << e.name;
  }
}

TEST(Encoding, LargeVersionsStartNewGroups) {
  PublishFixture f;
  std::string page(kMaxDeltaBytes + 1, 'x');
  ASSERT_TRUE(f.store->Backup(f.key, f.doc, "small page"));
  f.Advance(seconds(1));
  const std::string big = f.store->Backup(f.key, f.doc, page)->name;
  EXPECT_EQ(f.Find(big).keyframe, StampOf(big) + ".key.html.zst");
  // After a keyframe over 8 MiB the next version starts a group again.
  f.Advance(seconds(1));
  const std::string next = f.store->Backup(f.key, f.doc, "small again")->name;
  EXPECT_EQ(f.Find(next).keyframe, StampOf(next) + ".key.html.zst");
  // An empty version is encoded like any other and reads back empty.
  f.Advance(seconds(1));
  const std::string empty = f.store->Backup(f.key, f.doc, "")->name;
  EXPECT_EQ(f.Find(empty).keyframe, StampOf(next) + ".key.html.zst");
  f.Advance(seconds(1));
  ASSERT_TRUE(f.store->Backup(f.key, f.doc, "after empty"));
  EXPECT_EQ(*f.store->Read(f.key, f.doc, empty), "");
  EXPECT_EQ(f.Find(empty).size, 0);
}

// Versions read back as they were written, by the store that wrote them
// (its keyframe in memory) and by a fresh one (every keyframe from disk),
// over groups of deltas made from copies and by the search.
TEST(Encoding, VersionsReadBackTheSameAfterARestart) {
  PublishFixture f;
  std::vector<std::pair<std::string, std::string>> written;  // name, bytes
  std::string page = SamplePage(0);
  for (int i = 0; i < 40; ++i) {
    if (i % 9 == 4) {
      page.insert(page.size() / 3, SamplePage(i).substr(0, 1500));  // pasted: too new for copies
    } else {
      page.replace(page.size() / 2 + static_cast<size_t>(i) * 7 % 200, 3, std::to_string(i));
    }
    auto r = f.store->Backup(f.key, f.doc, page);
    ASSERT_TRUE(r && r->stored) << i;
    written.emplace_back(r->name, page);
    f.Advance(seconds(1));
  }
  std::set<std::string> keyframes;
  for (const auto& [name, bytes] : written) keyframes.insert(f.Find(name).keyframe);
  EXPECT_GT(keyframes.size(), 2u);
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [name, bytes] : written) {
      auto back = f.store->Read(f.key, f.doc, name);
      ASSERT_TRUE(back) << pass << " " << name;
      EXPECT_TRUE(*back == bytes) << pass << " " << name;
    }
    f.Reopen();
  }
}

TEST(Encoding, KeyframeCacheAndLostKeyframes) {
  PublishFixture f;
  const std::string v1 = f.store->Backup(f.key, f.doc, SamplePage(1))->name;
  f.Advance(seconds(1));
  const std::string v2 = f.store->Backup(f.key, f.doc, SamplePage(2))->name;
  f.Advance(seconds(1));
  ASSERT_TRUE(f.store->Backup(f.key, f.doc, SamplePage(3)));
  ASSERT_EQ(*f.store->Read(f.key, f.doc, v1), SamplePage(1));  // fills the cache
  // Replace the keyframe by another file of the same name: it is decoded anew.
  const std::string keyframe = f.Dir() + "/" + StampOf(v1) + ".key.html.zst";
  const std::string other = "<p>a different first version</p>";
  WriteFileText(keyframe, *EncodeKeyframe(other));
  EXPECT_EQ(*f.store->Read(f.key, f.doc, v1), other);
  // Without its keyframe a group is unreadable and the next version starts
  // a new group.
  ASSERT_EQ(unlink(keyframe.c_str()), 0);
  auto lost = f.store->Read(f.key, f.doc, v2);
  ASSERT_FALSE(lost);
  EXPECT_TRUE(lost.error().Is(base::kNotExist));
  f.Advance(seconds(1));
  const std::string v4 = f.store->Backup(f.key, f.doc, SamplePage(4))->name;
  EXPECT_EQ(f.Find(v4).keyframe, StampOf(v4) + ".key.html.zst");
  EXPECT_EQ(*f.store->Read(f.key, f.doc, v4), SamplePage(4));
}

}  // namespace
}  // namespace fernwick::versions

namespace fernwick::versions {
namespace {

TEST(Publish, EachVersionIsDescribedAgainstItsOwnPreviousWhenHistoriesInterleave) {
  StoreFixture f;
  const std::string a = f.Doc("a.html"), b = f.Doc("b.html");
  // Each history's pages in order; a's third only adds white space between
  // tags, b's last loses a row.
  const std::vector<std::string> pages_a = {"<h1>A</h1><p>one</p>", "<h1>A</h1><p>two</p><li>x</li>",
                                            "<h1>A</h1>\n<p>two</p>  <li>x</li>"};
  const std::vector<std::string> pages_b = {"<table><tr><td>1</td></tr><tr><td>2</td></tr></table>",
                                            "<table><tr><td>1</td></tr><tr><td>3</td></tr></table>",
                                            "<table><tr><td>1</td></tr></table>"};
  for (size_t i = 0; i < 3; ++i) {
    for (const auto& [doc, page] : {std::pair{a, pages_a[i]}, std::pair{b, pages_b[i]}}) {
      auto r = f.store->Backup(Key(doc, ""), doc, page);
      ASSERT_TRUE(r && r->stored) << doc << " " << i;
      f.Advance(seconds(1));
    }
  }
  for (const auto& [doc, pages] : {std::pair{a, pages_a}, std::pair{b, pages_b}}) {
    auto list = f.store->List(Key(doc, ""), doc);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      Change want;
      ASSERT_TRUE(Describe(i ? pages[i - 1] : "", i > 0, pages[i], &want));
      const Entry& e = (*list)[2 - i];  // newest first
      ASSERT_TRUE(e.change) << doc << " " << i;
      EXPECT_EQ(*json::Write(ChangeToJSON(*e.change)), *json::Write(ChangeToJSON(want))) << doc << " " << i;
    }
  }
}

// Versions of a page too large to be described change nothing in the
// history's record but its time: meta.json takes each new time in the file
// it is, holding exactly the text a rewrite gives it, and the record reads
// back after a restart. A record put there behind the store's back is
// replaced, not written over.
TEST(Publish, ARecordThatOnlyTakesANewTimeIsWrittenInTheSameFile) {
  PublishFixture f;
  const std::string big(kMaxDescribeBytes + 100, 'a');
  auto page = [&](int i) { return big + std::to_string(i); };
  ASSERT_TRUE(f.store->Backup(f.key, f.doc, page(0)));
  const std::string meta = f.Dir() + "/meta.json";
  auto inode = [&] {
    struct stat st {};
    EXPECT_EQ(::lstat(meta.c_str(), &st), 0);
    return st.st_ino;
  };
  f.Advance(seconds(1));
  ASSERT_TRUE(f.store->Backup(f.key, f.doc, page(1)));
  const ino_t first = inode();
  for (int i = 2; i <= 4; ++i) {
    f.Advance(seconds(1));
    auto r = f.store->Backup(f.key, f.doc, page(i));
    ASSERT_TRUE(r && r->stored);
    EXPECT_TRUE(r->meta_status);
    EXPECT_EQ(inode(), first) << i;
  }
  const std::string text = ReadFileText(meta);
  EXPECT_NE(text.find("\"updatedAt\": \"2025-03-04T09:11:16Z\""), std::string::npos) << text;
  auto parsed = ParseMeta(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(text, FormatMeta(*parsed));
  EXPECT_EQ(f.Names().size(), 5u);
  // Behind the store's back: another file, the same bytes.
  WriteFileText(meta + ".new", text);
  ASSERT_EQ(::rename((meta + ".new").c_str(), meta.c_str()), 0);
  const ino_t outside = inode();
  f.Advance(seconds(1));
  ASSERT_TRUE(f.store->Backup(f.key, f.doc, page(5)));
  EXPECT_NE(inode(), outside);
  EXPECT_NE(ReadFileText(meta).find("\"updatedAt\": \"2025-03-04T09:11:17Z\""), std::string::npos);
  f.Reopen();
  EXPECT_EQ(f.Names().size(), 6u);
  EXPECT_NE(ReadFileText(meta).find("\"updatedAt\": \"2025-03-04T09:11:17Z\""), std::string::npos);
}

}  // namespace
}  // namespace fernwick::versions
