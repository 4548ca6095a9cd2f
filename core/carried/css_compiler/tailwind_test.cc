#include "core/carried/css_compiler/tailwind.h"

#include <gtest/gtest.h>

#include "core/carried/css_compiler/carried.h"
#include "core/carried/css_compiler/install.h"
#include "lib/base/dirs.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::tailwind {
namespace {

namespace fp = base::filepath;

// The compiler that scripts/setup installs beside the sources.
std::string RealCompiler() { return fp::Join(base::Getenv("FW_SOURCE_DIR"), "core/carried/css_compiler/compiler/tailwindcss"); }

TEST(Tailwind, CandidatesAndFingerprint) {
  EXPECT_EQ(ExtractCandidates("<p CLASS = 'a  b'><i class=\"b c\"></i><x data-class='d'><y class=\"\"><z class=e>"),
            (std::vector<std::string>{"a", "b", "c", "d"}));
  // Same words in the same first-seen order: same fingerprint.
  EXPECT_EQ(Fingerprint("<p class='a b'>one</p>"), Fingerprint("<div class=\"a\"><b class='b a'>two</b></div>"));
  EXPECT_NE(Fingerprint("<p class='a b'>"), Fingerprint("<p class='b a'>"));
  EXPECT_NE(Fingerprint("<p class='a'>"), Fingerprint("<p class='a x'>"));
  EXPECT_EQ(Fingerprint("").size(), 64u);
}

TEST(Tailwind, NoCompilerAndFailingCompilers) {
  base::ScopedTempDir tmp{"fw-tailwind-"};
  ::unsetenv(std::string(kBinEnv).c_str());
  auto none = CompileDocument(base::Background(), "", "<p class='a'>");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), kNoCompiler);
  EXPECT_TRUE(none.error().Is(kCodeNoCompiler));

  // A failing compiler's standard error is kept, cut to its last 2,000 bytes.
  const std::string fails = tmp.Sub("fails");
  ASSERT_TRUE(base::WriteFile(fails, "#!/bin/sh\nhead -c 3000 /dev/zero | tr '\\0' a >&2\nprintf 'b%.0s' $(seq 2000) >&2\nexit 3\n", 0755));
  auto failed = Compile(base::Background(), fails, "<p class='a'>");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "tailwind: exit status 3: " + std::string(2000, 'b'));

  // The work folder holds the three inputs, and is gone afterwards.
  const std::string lists = tmp.Sub("lists");
  ASSERT_TRUE(base::WriteFile(lists, "#!/bin/sh\n[ \"$*\" = '-i in.css -o out.css' ] || exit 9\n"
                                     "{ pwd; ls; cat candidates.txt; } > out.css\n", 0755));
  auto listed = Compile(base::Background(), lists, "<p class='prose a'>");
  ASSERT_TRUE(listed) << listed.error().message();
  auto lines = base::Split(*listed, "\n");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_TRUE(fp::Base(lines[0]).starts_with("fernwick-tailwind-"));
  EXPECT_FALSE(base::Exists(lines[0]));
  EXPECT_EQ(base::Join(std::vector<std::string>(lines.begin() + 1, lines.begin() + 6), " "),
            "candidates.txt ephemeral.js in.css out.css hidden");
  EXPECT_TRUE(base::HasSuffix(*listed, "absolute\nprose\na\n"));
}

// A compiler that never finishes is stopped at the limit (this takes the
// whole 30 seconds: the limit has no shorter setting).
TEST(Tailwind, SlowCompilerTimesOut) {
  base::ScopedTempDir tmp{"fw-tailwind-"};
  const std::string hangs = tmp.Sub("hangs");
  ASSERT_TRUE(base::WriteFile(hangs, "#!/bin/sh\necho started >&2\nexec sleep 600\n", 0755));
  auto hung = Compile(base::Background(), hangs, "<p class='a'>");
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error().message(), "tailwind: compile timed out after 30s");
}

// The compiler this build carries installs itself into the folder it is
// given and compiles a page's classes, whatever FERNWICK_TAILWIND_BIN says.
TEST(Tailwind, TheCarriedCompilerInstallsAndCompiles) {
  ASSERT_FALSE(CarriedProgram().empty()) << "run scripts/setup: the build packs the compiler it installs";
  base::ScopedTempDir tmp{"fw-tailwind-"};
  ::setenv(std::string(kBinEnv).c_str(), "/nonexistent/tailwindcss", 1);
  const std::string bin = tmp.Sub("tailwind/bin");
  auto css = CompileDocument(base::Background(), bin, "<article class=\"prose\"><p class='ephemeral-drag:opacity-50'>");
  ::unsetenv(std::string(kBinEnv).c_str());
  ASSERT_TRUE(css) << css.error().message();
  for (const char* rule : {".prose {", ".ephemeral-drag\\:opacity-50 {", ".hidden {"}) {
    EXPECT_TRUE(base::Contains(*css, rule)) << rule;
  }
  auto sum = ParseSum(CarriedSum());
  ASSERT_TRUE(sum);
  const std::string program = fp::Join(bin, "4.1.17-" + sum->digest.substr(0, 12) + "/tailwindcss");
  EXPECT_TRUE(FileMatches(program, *sum));
}

TEST(Tailwind, RealCompilerMakesTheRules) {
  ASSERT_TRUE(base::Exists(fp::Join(base::Getenv("FW_SOURCE_DIR"), "core/carried/css_compiler/compiler/node_modules")))
      << "run scripts/setup: it installs the compiler";
  auto css = Compile(base::Background(), RealCompiler(),
                     "<article class=\"prose\"><input class='form-input ephemeral-drag:opacity-50'></article>");
  ASSERT_TRUE(css) << css.error().message();
  for (const char* rule : {".prose {", ".form-input {", ".ephemeral-drag\\:opacity-50 {", "&[ephemeral~=\"drag\"]",
                           ".hidden {", ".sr-only {", ".absolute {"})
    EXPECT_TRUE(base::Contains(*css, rule)) << rule;
}

}  // namespace
}  // namespace fernwick::tailwind
