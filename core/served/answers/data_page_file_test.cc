#include "core/served/answers/data_page_file.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/base/file_util.h"

namespace fernwick::servedfront {
namespace {

TEST(DataPageFile, ReadsTheWholeFileAsItIsWhenRead) {
  std::string large;
  for (int i = 0; large.size() < 300000; ++i) large += "<li>row " + std::to_string(i) + "</li>\n";
  struct Case {
    const char* name;
    std::string at_open;  // what the file holds when opened
    std::string grown;    // what is added to it before the read
  } cases[] = {
      {"empty", "", ""},
      {"one byte", "x", ""},
      {"large", large, ""},
      {"grown by a byte", "abc", "d"},
      {"grown past twice its size", "abc", large},
      {"empty, then grown", "", large},
  };
  base::ScopedTempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tmp.Sub("page.html");
    ASSERT_TRUE(base::WriteFile(path, c.at_open, 0644));
    auto f = DataPageFile::Open(path);
    ASSERT_TRUE(f) << f.error().message();
    if (!c.grown.empty()) {
      ASSERT_TRUE(base::AppendFile(path, c.grown, 0644));
    }
    auto read = f->ReadAll();
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_TRUE(*read == c.at_open + c.grown) << read->size();
    EXPECT_FALSE(f->ReadAll()) << "read once";
  }
  EXPECT_TRUE(DataPageFile::Open(tmp.Sub("missing.html")).error().Is(base::kNotExist));
}

}  // namespace
}  // namespace fernwick::servedfront
