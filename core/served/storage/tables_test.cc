#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/served/storage/media_types.h"
#include "core/served/storage/service_peer.h"
#include "core/served/storage/write_kinds.h"

namespace fernwick::served {
namespace {

TEST(MediaTypes, KeysAreExactlyTheCommittedList) {
  const char* source = std::getenv("FW_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "run under ctest (FW_SOURCE_DIR names the source tree)";
  std::ifstream in(std::string(source) + "/core/served/storage/testdata/media_type_keys.txt");
  ASSERT_TRUE(in.good());
  std::vector<std::string> want;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) want.push_back(line);
  ASSERT_EQ(want.size(), 1069u);
  std::vector<std::string> got;
  for (const auto& r : MediaTypeTable()) got.emplace_back(r.ext);
  EXPECT_EQ(got, want);  // same keys, in ascending order (the lookup relies on it)
  for (const auto& r : MediaTypeTable()) EXPECT_NE(r.type.find('/'), std::string_view::npos) << r.ext;
}

TEST(MediaTypes, Lookup) {
  struct Case {
    const char* name;
    const char* type;
    const char* content_type;
  } cases[] = {
      {"a.CJS", "application/octet-stream", "application/octet-stream"},
      {"x.ts", "video/mp2t", "video/mp2t"},
      {"notes.txt", "text/plain", "text/plain; charset=UTF-8"},
      {"logo.PNG", "image/png", "image/png"},
      {"app.mjs", "application/javascript", "application/javascript; charset=UTF-8"},
      {"data.json", "application/json", "application/json; charset=UTF-8"},
      {"page.html", "text/html", "text/html; charset=UTF-8"},
      {"pic.avif", "application/octet-stream", "application/octet-stream"},
      {"pic.heic", "application/octet-stream", "application/octet-stream"},
      {"c.tsx", "application/octet-stream", "application/octet-stream"},
      {"Makefile", "application/octet-stream", "application/octet-stream"},
      {"dir.d/README", "application/octet-stream", "application/octet-stream"},
      {"a\\b.css", "text/css", "text/css; charset=UTF-8"},
      {"feed.rss", "application/rss+xml", "application/rss+xml"},
      {"song.aac", "audio/x-aac", "audio/x-aac"},
      {"f.woff2", "font/woff2", "font/woff2"},
      {"g.svgz", "image/svg+xml", "image/svg+xml"},
      {"m.mml", "text/mathml", "text/mathml; charset=UTF-8"},
      {"html", "text/html", "text/html; charset=UTF-8"},
      {"a.zmm", "application/vnd.handheld-entertainment+xml", "application/vnd.handheld-entertainment+xml"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MediaTypeOf(c.name), c.type) << c.name;
    EXPECT_EQ(ContentTypeOf(MediaTypeOf(c.name)), c.content_type) << c.name;
  }
}

TEST(ExtensionSets, Members) {
  EXPECT_TRUE(IsRefusedUploadExt(".CJS"));
  EXPECT_TRUE(IsRefusedUploadExt(".fernwick"));
  EXPECT_FALSE(IsRefusedUploadExt(".png"));
  EXPECT_TRUE(IsActiveMarkupExt(".XHT"));
  EXPECT_FALSE(IsActiveMarkupExt(".svg"));
  EXPECT_TRUE(IsRenderedPageExt(".svgz"));
  EXPECT_FALSE(IsRenderedPageExt(".shtml"));
}

TEST(ServicePeer, Table) {
  const std::string secret(64, 'a'), epoch = "0123456789abcdef";
  struct Case {
    std::string address;
    bool ok;
  } cases[] = {
      {"http://127.0.0.1:4545", true},
      {"http://127.0.0.1:4545/", true},
      {"http://127.0.0.1:1", true},
      {"http://127.0.0.1:65535/", true},
      {"http://127.0.0.1:", false},
      {"http://127.0.0.1:0", false},
      {"http://127.0.0.1:65536", false},
      {"http://127.0.0.1:004545", false},
      {"http://127.0.0.1:80@example.org/", false},
      {"http://127.0.0.1:80/@example.org", false},
      {"http://127.0.0.1:80/path", false},
      {"http://127.0.0.1:80?x=1", false},
      {"http://127.0.0.1:80#f", false},
      {"http://127.0.0.1:80:81", false},
      {"http://127.0.0.1.example.org:80", false},
      {"http://localhost:4545", false},
      {"https://127.0.0.1:4545", false},
      {"HTTP://127.0.0.1:4545", false},
      {"http://user@127.0.0.1:4545", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidServicePeer(c.address, secret, epoch), c.ok) << c.address;
  EXPECT_FALSE(ValidServicePeer("http://127.0.0.1:4545", std::string(64, 'A'), epoch));
  EXPECT_FALSE(ValidServicePeer("http://127.0.0.1:4545", std::string(63, 'a'), epoch));
  EXPECT_FALSE(ValidServicePeer("http://127.0.0.1:4545", secret, "0123456789ABCDEF"));
  EXPECT_FALSE(ValidServicePeer("http://127.0.0.1:4545", secret, "0123456789abcde"));
}

TEST(WriteKinds, Table) {
  struct Case {
    const char* kind;
    bool known;
    const char* lane;
    const char* origin;
  } cases[] = {{"browser-save", true, "save", "save"},   {"data-api", true, "save", "api"},
               {"restore", true, "replace", ""},         {"guard-restore", true, "replace", ""},
               {"sync-download", true, "exact", ""},     {"external-rebase", true, "external-rebase", ""},
               {"workspace", true, "", ""},              {"create", true, "create", ""},
               {"Browser-Save", false, "", ""},          {"", false, "", ""}};
  for (const auto& c : cases) {
    auto k = WriteKindOf(c.kind);
    ASSERT_EQ(k.has_value(), c.known) << c.kind;
    if (!k) continue;
    EXPECT_EQ(k->lane, c.lane) << c.kind;
    EXPECT_EQ(k->origin, c.origin) << c.kind;
  }
  auto flags = [](const char* kind) {
    auto k = StructureKindOf(kind);
    if (!k) return std::string("none");
    return std::string{k->retire ? 'r' : '-', k->copy ? 'c' : '-', k->cross_device ? 'x' : '-',
                       k->exclusive ? 'e' : '-', k->free_name ? 'f' : '-'};
  };
  EXPECT_EQ(flags("move"), "--xe-");
  EXPECT_EQ(flags("trash"), "r-xe-");
  EXPECT_EQ(flags("duplicate"), "-c-e-");
  EXPECT_EQ(flags("sync-move"), "--xe-");
  EXPECT_EQ(flags("sync-trash"), "r-x-f");
  EXPECT_EQ(flags("copy"), "none");
}

}  // namespace
}  // namespace fernwick::served
