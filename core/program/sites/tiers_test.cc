#include "core/program/sites/tiers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "lib/base/file_util.h"

namespace fernwick::flows {
namespace {

namespace fs = std::filesystem;

// A document judged as a site judges its documents before it keeps the
// answer: the number is taken, what the judging reads is watched, the
// document judged.
class JudgedDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base::MkdirAll(dir.Sub("home/a/b"), 0755));
    ASSERT_TRUE(base::MkdirAll(dir.Sub("elsewhere"), 0755));
    ASSERT_TRUE(base::MkdirAll(dir.Sub("config"), 0700));
    ASSERT_TRUE(base::WriteFile(doc, "<p>one</p>"));
    ASSERT_TRUE(base::WriteFile(scope_file, "{}"));
    fs::create_hard_link(doc, other_name);
  }
  // The number once a judging left nothing more to write; 0 when it never holds.
  uint64_t Steady() {
    for (int i = 0; i < 4; ++i) {
      const uint64_t g = tiers.JudgedGeneration();
      tiers.WatchJudged({doc});
      (void)tiers.Read(doc);
      if (tiers.JudgedGeneration() == g) return g;
    }
    return 0;
  }

  base::ScopedTempDir dir{"fw-judged-"};
  const std::string doc = dir.Sub("home/a/b/page.html");
  const std::string scope_file = dir.Sub("config/team-folders.json");
  const std::string other_name = dir.Sub("elsewhere/other-name.html");  // the same file
  Tiers tiers{Tiers::Env{.config_dir = dir.Sub("config"), .scope_file = scope_file}};
};

TEST_F(JudgedDocument, TheNumberMovesOnAtEveryChangeAJudgementReads) {
  const std::string away = dir.Sub("elsewhere/target.html");
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"written through a name in a folder nobody watches",
       [&] { std::ofstream(other_name, std::ios::app) << "<script>x()</script>"; }},
      {"its mode changed", [&] { ASSERT_EQ(::chmod(doc.c_str(), 0600), 0); }},
      {"replaced by a link", [&] {
         ASSERT_TRUE(base::WriteFile(away, "<p>other</p>"));
         fs::create_symlink(away, doc + ".tmp");
         fs::rename(doc + ".tmp", doc);
       }},
      {"a folder above it replaced", [&] {
         ASSERT_TRUE(base::MkdirAll(dir.Sub("new/b"), 0755));
         ASSERT_TRUE(base::WriteFile(dir.Sub("new/b/page.html"), "<p>two</p>"));
         fs::rename(dir.Sub("home/a"), dir.Sub("old-a"));
         fs::rename(dir.Sub("new"), dir.Sub("home/a"));
       }},
      {"the scope file written", [&] { ASSERT_TRUE(base::WriteFile(scope_file, "{\"folders\":[]}")); }},
      {"the person allowed it", [&] { ASSERT_TRUE(tiers.AllowDocument(doc, tiers.Read(doc).verdict.code)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t before = Steady();
    ASSERT_NE(before, 0u);
    EXPECT_EQ(tiers.JudgedGeneration(), before) << "nothing changed";
    ASSERT_TRUE(base::ReadFile(doc)) << "a read is no change";
    EXPECT_EQ(tiers.JudgedGeneration(), before);
    c.change();
    EXPECT_NE(tiers.JudgedGeneration(), before);
  }
}

TEST_F(JudgedDocument, AMissingDocumentIsNeverKept) {
  ASSERT_TRUE(base::Remove(doc));
  EXPECT_EQ(Steady(), 0u);
}

}  // namespace
}  // namespace fernwick::flows
