#include "core/pages/session/paths.h"

#include <gtest/gtest.h>

#include "core/pages/server/test_support.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"

namespace fernwick::server::session {
namespace {

using testing::CaseFlag;
using testing::TempHome;

TEST(PathRules, ContainWithinHomeBySpellingAndCase) {
  struct Case {
    bool insensitive;
    std::string root, path, want;
    bool ok;
  };
  const Case cases[] = {
      {false, "/home/ann", "/home/ann/notes/a.html", "/home/ann/notes/a.html", true},
      {false, "/home/ann", "/home/ann", "", false},           // the root itself is not inside
      {false, "/home/ann", "/home/anna/a.html", "", false},   // whole names only
      {false, "/home/ann", "/Home/Ann/a.html", "", false},    // case-sensitive volume
      {false, "/home/ann", "/home/ann/../bob/x", "/home/ann/../bob/x", true},  // nothing is cleaned
      {true, "/home/ann", "/Home/ANN/Notes/a.html", "/home/ann/Notes/a.html", true},
      {true, "/home/Änn", "/home/änn/x", "/home/Änn/x", true},
  };
  for (const auto& c : cases) {
    CaseFlag flag(c.insensitive);
    auto [got, ok] = ContainWithinHome(c.root, c.path);
    EXPECT_EQ(ok, c.ok) << c.root << " " << c.path;
    EXPECT_EQ(got, c.want) << c.root << " " << c.path;
  }
}

TEST(PathRules, SamePathEqualOrUnderAndComponents) {
  {
    CaseFlag flag(false);
    EXPECT_TRUE(SamePath("/a/b/../c/", "/a/c"));
    EXPECT_FALSE(SamePath("/a/C", "/a/c"));
    EXPECT_TRUE(EqualOrUnder("/cfg/fernwick", "/cfg/fernwick/"));
    EXPECT_TRUE(EqualOrUnder("/cfg/fernwick/versions/x", "/cfg/fernwick"));
    EXPECT_FALSE(EqualOrUnder("/cfg/fernwick2", "/cfg/fernwick"));
    EXPECT_FALSE(EqualOrUnder("/CFG/fernwick/x", "/cfg/fernwick"));
    EXPECT_FALSE(SamePathComponent("Notes", "notes"));
  }
  {
    CaseFlag flag(true);
    EXPECT_TRUE(SamePath("/a/C", "/A/c"));
    EXPECT_TRUE(EqualOrUnder("/CFG/Fernwick/x", "/cfg/fernwick"));
    EXPECT_TRUE(SamePathComponent("Notes", "NOTES"));
    EXPECT_TRUE(SamePathComponent("Ärger", "ärger"));
  }
}

TEST(PathRules, HiddenComponents) {
  struct Case {
    std::string root, path;
    bool hidden;
  };
  const Case cases[] = {
      {"/h", "/h/notes/a.html", false},
      {"/h", "/h/.secret/a.html", true},
      {"/h", "/h/notes/.a.html", true},
      {"/h", "/h", true},              // the root itself
      {"/h", "/elsewhere/a.html", true},  // outside the root
      {"/h", "/h/a..b/c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasHiddenComponent(c.root, c.path), c.hidden) << c.path;
}

TEST(PathRules, ResolveAndValidateFollowsLinksAndStaysInHome) {
  CaseFlag flag(false);
  TempHome home;
  std::string inside = home.Write("docs/a.html");
  std::string outside = home.Outside("elsewhere.html");
  ASSERT_TRUE(base::WriteFile(outside, "x").has_value());
  ASSERT_TRUE(base::Symlink(outside, home.At("out.html")).has_value());
  ASSERT_TRUE(base::Symlink(inside, home.At("in.html")).has_value());

  EXPECT_EQ(*ResolveAndValidate(home.At("in.html"), home.path()), inside);
  auto out = ResolveAndValidate(home.At("out.html"), home.path());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message(), "path " + Q(outside) + " is outside home directory: " + std::string(kOutsideHomeText));
  EXPECT_TRUE(out.error().Is(kCodeOutsideHome));
  auto missing = ResolveAndValidate(home.At("missing.html"), home.path());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("cannot resolve path " + Q(home.At("missing.html")) + ": "));
  EXPECT_TRUE(missing.error().Is(base::kNotExist));
}

TEST(PathRules, CaseProbeLeavesNothingBehind) {
  TempHome home;
  auto probe = ProbeCaseInsensitiveDir(home.path());
  ASSERT_TRUE(probe) << probe.error().message();
  EXPECT_FALSE(*probe);  // the test folders live on case-sensitive volumes
  EXPECT_TRUE(base::ListDir(home.path())->empty());
  EXPECT_FALSE(ProbeCaseInsensitiveDir(home.At("missing")));
}

TEST(Tokens, FormAndWellFormedness) {
  auto a = GenerateToken();
  auto b = GenerateToken();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 43u);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(WellFormedToken(*a));
  EXPECT_EQ(a->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);

  std::string zero = base::Base64RawURLEncode(std::string(32, '\0'));  // ends in "A"
  std::string spare = zero.substr(0, 42) + "B";  // last character carries non-zero spare bits
  const std::pair<std::string, bool> cases[] = {
      {zero, true},
      {spare, false},
      {zero + "=", false},
      {zero.substr(0, 42), false},
      {base::Base64RawURLEncode(std::string(31, 'x')), false},
      {base::Base64RawEncode(std::string(32, '\xfb')), false},  // standard alphabet ("+", "/")
      {"", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(WellFormedToken(text), ok) << text;
}

}  // namespace
}  // namespace fernwick::server::session
