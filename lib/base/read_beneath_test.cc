#include "lib/base/read_beneath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "lib/base/file_util.h"

namespace base {
namespace {

TEST(ReadFileBeneath, OnlyRegularFilesBelowTheFolder) {
  ScopedTempDir dir;
  const std::string in = dir.Sub("in");
  std::filesystem::create_directories(in + "/sub");
  ASSERT_TRUE(WriteFile(in + "/sub/a.js", "a();"));
  ASSERT_TRUE(WriteFile(dir.Sub("out.js"), "out();"));
  std::filesystem::create_symlink("a.js", in + "/sub/near.js");
  std::filesystem::create_symlink(dir.Sub("out.js"), in + "/far.js");
  std::filesystem::create_symlink("../out.js", in + "/up.js");
  ASSERT_EQ(::mkfifo((in + "/pipe").c_str(), 0600), 0);
  struct Case {
    std::string rel;
    std::string bytes;  // "" for a refusal
    std::string_view code;
  };
  const std::vector<Case> cases = {
      {"sub/a.js", "a();", ""},
      {"sub/near.js", "a();", ""},
      {"sub/../sub/a.js", "a();", ""},
      {"../out.js", "", ""},
      {dir.Sub("out.js"), "", ""},
      {"far.js", "", ""},
      {"up.js", "", ""},
      {"missing.js", "", kNotExist},
      {"pipe", "", kInvalid},
      {"sub", "", kInvalid},
  };
  for (const Case& c : cases) {
    // What lies beneath is looked at too, whatever its kind; the rest is not.
    auto st = StatBeneath(in, c.rel);
    EXPECT_EQ(st.has_value(), !c.bytes.empty() || c.code == kInvalid) << c.rel;
    if (c.code == kNotExist) {
      EXPECT_TRUE(st.error().Is(kNotExist)) << c.rel;
    }
    auto got = ReadFileBeneath(in, c.rel, 100);
    if (!c.bytes.empty()) {
      EXPECT_EQ(got.value_or("?"), c.bytes) << c.rel;
      continue;
    }
    ASSERT_FALSE(got.has_value()) << c.rel << " read " << *got;
    if (!c.code.empty()) {
      EXPECT_TRUE(got.error().Is(c.code)) << c.rel << ": " << got.error().message();
    }
  }
  auto big = ReadFileBeneath(in, "sub/a.js", 3);
  ASSERT_FALSE(big.has_value());
  EXPECT_TRUE(big.error().Is(kTooLarge));
  EXPECT_EQ(ReadFileBeneath(in, "sub/a.js", 4).value_or(""), "a();");
}

TEST(StatBeneath, FollowsLinksOnlyWhileTheyStayBelow) {
  ScopedTempDir dir;
  const std::string in = dir.Sub("in");
  std::filesystem::create_directories(in + "/sub");
  ASSERT_TRUE(WriteFile(in + "/sub/a.js", "a();"));
  ASSERT_TRUE(WriteFile(dir.Sub("out.js"), "out();"));
  std::filesystem::create_symlink(".", in + "/self");
  std::filesystem::create_symlink("self/self/sub/a.js", in + "/through.js");
  std::filesystem::create_symlink("self/self/../out.js", in + "/climb.js");
  std::filesystem::create_symlink(dir.Sub("out.js"), in + "/far.js");
  std::filesystem::create_symlink("gone", in + "/dangling");
  ASSERT_EQ(::mkfifo((in + "/pipe").c_str(), 0600), 0);
  struct Case {
    std::string rel;
    mode_t kind;  // 0: refused
    std::string_view code;
  };
  const std::vector<Case> cases = {
      {"sub/a.js", S_IFREG, ""},
      {"through.js", S_IFREG, ""},
      {"self", S_IFDIR, ""},
      {"pipe", S_IFIFO, ""},
      {"climb.js", 0, ""},
      {"far.js", 0, ""},
      {"self/../out.js", 0, ""},
      {dir.Sub("out.js"), 0, ""},
      {"dangling", 0, kNotExist},
      {"sub/missing", 0, kNotExist},
  };
  for (const Case& c : cases) {
    auto got = StatBeneath(in, c.rel);
    if (c.kind != 0) {
      ASSERT_TRUE(got.has_value()) << c.rel << ": " << got.error().message();
      EXPECT_EQ(got->st_mode & S_IFMT, c.kind) << c.rel;
      continue;
    }
    ASSERT_FALSE(got.has_value()) << c.rel;
    if (!c.code.empty()) {
      EXPECT_TRUE(got.error().Is(c.code)) << c.rel << ": " << got.error().message();
    } else {
      EXPECT_FALSE(got.error().Is(kNotExist)) << c.rel << ": " << got.error().message();
    }
  }
}

}  // namespace
}  // namespace base
