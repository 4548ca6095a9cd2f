#include "core/agents/git_read/valid.h"

#include <gtest/gtest.h>

#include <string>

#include "core/agents/git_read/errors.h"

namespace fernwick::gitread {
namespace {

TEST(ValidRef, Table) {
  const std::string hash = "0123456789abcdef0123456789abcdef01234567";
  struct Case {
    std::string name;
    bool ok;
  };
  const Case cases[] = {
      {"main", true},           {"origin/main", true},       {"release-1.2", true},
      {"HEAD~3", true},         {"HEAD^2", true},            {hash, true},
      {"HEAD~1234", true},      {"a~1234^1234", true},       {"caf\xc3\xa9", true},
      {std::string(200, 'a'), true},
      {"", false},              {"-main", false},            {"a..b", false},
      {"a b", false},           {"a:b", false},              {"a?", false},
      {"a*", false},            {"a[0]", false},             {"a\\b", false},
      {"a\tb", false},          {"a\x7f", false},            {"HEAD~12345", false},
      {"HEAD^12345", false},    {std::string(201, 'a'), false}, {"\xff", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidRef(c.name), c.ok) << c.name;
}

TEST(ValidPath, Table) {
  struct Case {
    std::string path;
    bool ok;
  };
  const Case cases[] = {
      {"a/b", true},   {"./a", true},   {"a//b", true},   {"a/", true},    {"..a/b..", true},
      {"", false},     {"/a", false},   {"a/../b", false}, {"..", false},  {"a/..", false},
      {"C:x", false},  {"a\\b", false}, {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidPath(c.path), c.ok) << c.path;
}

TEST(Errors, TextsAndCodes) {
  EXPECT_EQ(Refused("ref", "a\"b\n\xc3\xa9").message(), "gitread: refused ref \"a\\\"b\\n\xc3\xa9\"");
  const base::Error u = Wrapped(Unsupported("a .git entry that is a link"));
  EXPECT_TRUE(u.Is(kUnsupported));
  EXPECT_EQ(UnsupportedFeature(u).value_or(""), "a .git entry that is a link");
  EXPECT_FALSE(UnsupportedFeature(ErrNotRepository()).has_value());
  EXPECT_TRUE(base::Error::Wrap("outer", ErrNoSuchRef("x")).Is(kNoSuchRef));
}

}  // namespace
}  // namespace fernwick::gitread
