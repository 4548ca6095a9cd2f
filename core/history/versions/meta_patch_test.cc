#include "core/history/versions/meta_patch.h"

#include <gtest/gtest.h>

#include "core/history/versions/meta.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"

namespace fernwick::versions::internal {
namespace {

// Which changes qualify: lib/base/digit_patch_test.cc.
class MetaPatchFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = *Folder::OpenPath(tmp.path());
    ASSERT_TRUE(AtomicPublishBytes(dir, kMetaFile, before));
    written = MetaAsReplaced(dir, before);
    ASSERT_TRUE(written);
  }
  std::string Text() { return base::ReadFile(tmp.Sub(std::string(kMetaFile))).value_or(""); }
  ino_t MetaInode() { return dir.Lstat(kMetaFile)->st_ino; }

  base::ScopedTempDir tmp{"fw-meta-patch-"};
  Folder dir;
  const std::string before = "{\n  \"name\": \"a.html\",\n  \"updatedAt\": \"2025-03-04T09:11:12Z\"\n}";
  const std::string later = "{\n  \"name\": \"a.html\",\n  \"updatedAt\": \"2025-03-04T09:11:13Z\"\n}";
  std::optional<WrittenMeta> written;
};

// A new time goes into the file itself, which then holds exactly the new
// text; the next patch starts from there.
TEST_F(MetaPatchFile, ANewTimeIsWrittenIntoTheSameFile) {
  const ino_t ino = MetaInode();
  auto patched = PatchMeta(dir, *written, later);
  ASSERT_TRUE(patched);
  EXPECT_EQ(Text(), later);
  EXPECT_EQ(MetaInode(), ino);
  EXPECT_EQ(patched->text, later);
  auto again = PatchMeta(dir, *patched, before);
  ASSERT_TRUE(again);
  EXPECT_EQ(Text(), before);
  // The same text again writes nothing and still answers the file.
  EXPECT_TRUE(PatchMeta(dir, *again, before));
  EXPECT_EQ(Text(), before);
}

// A record that is no longer the one written, or a change beyond the time,
// is left to a replacement, and the file is untouched.
TEST_F(MetaPatchFile, AnotherFileOrAnotherChangeIsNotWrittenOver) {
  EXPECT_FALSE(PatchMeta(dir, *written, "{\n  \"name\": \"b.html\",\n  \"updatedAt\": \"2025-03-04T09:11:12Z\"\n}"));
  EXPECT_EQ(Text(), before);
  // Replaced behind the store's back by the same bytes: another file.
  ASSERT_TRUE(AtomicPublishBytes(dir, kMetaFile, before));
  EXPECT_FALSE(PatchMeta(dir, *written, later));
  EXPECT_FALSE(PatchMeta(dir, *written, before));
  EXPECT_EQ(Text(), before);
  // Gone.
  ASSERT_TRUE(dir.Unlink(kMetaFile));
  EXPECT_FALSE(PatchMeta(dir, *written, later));
  EXPECT_FALSE(base::ReadFile(tmp.Sub(std::string(kMetaFile))).has_value());
}

}  // namespace
}  // namespace fernwick::versions::internal
