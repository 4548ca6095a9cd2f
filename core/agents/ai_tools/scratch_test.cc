#include "core/agents/ai_tools/scratch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/private_dir.h"
#include "lib/base/process.h"

namespace fernwick::aitools {
namespace {

TEST(Scratch, RootPlaceAndPerCallFolders) {
  EXPECT_EQ(ScratchRoot("/run/user/1000", "/c/aitools"), "/run/user/1000/fernwick-ai-tools");
  EXPECT_EQ(ScratchRoot("", "/c/aitools"), "/c/aitools/scratch");
  EXPECT_EQ(ScratchRoot("relative", "/c/aitools"), "/c/aitools/scratch");

  base::ScopedTempDir tmp;
  const std::string root = tmp.Sub("run/fernwick-ai-tools");
  ASSERT_TRUE(base::MkdirAll(root + "/old-call", 0700));
  ASSERT_TRUE(base::WriteFile(root + "/old-call/auth.json", "{}"));
  auto scratch = Scratch::Open(root);
  ASSERT_TRUE(scratch) << scratch.error().message();
  EXPECT_FALSE(base::Exists(root + "/old-call")) << "emptied at start";
  auto a = scratch->NewCallDir("codex-");
  auto b = scratch->NewCallDir("codex-");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(base::Stat(*a)->perm(), 0700u);
}

TEST(Scratch, RefusesARootThatIsNotPrivate) {
  base::ScopedTempDir tmp;
  // A link to a folder of our own, and a folder others may enter.
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("real"), 0700));
  ASSERT_TRUE(base::Symlink(tmp.Sub("real"), tmp.Sub("link")));
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("open"), 0700));
  ASSERT_TRUE(base::Chmod(tmp.Sub("open"), 0755));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("open/keep"), "x"));
  for (const std::string& root : {tmp.Sub("link"), tmp.Sub("open")}) {
    SCOPED_TRACE(root);
    auto s = Scratch::Open(root);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().Is(base::kNotPrivate)) << s.error().message();
  }
  EXPECT_TRUE(base::Exists(tmp.Sub("open/keep"))) << "a refused root is never emptied";
}

// Another account makes the root first, as it could under a shared /tmp.
TEST(Scratch, ARootMadeFirstByAnotherAccountIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a folder as another account needs root";
  if (!base::LookPath("setpriv")) GTEST_SKIP() << "setpriv is not installed";
  base::ScopedTempDir tmp;
  ASSERT_TRUE(base::Chmod(tmp.path(), 0755));
  const std::string shared = tmp.Sub("shared");
  ASSERT_TRUE(base::MkdirAll(shared, 0700));
  ASSERT_TRUE(base::Chmod(shared, 01777));
  const std::string root = shared + "/fernwick-ai-tools";
  base::ProcessOptions opts;
  opts.argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "sh", "-c",
               "mkdir -m 0700 '" + root + "' && echo planted > '" + root + "/swap'"};
  auto r = base::Run(opts, "", std::chrono::seconds(30));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(r->status.ok()) << r->err;
  auto s = Scratch::Open(root);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(base::kNotPrivate)) << s.error().message();
  EXPECT_TRUE(base::Exists(root + "/swap"));
}

}  // namespace
}  // namespace fernwick::aitools
