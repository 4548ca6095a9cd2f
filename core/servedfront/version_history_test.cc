#include "core/servedfront/version_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lib/base/file_util.h"

namespace fernwick::servedfront {
namespace {

TEST(VersionHistory, IsoTimestamps) {
  struct Case {
    int64_t ms;
    std::string text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1741096929123, "2025-03-04T14:02:09.123Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(IsoTimestamp(c.ms), c.text) << c.ms;
}

TEST(VersionHistory, OnlyRegularPageVersionsAreListed) {
  base::ScopedTempDir tmp;
  const std::string folder = tmp.Sub("v");
  ASSERT_TRUE(base::MkdirAll(folder));
  const std::string name = "2025-03-04-15-02-09-123+0100.html";
  ASSERT_TRUE(base::WriteFile(folder + "/" + name, "kept", 0644));
  ASSERT_TRUE(base::WriteFile(folder + "/" + name + ".pinned", "", 0644));
  ASSERT_EQ(::mkfifo((folder + "/2025-03-04-15-02-09-124+0100.html").c_str(), 0644), 0);
  ASSERT_TRUE(base::Symlink(folder + "/" + name, folder + "/2025-03-04-15-02-09-125+0100.html"));
  ASSERT_TRUE(base::WriteFile(folder + "/2025-03-04-15-02-09-126+0100.bin", "binary", 0644));

  auto saved = ListVersionEntries(folder, false);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].Name, name);
  EXPECT_EQ(saved[0].Size, 4);
  EXPECT_TRUE(saved[0].Pinned);
  EXPECT_FALSE(saved[0].Recovered);

  // The same folder read as recovered copies: prefixed, never pinned.
  auto recovered = ListVersionEntries(folder, true);
  ASSERT_EQ(recovered.size(), 1u);
  EXPECT_EQ(recovered[0].Name, "recovered-" + name);
  EXPECT_FALSE(recovered[0].Pinned);
  EXPECT_TRUE(recovered[0].Recovered);

  EXPECT_TRUE(ListVersionEntries(tmp.Sub("missing"), false).empty());
}

TEST(VersionHistory, ACursorOfARecoveredNamePlacesByItsTime) {
  base::ScopedTempDir tmp;
  const std::string site = tmp.Sub("site");
  ASSERT_TRUE(base::MkdirAll(site + "/.corvanta/versions/a"));
  for (const char* n : {"2025-03-04-15-02-08-000+0100.html", "2025-03-04-15-02-10-000+0100.html"})
    ASSERT_TRUE(base::WriteFile(site + "/.corvanta/versions/a/" + n, "v", 0644));
  auto rows = HistoryRows(site, "a.html", true, "recovered-2025-03-04-15-02-09-000+0100.html", -1);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->at(0).ID, "2025-03-04-15-02-08-000+0100.html");
  EXPECT_EQ(rows->at(0).Kind, "saved");
  EXPECT_TRUE(rows->at(0).Restorable);
}

}  // namespace
}  // namespace fernwick::servedfront
