#include "core/program/front/document_count.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::host {
namespace {

namespace fp = base::filepath;
using namespace std::chrono_literals;

void Put(const std::string& path) {
  ASSERT_TRUE(base::MkdirAll(fp::Dir(path), 0755));
  ASSERT_TRUE(base::WriteFile(path, "<p>x</p>"));
}

TEST(DocumentCount, NamesThatCount) {
  struct Case {
    const char* name;
    bool counts;
  } cases[] = {
      {"A.HTML", true},     {"b.htm", true},       {"c.fernwick", true}, {"d.html.bak", false},
      {"e.Html", true},     {"f.html5", false},    {"html", false},      {".html", true},
      {"g.txt", false},     {"h.FERNWICK", true},  {"i.", false},        {"j.htm.html", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDocumentName(c.name), c.counts) << c.name;
}

TEST(DocumentCount, CountsDocumentsButNotHiddenFoldersOrLinks) {
  base::ScopedTempDir dir;
  const std::string root = dir.path() + "/Sites";
  for (const char* rel : {"A.HTML", "b.htm", "c.fernwick", "d.html.bak", "notes.txt", ".hidden/x.html",
                          "deep/er/y.html", "deep/.git/z.html", ".page.html"}) {
    Put(root + "/" + rel);
  }
  // A link to a folder full of documents is not followed; a link named like
  // a document counts as one entry.
  Put(dir.path() + "/elsewhere/1.html");
  Put(dir.path() + "/elsewhere/2.html");
  ASSERT_EQ(::symlink((dir.path() + "/elsewhere").c_str(), (root + "/linked").c_str()), 0);
  EXPECT_EQ(CountDocuments(root), 5);  // A, b, c, deep/er/y and .page.html
  EXPECT_EQ(CountDocuments(root + "/.hidden"), 0);
  EXPECT_EQ(CountDocuments(dir.path() + "/gone"), 0);
  EXPECT_EQ(CountDocuments(root + "/A.HTML"), 0);  // not a folder
}

TEST(DocumentCount, StopsAfterTwentyThousandVisits) {
  base::ScopedTempDir dir;
  const std::string root = dir.path() + "/big";
  ASSERT_TRUE(base::MkdirAll(root, 0755));
  for (int i = 0; i < 30000; ++i) {
    ASSERT_TRUE(base::WriteFile(root + "/" + std::to_string(i) + ".html", ""));
  }
  // The folder itself is the first visit.
  EXPECT_EQ(CountDocuments(root), kMaxCountVisits - 1);
}

TEST(DocumentCount, FolderVisitsCountTowardTheLimit) {
  base::ScopedTempDir dir;
  const std::string root = dir.path() + "/tree";
  // 100 folders of 250 documents: 25,101 entries in all.
  for (int d = 0; d < 100; ++d) {
    const std::string sub = root + "/d" + std::to_string(d);
    ASSERT_TRUE(base::MkdirAll(sub, 0755));
    for (int i = 0; i < 250; ++i) ASSERT_TRUE(base::WriteFile(sub + "/" + std::to_string(i) + ".htm", ""));
  }
  // Whole folders are walked one after another: 79 full ones (79 * 251
  // visits after the root) and 170 visits into the 80th (its folder and 169
  // files).
  EXPECT_EQ(CountDocuments(root), 79 * 250 + 169);
}

TEST(DocumentCount, ACountStandsThirtySeconds) {
  int walks = 0;
  int64_t on_disk = 3;
  DocumentCounts counts([&](const std::string&) {
    ++walks;
    return on_disk;
  });
  const auto t0 = std::chrono::system_clock::time_point() + 1000h;
  EXPECT_EQ(counts.Count("/f", t0), 3);
  on_disk = 4;
  EXPECT_EQ(counts.Count("/f", t0 + 29s), 3);
  EXPECT_EQ(walks, 1);
  EXPECT_EQ(counts.Count("/f", t0 + 30s), 4);
  EXPECT_EQ(walks, 2);
  EXPECT_EQ(counts.Count("/g", t0 + 30s), 4);  // each folder has its own count
  EXPECT_EQ(walks, 3);
}

TEST(DocumentCount, ANewFileCountsOnceTheCountIsStale) {
  base::ScopedTempDir dir;
  Put(dir.path() + "/a.html");
  DocumentCounts counts;
  const auto t0 = std::chrono::system_clock::time_point() + 1000h;
  EXPECT_EQ(counts.Count(dir.path(), t0), 1);
  Put(dir.path() + "/b.html");
  EXPECT_EQ(counts.Count(dir.path(), t0 + 10s), 1);
  EXPECT_EQ(counts.Count(dir.path(), t0 + 30s), 2);
}

}  // namespace
}  // namespace fernwick::host
