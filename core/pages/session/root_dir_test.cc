#include "core/pages/session/root_dir.h"

#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace fernwick::server::session {
namespace {

// Holds compares the file with the bytes a piece at a time; after a
// mismatch the file still reads whole from the start.
TEST(OpenedFileHolds, ComparesWithoutReadingIntoMemory) {
  base::ScopedTempDir dir("fw-root-dir-");
  std::string content(200000, 'a');
  content[150000] = 'b';
  ASSERT_TRUE(base::WriteFile(dir.Sub("page.html"), content).has_value());
  auto root = RootDir::Open(dir.path());
  ASSERT_TRUE(root.has_value());
  std::string changed_late = content, shorter = content.substr(1), longer = content + "x";
  changed_late.back() = 'z';
  struct Case {
    const std::string* expect;
    bool holds;
  };
  for (const Case& c : {Case{&content, true}, Case{&changed_late, false}, Case{&shorter, false}, Case{&longer, false}}) {
    auto file = root->OpenFile("page.html");
    ASSERT_TRUE(file.has_value());
    auto holds = file->Holds(*c.expect);
    ASSERT_TRUE(holds.has_value());
    EXPECT_EQ(*holds, c.holds) << c.expect->size();
    ASSERT_TRUE(file->Rewind().has_value());
    EXPECT_EQ(file->ReadAll(SIZE_MAX).value_or(""), content);
  }
}

}  // namespace
}  // namespace fernwick::server::session
