#include "core/served/storage/dir_chain.h"

#include <gtest/gtest.h>

#include "core/served/storage/chain_refusals.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::served {
namespace {

TEST(AssertRealDirChain, Cases) {
  base::ScopedTempDir tmp;
  const std::string root = tmp.path();
  ASSERT_TRUE(base::MkdirAll(tmp.Sub(".corvanta/versions/real")));
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("inside")));
  ASSERT_TRUE(base::Symlink(tmp.Sub("inside"), tmp.Sub(".corvanta/versions/link")));
  ASSERT_TRUE(base::WriteFile(tmp.Sub(".corvanta/versions/file"), "x"));
  struct Case {
    std::string target;
    std::string want_error;  // empty: passes
  } cases[] = {
      {root, ""},
      {tmp.Sub(".corvanta/versions/real"), ""},
      {tmp.Sub(".corvanta/versions/real/new/deeper"), ""},
      {tmp.Sub(".corvanta/versions/link/x"),
       "Refusing filesystem op: '" + tmp.Sub(".corvanta/versions/link") + "' is a symlink or not a directory"},
      {tmp.Sub(".corvanta/versions/link"),
       "Refusing filesystem op: '" + tmp.Sub(".corvanta/versions/link") + "' is a symlink or not a directory"},
      {tmp.Sub(".corvanta/versions/file/x"),
       "Refusing filesystem op: '" + tmp.Sub(".corvanta/versions/file") + "' is a symlink or not a directory"},
      {tmp.Sub("../elsewhere"), "Path chain escapes the served folder: " + tmp.Sub("../elsewhere")},
      {"/", "Path chain escapes the served folder: /"},
  };
  for (const auto& c : cases) {
    auto st = AssertRealDirChain(root, c.target);
    if (c.want_error.empty()) {
      EXPECT_TRUE(st) << c.target << ": " << st.error().message();
    } else {
      ASSERT_FALSE(st) << c.target;
      EXPECT_EQ(st.error().message(), c.want_error);
      EXPECT_TRUE(st.error().Is(kChainRefused));
    }
  }
}

TEST(AssertVersionsChain, ServedFolderReachedThroughALink) {
  base::ScopedTempDir tmp;
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("real/.corvanta/versions")));
  ASSERT_TRUE(base::Symlink(tmp.Sub("real"), tmp.Sub("via")));
  EXPECT_TRUE(AssertVersionsChain(tmp.Sub("via"), tmp.Sub("via/.corvanta/versions/a")));
  // A planted link inside is still refused.
  ASSERT_TRUE(base::Symlink(tmp.path(), tmp.Sub("real/.corvanta/versions/b")));
  EXPECT_FALSE(AssertVersionsChain(tmp.Sub("via"), tmp.Sub("via/.corvanta/versions/b/x")));
}

TEST(AssertFileChain, RefusesLinkedFilesAndFolders) {
  base::ScopedTempDir tmp;
  ASSERT_TRUE(base::MkdirAll(tmp.Sub(".corvanta/api-v2")));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("a.html"), "x"));
  ASSERT_TRUE(base::Symlink(tmp.Sub("a.html"), tmp.Sub(".corvanta/api-v2/l.json")));
  EXPECT_TRUE(AssertFileChain(tmp.path(), tmp.Sub(".corvanta/api-v2/new.json")));
  EXPECT_FALSE(AssertFileChain(tmp.path(), tmp.Sub(".corvanta/api-v2/l.json")));
  EXPECT_TRUE(AssertFileChain(tmp.path(), tmp.Sub("a.html")));
}

// Every refusal of a link or file in the way is noted for the folder by its
// real path, and told once per path, however often it is met; a folder
// served anew starts with none.
TEST(ChainRefusals, EachPathInTheWayIsToldOncePerFolder) {
  base::ScopedTempDir tmp;
  const std::string real = *base::filepath::EvalSymlinks(tmp.path());
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("outside")));
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("site/.corvanta")));
  ASSERT_TRUE(base::Symlink(tmp.Sub("outside"), tmp.Sub("site/.corvanta/guard")));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("site/.corvanta/versions"), "a file"));
  std::vector<std::string> told;
  auto before = SetChainRefusalListener([&](const ChainRefusal& r) { told.push_back(r.folder + " " + r.path); });
  const std::string site = real + "/site";
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(AssertFileChain(tmp.Sub("site"), tmp.Sub("site/.corvanta/guard/a.json")));
    EXPECT_FALSE(AssertVersionsChain(tmp.Sub("site"), tmp.Sub("site/.corvanta/versions/a")));
    EXPECT_TRUE(AssertVersionsChain(tmp.Sub("site"), tmp.Sub("site/.corvanta/recovered/a")));
  }
  (void)SetChainRefusalListener(std::move(before));
  EXPECT_EQ(told, (std::vector<std::string>{site + " " + site + "/.corvanta/guard",
                                            site + " " + site + "/.corvanta/versions"}));
  ASSERT_EQ(ChainRefusalsOf(site).size(), 2u);
  EXPECT_EQ(ChainRefusalsOf(site)[0].text,
            "Refusing filesystem op: '" + site + "/.corvanta/guard' is a symlink or not a directory");
  ForgetChainRefusals(site);
  EXPECT_TRUE(ChainRefusalsOf(site).empty());
}

}  // namespace
}  // namespace fernwick::served
