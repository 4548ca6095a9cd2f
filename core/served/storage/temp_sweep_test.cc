#include "core/served/storage/temp_sweep.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace fernwick::served {
namespace {

// A version that is its own page's file (a killed save's link) loses its
// name, only where the caller asks; a version of its own, versions linked to
// each other, a version linked by hand to another page's name and pages
// linked to each other keep theirs.
TEST(SweepDeadTemporaries, RemovesTheVersionNamesOfPagesOwnFilesWhenAsked) {
  const std::string shared = ".corvanta/versions/notes/a/2026-12-19-10-00-00-000+0000.html";
  const std::string own = ".corvanta/versions/notes/a/2026-12-19-09-00-00-000+0000.html";
  const std::string twin = ".corvanta/versions/notes/a/2026-12-19-08-00-00-000+0000.html";
  const std::string twin_copy = ".corvanta/versions/notes/a/2026-12-19-08-00-00-000+0000-001.html";
  const std::string state = ".corvanta/guard/a.json";
  const std::string kept_by_hand = ".corvanta/versions/notes/a/2026-12-19-06-00-00-000+0000.html";
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked" : "not asked");
    base::ScopedTempDir tmp;
    ASSERT_TRUE(base::MkdirAll(tmp.Sub(".corvanta/versions/notes/a"), 0755));
    ASSERT_TRUE(base::MkdirAll(tmp.Sub(".corvanta/guard"), 0755));
    ASSERT_TRUE(base::MkdirAll(tmp.Sub("notes"), 0755));
    ASSERT_TRUE(base::WriteFile(tmp.Sub("notes/a.html"), "page a"));
    ASSERT_TRUE(base::Link(tmp.Sub("notes/a.html"), tmp.Sub(shared)));
    ASSERT_TRUE(base::WriteFile(tmp.Sub(own), "older a"));
    ASSERT_TRUE(base::WriteFile(tmp.Sub(twin), "oldest a"));
    ASSERT_TRUE(base::Link(tmp.Sub(twin), tmp.Sub(twin_copy)));
    ASSERT_TRUE(base::WriteFile(tmp.Sub("notes/b.html"), "page b"));
    ASSERT_TRUE(base::Link(tmp.Sub("notes/b.html"), tmp.Sub("notes/b-too.html")));
    // (A save's swapped-out page: its version is its only lasting name.)
    const std::string swapped = ".corvanta/versions/notes/a/2026-12-19-07-00-00-000+0000.html";
    ASSERT_TRUE(base::WriteFile(tmp.Sub("notes/.a.html.99999991.1.tmp"), "swapped out"));
    ASSERT_TRUE(base::Link(tmp.Sub("notes/.a.html.99999991.1.tmp"), tmp.Sub(swapped)));
    ASSERT_TRUE(base::WriteFile(tmp.Sub(kept_by_hand), "a kept by hand"));
    ASSERT_TRUE(base::Link(tmp.Sub(kept_by_hand), tmp.Sub("notes/restored.html")));
    ASSERT_TRUE(base::WriteFile(tmp.Sub(state), "{}"));
    ASSERT_TRUE(base::Link(tmp.Sub(state), tmp.Sub("notes/state.json")));
    SweepOptions opts;
    opts.alive = [](long) { return false; };
    opts.unshare_versions = asked;
    const auto removed = SweepDeadTemporaries(tmp.path(), opts);
    std::vector<std::string> expected = {tmp.Sub("notes/.a.html.99999991.1.tmp")};
    if (asked) expected.push_back(tmp.Sub(shared));
    EXPECT_EQ(removed, expected);
    EXPECT_EQ(base::ReadFile(tmp.Sub(swapped)).value_or(""), "swapped out");
    EXPECT_EQ(base::Exists(tmp.Sub(shared)), !asked);
    EXPECT_EQ(base::ReadFile(tmp.Sub("notes/a.html")).value_or(""), "page a");
    for (const std::string& kept : {own, twin, twin_copy, state, kept_by_hand, std::string("notes/restored.html"), std::string("notes/b.html"),
                                    std::string("notes/b-too.html"), std::string("notes/state.json")})
      EXPECT_TRUE(base::Exists(tmp.Sub(kept))) << kept;
  }
}

}  // namespace
}  // namespace fernwick::served
