// Version names under a fast disk: a clock that stands still or moves less
// than a millisecond between publications, and names the store finds taken
// by something it did not put there.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <set>

#include <gtest/gtest.h>

#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "core/history/versions/test_support.h"

namespace fernwick::versions {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;
using testing::FolderNames;
using testing::SamplePage;
using testing::StoreFixture;
using testing::WriteFileText;

// The folder of a file system in memory where there is one: what is
// looked at here are names, and a thousand synced writes to a shared disk
// take most of a minute.
std::string MemoryFolder() { return access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : ""; }

struct NamingFixture : StoreFixture {
  NamingFixture() : StoreFixture(MemoryFolder()) {}
  std::string doc = Doc("page.html");
  std::string key = Key(doc, "");
  std::string Dir() { return *store->ExistingFolder(key, doc); }
  // The version names in history order (oldest first), as the store lists them.
  std::vector<std::string> Listed() {
    std::vector<std::string> out;
    const std::vector<Entry> list = store->List(key, doc).value();
    for (const Entry& e : list) out.insert(out.begin(), e.name);
    return out;
  }
};

// A page unlike SamplePage, so its version starts a keyframe of its own.
std::string Unrelated() {
  std::string out = "<!doctype html><pre>";
  uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245 + 12345;
    out += "0123456789abcdef"[(x >> 16) & 15];
  }
  return out + "</pre>";
}

bool InOrder(const std::string& a, const std::string& b) {
  auto pa = ParseEntryName(a);
  auto pb = ParseEntryName(b);
  return pa && pb && OrderBefore(pa->time.instant, pa->seq, a, pb->time.instant, pb->seq, b);
}

TEST(Naming, AThousandVersionsAsFastAsTheStoreAllows) {
  struct Case {
    const char* what;
    microseconds start;  // after the fixture's whole millisecond
    microseconds step;   // how far the clock moves between publications
  } cases[] = {
      {"stands still on a whole millisecond", microseconds(0), microseconds(0)},
      {"stands still inside a millisecond", microseconds(400), microseconds(0)},
      {"moves a third of a millisecond each time", microseconds(123), microseconds(333)},
  };
  constexpr int kVersions = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NamingFixture f;
    f.Advance(c.start);
    std::vector<std::string> names;
    for (int i = 0; i < kVersions; ++i) {
      // Kept copies and ordinary versions interleave, some of them pinned.
      const std::string bytes = SamplePage(i);
      auto r = i % 3 == 0 ? f.store->Keep(f.key, f.doc, bytes) : f.store->Backup(f.key, f.doc, bytes);
      ASSERT_TRUE(r) << i << ": " << r.error().message();
      ASSERT_TRUE(r->stored) << i;
      if (i % 50 == 7) {
        ASSERT_TRUE(f.store->Pin(f.key, f.doc, r->name)) << i;
      }
      if (!names.empty()) {
        ASSERT_TRUE(InOrder(names.back(), r->name)) << names.back() << " then " << r->name;
      }
      names.push_back(r->name);
      f.Advance(c.step);
    }
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    EXPECT_EQ(f.Listed(), names);
    for (int i = 0; i < kVersions; ++i) {
      auto read = f.store->Read(f.key, f.doc, names[i]);
      ASSERT_TRUE(read) << names[i] << ": " << read.error().message();
      EXPECT_EQ(*read, SamplePage(i)) << names[i];
    }
    // What a new store finds in the folder agrees with what this one answered.
    f.Reopen();
    EXPECT_EQ(f.Listed(), names);
  }
}

TEST(Naming, ANameTakenBehindTheStoresBackMovesToTheNextSequence) {
  // Something the store did not put there sits at the name the next version
  // would take, in the same millisecond as the newest version.
  struct Case {
    const char* what;
    bool keep;
    void (*place)(const std::string& dir, const std::string& name);
    bool is_version;  // the thing placed is a version of its own
  } cases[] = {
      {"a plain version written by another hand, then a keep", true,
       [](const std::string& dir, const std::string& name) { WriteFileText(dir + "/" + name, "foreign"); }, true},
      {"a plain version written by another hand, then a backup", false,
       [](const std::string& dir, const std::string& name) { WriteFileText(dir + "/" + name, "foreign"); }, true},
      {"a folder, then a backup", false,
       [](const std::string& dir, const std::string& name) { ASSERT_EQ(mkdir((dir + "/" + name).c_str(), 0700), 0); },
       false},
      {"a stray keyframe of that stamp, then a backup", false,
       [](const std::string& dir, const std::string& name) {
         WriteFileText(dir + "/" + StampOf(name) + ".key.html.zst", "not a frame");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NamingFixture f;
    auto first = f.store->Backup(f.key, f.doc, SamplePage(1));
    ASSERT_TRUE(first);
    const std::string taken = "2025-03-04-10-11-12-345+0100-01.html";
    c.place(f.Dir(), taken);
    auto r = c.keep ? f.store->Keep(f.key, f.doc, Unrelated()) : f.store->Backup(f.key, f.doc, Unrelated());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->name, "2025-03-04-10-11-12-345+0100-02.html");
    EXPECT_EQ(*f.store->Read(f.key, f.doc, r->name), Unrelated());
    EXPECT_EQ(*f.store->Read(f.key, f.doc, first->name), SamplePage(1));
    std::vector<std::string> want = {first->name};
    if (c.is_version) want.push_back(taken);
    want.push_back(r->name);
    // The store's answer agrees with the folder, now and after a restart.
    EXPECT_EQ(f.Listed(), want);
    f.Advance(seconds(1));
    auto next = f.store->Backup(f.key, f.doc, SamplePage(3));
    ASSERT_TRUE(next);
    want.push_back(next->name);
    EXPECT_EQ(f.Listed(), want);
    f.Reopen();
    EXPECT_EQ(f.Listed(), want);
    for (const std::string& n : FolderNames(f.Dir())) EXPECT_FALSE(n.starts_with(".fernwick-ver-")) << n;
  }
}

}  // namespace
}  // namespace fernwick::versions
