#include "app/platform/download_mark.h"

#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "lib/base/file_util.h"

namespace fernwick::app::platform {
namespace {

std::optional<std::string> Origin(const std::string& path) {
  char buf[1024];
  const ssize_t n = ::lgetxattr(path.c_str(), kOriginAttribute, buf, sizeof buf);
  if (n < 0) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
}

TEST(MarkDownloaded, OnlyWebSourcesAreRecorded) {
  base::ScopedTempDir dir("fw-downloads-");
  const std::string probe = dir.Sub("probe");
  ASSERT_TRUE(base::WriteFile(probe, "x").has_value());
  if (::lsetxattr(probe.c_str(), "user.fw.probe", "1", 1, 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes: " << std::strerror(errno);
  }
  struct Case {
    std::string file;
    std::optional<std::string> source;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"a.pdf", "https://example.com/a.pdf", "https://example.com/a.pdf"},
      {"b.csv", "HTTP://n.localhost:4545/b.csv", "HTTP://n.localhost:4545/b.csv"},
      {"c.txt", "blob:http://n.localhost:4545/1", std::nullopt},
      {"d.txt", "data:text/plain,hi", std::nullopt},
      {"e.txt", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Sub(c.file);
    ASSERT_TRUE(base::WriteFile(path, "x").has_value());
    MarkDownloaded(path, c.source);
    EXPECT_EQ(Origin(path), c.want) << c.file;
  }
  // A file that is gone is no error.
  MarkDownloaded(dir.Sub("gone"), "https://example.com/");
}

}  // namespace
}  // namespace fernwick::app::platform
