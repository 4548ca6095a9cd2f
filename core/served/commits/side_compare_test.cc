#include "core/served/commits/side_compare.h"

#include <gtest/gtest.h>

#include <string>

#include "core/served/commits/commit_host.h"
#include "lib/base/file_util.h"

namespace fernwick::commits {
namespace {

TEST(SideCompare, LargeFilesHoldOnlyExactlyTheirBytes) {
  base::ScopedTempDir tmp;
  std::string page(kLargePageBytes + 12345, 'a');
  for (size_t i = 0; i < page.size(); i += 97) page[i] = static_cast<char>('b' + i % 23);
  ASSERT_TRUE(base::WriteFile(tmp.Sub("page.html"), page));
  auto file = base::OpenedFile::Open(tmp.Sub("page.html"));
  ASSERT_TRUE(file);
  EXPECT_TRUE(HoldsSideBySide(*file, page));
  // A byte off in every part (the parts' edges and the very last byte), a
  // file shorter or longer than the bytes.
  const size_t part = page.size() / kCompareParts;
  for (size_t at : {size_t{0}, part - 1, part, 2 * part + 7, 3 * part, page.size() - 1}) {
    std::string other = page;
    other[at] = 'z';
    EXPECT_FALSE(HoldsSideBySide(*file, other)) << at;
  }
  EXPECT_FALSE(HoldsSideBySide(*file, page.substr(0, page.size() - 1)));
  EXPECT_FALSE(HoldsSideBySide(*file, page + "x"));
  // A small page is compared in one pass, alike.
  ASSERT_TRUE(base::WriteFile(tmp.Sub("small.html"), "<p>x</p>"));
  auto small = base::OpenedFile::Open(tmp.Sub("small.html"));
  ASSERT_TRUE(small);
  EXPECT_TRUE(HoldsSideBySide(*small, "<p>x</p>"));
  EXPECT_FALSE(HoldsSideBySide(*small, "<p>y</p>"));
}

}  // namespace
}  // namespace fernwick::commits
