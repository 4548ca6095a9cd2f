#include "core/pages/site/asset_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/http/recorder.h"

namespace fernwick::server {
namespace {

TEST(AssetRules, TypeRulesByExtensionAndFolder) {
  const std::pair<std::string, bool> refused[] = {
      {".html", true}, {".HTM", true},  {".fernwick", true}, {".xml", true},  {".rss", true},  {".js", true},
      {".MJS", true},  {".ecma", true}, {".svg", false},     {".SVGZ", false}, {".css", false}, {".png", false},
      {"", false},     {".gz", false},  {".json", false},
  };
  for (const auto& [ext, want] : refused) EXPECT_EQ(RefusedUpload(ext), want) << ext;

  const std::pair<std::string, std::string> exts[] = {
      {"app.js.gz", ".js"}, {"app.JS.br", ".js"}, {"lib.js.GZ", ".gz"}, {"data.gz", ""},
      {"a/b.Css", ".css"},  {"noext", ""},
  };
  for (const auto& [name, want] : exts) EXPECT_EQ(UncompressedExt(name), want) << name;

  const std::pair<std::string, bool> pages[] = {
      {"/h/a.html", true}, {"/h/a.html.gz", true}, {"/h/a.js", false}, {"/h/a.mjs.br", false},
      {"/h/a.svg", false}, {"/h/a.xml", true},     {"/h/a.txt", false},
  };
  for (const auto& [path, want] : pages) EXPECT_EQ(RendersAsPage(path), want) << path;

  EXPECT_TRUE(InAssetsFolder("/h/Assets-Report/page.html"));
  EXPECT_TRUE(InAssetsFolder("/h/assets-1/x.js"));
  EXPECT_FALSE(InAssetsFolder("/h/assets-1/sub/x.js"));
  EXPECT_FALSE(InAssetsFolder("/h/my-assets-1/x.js"));
  EXPECT_TRUE(IsWatchedAssetName("/h/a.CSS"));
  EXPECT_FALSE(IsWatchedAssetName("/h/a.js.gz"));
}

TEST(AssetRules, SidecarNamesAndEntityTagMatches) {
  Sidecar br = SidecarEncoding("lib.js.br");
  EXPECT_TRUE(br.is_sidecar);
  EXPECT_EQ(br.encoding, "br");
  EXPECT_EQ(br.name, "lib.js");
  Sidecar gz = SidecarEncoding("lib.js.gz");
  EXPECT_EQ(gz.encoding, "gzip");
  EXPECT_EQ(gz.name, "lib.js");
  EXPECT_FALSE(SidecarEncoding("lib.js.GZ").is_sidecar);
  EXPECT_FALSE(SidecarEncoding("lib.js").is_sidecar);

  const std::string tag = "\"c5-abc\"";
  const std::pair<std::string, bool> cases[] = {
      {"", false},           {tag, true},       {"W/" + tag, true}, {"*", true}, {" \"x\" , " + tag + " ", true},
      {"\"x\", \"y\"", false}, {"c5-abc", false}, {"w/" + tag, false},
  };
  for (const auto& [header, want] : cases) EXPECT_EQ(EtagMatches(header, tag), want) << header;
}

TEST(AssetRules, ContentTagUpTo32MiBStampTagAbove) {
  base::ScopedTempDir tmp("fw-asset-tag-");
  const std::string small = tmp.Sub("small.css");
  ASSERT_TRUE(base::WriteFile(small, "body{color:red}\n"));
  int fd = ::open(small.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 4, SEEK_SET), 4);
  struct stat st{};
  ASSERT_EQ(::fstat(fd, &st), 0);
  auto tag = AssetETag(fd, st);
  ASSERT_TRUE(tag);
  EXPECT_EQ(*tag, "\"c10-" + base::Sha256Hex("body{color:red}\n").substr(0, 32) + "\"");
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 4);  // the whole file, the offset left where it was
  // The tag is remembered by identity, size and times: the same status
  // answers it without reading the file again, and a status with another
  // modification time reads the bytes anew.
  ::close(fd);
  ASSERT_TRUE(base::WriteFile(small, "body{color:blu}\n"));  // same size
  fd = ::open(small.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);
  EXPECT_EQ(*AssetETag(fd, st), "\"c10-" + base::Sha256Hex("body{color:red}\n").substr(0, 32) + "\"");
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3);
  struct stat moved = st;
  moved.st_mtim.tv_sec += 1;
  EXPECT_EQ(*AssetETag(fd, moved), "\"c10-" + base::Sha256Hex("body{color:blu}\n").substr(0, 32) + "\"");
  ::close(fd);

  // A sparse 40 MiB file: the stamp tag, from the status alone.
  const std::string big = tmp.Sub("video.mp4");
  fd = ::open(big.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 40 << 20), 0);
  ASSERT_EQ(::fstat(fd, &st), 0);
  tag = AssetETag(fd, st);
  ASSERT_TRUE(tag);
  int64_t ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  EXPECT_EQ(*tag, fmt::format("\"m{:x}-2800000\"", ns));
  ::close(fd);
}

TEST(AssetRules, HeadersByNameAndAttachment) {
  struct Case {
    std::string name;
    bool attachment;
    std::string type, disposition;
  };
  const Case cases[] = {
      {"style.css", false, "text/css; charset=utf-8", ""},
      {"app.js.gz", false, "text/javascript; charset=utf-8", ""},
      {"pic.svg", false, "image/svg+xml", "attachment"},
      {"report.fernwick", true, "text/html; charset=utf-8", "attachment"},
      {"blob.unknown", false, "application/octet-stream", ""},
  };
  for (const auto& c : cases) {
    http::ResponseRecorder w;
    SetAssetHeaders(w, c.name, c.attachment);
    EXPECT_EQ(w.header().Get("Content-Type"), c.type) << c.name;
    EXPECT_EQ(w.header().Get("Content-Disposition"), c.disposition) << c.name;
    EXPECT_EQ(w.header().Get("X-Content-Type-Options"), "nosniff") << c.name;
  }
}

}  // namespace
}  // namespace fernwick::server
