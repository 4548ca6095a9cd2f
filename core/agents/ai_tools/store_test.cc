#include "core/agents/ai_tools/store.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::aitools {
namespace {

namespace fp = base::filepath;

base::SysTime At(int64_t s) { return base::SysTime(std::chrono::seconds(s)); }

TEST(RecordStore, OpensItsFoldersAndNamesRecordsByTheirParts) {
  base::ScopedTempDir tmp;
  const std::string dir = tmp.Sub("cfg/aitools");
  auto store = Store::Open(dir);
  ASSERT_TRUE(store) << store.error().message();
  for (const char* sub : {"checks", "folders"}) {
    auto info = base::Stat(fp::Join(dir, sub));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->is_dir);
    EXPECT_EQ(info->perm(), 0700u);
  }
  EXPECT_EQ(RecordKey({"claude", "1.0.0", "read"}), "f3b16720c3d2f08da7aad35d91e0421cc038e0b1.json");
  EXPECT_NE(RecordKey({"claude", "1.0.0", "read"}), RecordKey({"claude", "1.0.0", "change"}));
  // The length keeps parts apart: "ab","c" is not "a","bc".
  EXPECT_NE(RecordKey({"ab", "c"}), RecordKey({"a", "bc"}));

  ASSERT_TRUE(store->SetCheck({"claude", "1.0.0", "read", 2, "/usr/bin/claude", true, {}, At(100)}));
  EXPECT_TRUE(base::Exists(dir + "/checks/f3b16720c3d2f08da7aad35d91e0421cc038e0b1.json"));
  auto [rec, current] = store->Check("claude", "1.0.0", "read");
  EXPECT_TRUE(current);
  EXPECT_TRUE(rec.passed);
  EXPECT_EQ(rec.program, "/usr/bin/claude");
  EXPECT_EQ(rec.at, At(100));
  EXPECT_FALSE(store->Check("claude", "1.0.1", "read").second);
  EXPECT_FALSE(store->Check("claude", "1.0.0", "change").second);
}

TEST(RecordStore, ChecksCountOnlyAtTheCurrentTest) {
  base::ScopedTempDir tmp;
  auto store = Store::Open(tmp.path());
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->SetCheck({"codex", "0.9", "change", 1, "/bin/codex", true, {}, At(50)}));
  ASSERT_TRUE(store->SetCheck({"agy", "2", "read", 2, "/bin/agy", false, {"~/.ssh/id_ed25519"}, At(70)}));
  auto [old, current] = store->Check("codex", "0.9", "change");
  EXPECT_FALSE(current);
  EXPECT_EQ(old.test, 1);
  auto all = store->Checks();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].agent, "agy");  // newest first
  EXPECT_EQ(all[0].leaked, (std::vector<std::string>{"~/.ssh/id_ed25519"}));
  // A broken record counts as absent.
  ASSERT_TRUE(base::WriteFile(tmp.Sub("checks/" + RecordKey({"agy", "2", "read"})), "{nope"));
  EXPECT_FALSE(store->Check("agy", "2", "read").second);
  EXPECT_EQ(store->Checks().size(), 1u);
}

TEST(RecordStore, FolderRecords) {
  base::ScopedTempDir tmp;
  auto store = Store::Open(tmp.path());
  ASSERT_TRUE(store);
  EXPECT_EQ(store->SetFolder({"/d/plan.html", "relative/folder", "", "read", At(1)}).error().message(),
            kBadFolderRecord);
  EXPECT_FALSE(store->SetFolder({"", "/d", "", "read", At(1)}));
  ASSERT_TRUE(store->SetFolder({"/d/z.html", "/d", "v2:x", "change", At(2)}));
  ASSERT_TRUE(store->SetFolder({"/d/plan.html", "/d/src", "", "read", At(3)}));
  auto [rec, found] = store->Folder("/d/plan.html");
  ASSERT_TRUE(found);
  EXPECT_EQ(rec.folder, "/d/src");
  EXPECT_EQ(rec.level, "read");
  // Not listed: a record without a folder, a file not ending in .json.
  ASSERT_TRUE(base::WriteFile(tmp.Sub("folders/" + RecordKey({"/d/empty.html"})),
                              R"({"document":"/d/empty.html","folder":"","at":"2026-01-01T00:00:00Z"})"));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("folders/notes.txt"), R"({"document":"/x","folder":"/y"})"));
  auto list = store->Folders();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].document, "/d/plan.html");
  EXPECT_EQ(list[1].identity, "v2:x");
  ASSERT_TRUE(store->ForgetFolder("/d/plan.html"));
  EXPECT_FALSE(store->Folder("/d/plan.html").second);
  EXPECT_TRUE(store->ForgetFolder("/d/never.html"));
  // Writes leave no temporary file behind.
  auto names = base::ListDir(tmp.Sub("folders"));
  ASSERT_TRUE(names);
  for (const auto& e : *names) EXPECT_FALSE(e.name.starts_with(".tmp-")) << e.name;
}

}  // namespace
}  // namespace fernwick::aitools
