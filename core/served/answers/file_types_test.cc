#include "core/served/answers/file_types.h"

#include <gtest/gtest.h>

namespace fernwick::servedfront {
namespace {

TEST(FileTypes, ContentTypes) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"notes.txt", "text/plain; charset=UTF-8"},
      {"app.mjs", "application/javascript; charset=UTF-8"},
      {"data.json", "application/json; charset=UTF-8"},
      {"logo.png", "image/png"},
      {"x.ts", "video/mp2t"},
      {"A.HTML", "text/html; charset=UTF-8"},
      {"x.fernwick", "application/octet-stream"},
      {"x.tsx", "application/octet-stream"},
      {"dir.d/README", "application/octet-stream"},
      {"a.webmanifest", "application/manifest+json"},
      {"s.svgz", "image/svg+xml"},
      {"x.wasm", "application/wasm"},
  };
  for (const Case& c : cases) EXPECT_EQ(MimeTypeFor(c.path), c.type) << c.path;
  EXPECT_EQ(MimeExtensionFor("a\\b.TXT"), "txt");
  EXPECT_EQ(MimeExtensionFor("noext"), "noext");
}

TEST(FileTypes, PagesAndActiveContent) {
  for (const char* page :
       {"a.html", "A.HTM", "b.fernwick", "c.xhtml", "d.xml", "e.svg", "f.svgz", "g.html.gz", "h.svg.br", "dir/x.html"})
    EXPECT_TRUE(RendersAsPage(page)) << page;
  for (const char* other : {"a.txt", "a.gz", "html", "a.html.bak", "a.js"}) EXPECT_FALSE(RendersAsPage(other)) << other;

  for (const char* refused : {"a.html", "a.JS", "a.cjs", "a.rss", "a.xsl", "a.xht", "a.mml"})
    EXPECT_TRUE(RefusedUploadPath(refused)) << refused;
  for (const char* kept : {"a.svg", "a.svgz", "README", "a.png", "a.txt", "a.json"})
    EXPECT_FALSE(RefusedUploadPath(kept)) << kept;
  EXPECT_TRUE(ActiveContentType("application/rss+xml"));
  EXPECT_FALSE(ActiveContentType("image/svg"));
  EXPECT_TRUE(InUploadsFolder("notes/Assets-Trip/p.html"));
  EXPECT_TRUE(InUploadsFolder("assets-x/p.html"));
  EXPECT_FALSE(InUploadsFolder("p.html"));
  EXPECT_FALSE(InUploadsFolder("assets-x/sub/p.html"));
}

}  // namespace
}  // namespace fernwick::servedfront
