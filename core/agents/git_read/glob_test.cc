#include "core/agents/git_read/glob.h"

#include <gtest/gtest.h>

#include <string>

#include "core/agents/git_read/diff.h"

namespace fernwick::gitread {
namespace {

TEST(Glob, Matches) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  const Case cases[] = {
      {"**", "a/b/c.js", true},
      {"**", "x", true},
      {"docs/**", "docs", true},
      {"docs/**", "docs/a/b.md", true},
      {"docs/**", "docsx/a.md", false},
      {"*.md", "README.md", true},
      {"*.md", "a/b/README.md", true},
      {"docs/*.md", "docs/a.md", true},
      {"docs/*.md", "docs/x/a.md", false},
      {"a?c", "abc", true},
      {"a?c", "a\xc3\xa9" "c", true},
      {"a?c", "a/c", false},
      {"[a-c]x", "bx", true},
      {"[^a-c]x", "bx", false},
      {"[^a-c]x", "dx", true},
      {"\\*x", "*x", true},
      {"\\*x", "ax", false},
      {"a**b", "axyzb", true},
      {"*.min.js", "dist/app.min.js", true},
      {"*.min.js", "app.js", false},
      {"**/vendor/**", "vendor/x.js", true},
      {"**/vendor/**", "a/vendor/b/x.js", true},
      {"**/vendor/**", "a/vendors/x.js", false},
      {".*", ".env", true},
      {".*", "a/.env", true},
      {".*", "a/b.env", false},
      {"**/.*/**", ".github/workflows/ci.yml", true},
      {"**/.*/**", "src/.cache/x", true},
      {"**/.*/**", "src/cache/.x", true},  // the last "**" may match no element
      {"**/.*/**", "src/cache.x/y", false},
      {"x", "", false},
      {"*", "", true},  // an empty path counts as "."
  };
  for (const auto& c : cases) EXPECT_EQ(MatchGlob(c.pattern, c.path), c.match) << c.pattern << " " << c.path;
}

TEST(Glob, ValidPatterns) {
  struct Case {
    std::string pattern;
    bool ok;
  };
  const Case cases[] = {
      {"*.md", true},          {"**/a/**", true},   {"[a-z]*", true},  {"\\[", true},  {"[]]", true},
      {"", false},             {"[", false},        {"[a-", false},    {"a\\", false},
      {"**/**/**", false},     {std::string("a\0", 2), false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidPattern(c.pattern), c.ok) << c.pattern;
  for (const auto& p : DefaultExclude()) EXPECT_TRUE(ValidPattern(p)) << p;
}

}  // namespace
}  // namespace fernwick::gitread
