#include "core/program/script_fixes/kept_copies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "lib/base/file_util.h"

namespace fernwick::scriptfix {
namespace {

TEST(KeptCopy, KnownAgainOnlyWhileItsFilesStayTheSame) {
  base::ScopedTempDir dir;
  const std::string address = "https://cdn.test/x@1.2.3/x.js";
  const std::string key = pageapps::ScriptCacheKey(address);
  EXPECT_FALSE(KeptCopy(dir.path(), key));
  ASSERT_TRUE(pageapps::WriteCachedScriptOnce(dir.path(), key, address, "x();\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // settled
  for (int i = 0; i < 2; i++) {
    auto meta = KeptCopy(dir.path(), key);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->url, address);
  }
  // The same number of other bytes: no longer a valid copy.
  ASSERT_TRUE(base::WriteFile(pageapps::ScriptCacheDir(dir.path()) + "/" + key + ".js", "y();\n"));
  EXPECT_FALSE(KeptCopy(dir.path(), key));
  EXPECT_FALSE(KeptCopy(dir.path(), "ABC"));
  EXPECT_FALSE(KeptCopy("", key));
}

}  // namespace
}  // namespace fernwick::scriptfix
