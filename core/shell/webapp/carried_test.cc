#include "core/shell/webapp/carried.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "lib/base/crypto.h"
#include "lib/json/reader.h"

namespace fernwick::dashapp {
namespace {

// The application's manifest lists exactly the carried files, with their
// true sizes and digests, and names an entry module and a style sheet.
TEST(LocalApp, ManifestDescribesTheCarriedFiles) {
  const FileMap& files = LocalAppFiles();
  ASSERT_TRUE(files.contains("manifest.json"));
  auto m = json::Read(files.at("manifest.json"));
  ASSERT_TRUE(m) << m.error().message();
  const json::Object& o = m->object();
  EXPECT_EQ(o.Find("protocol")->IntOr(0), 1);
  EXPECT_EQ(o.Find("version")->IntOr(0), 1);
  const json::Object& entry = o.Find("entry")->object();
  const std::string js = entry.Find("javascript")->string();
  ASSERT_FALSE(js.empty());
  ASSERT_EQ(entry.Find("css")->array().size(), 1u);
  const std::string css = entry.Find("css")->array()[0].string();
  std::set<std::string> listed;
  int fonts = 0;
  for (const json::Value& a : o.Find("assets")->array()) {
    const std::string path = a.object().Find("path")->string();
    listed.insert(path);
    ASSERT_TRUE(files.contains(path)) << path;
    std::string_view bytes = files.at(path);
    EXPECT_EQ(a.object().Find("bytes")->IntOr(-1), static_cast<int64_t>(bytes.size())) << path;
    EXPECT_EQ(a.object().Find("sha256")->string(), base::Sha256Hex(bytes)) << path;
    if (path.ends_with(".woff2")) {
      ++fonts;
      EXPECT_TRUE(bytes.starts_with("wOF2")) << path;
    }
  }
  EXPECT_EQ(fonts, 9);
  EXPECT_TRUE(listed.contains(js));
  EXPECT_TRUE(listed.contains(css));
  EXPECT_EQ(listed.size() + 1, files.size());
  // The entry module reads the page token from its meta element and mounts
  // into the workspace root.
  EXPECT_NE(files.at(js).find("workspace-token"), std::string_view::npos);
  EXPECT_NE(files.at(js).find("workspace-root"), std::string_view::npos);
  // Every font the style sheet names is carried beside it.
  std::string_view sheet = files.at(css);
  for (const std::string& p : listed) {
    if (p.ends_with(".woff2")) {
      EXPECT_NE(sheet.find(p.substr(p.rfind('/') + 1)), std::string_view::npos) << p;
    }
  }
}

}  // namespace
}  // namespace fernwick::dashapp
