#include "core/program/effects/document_effects.h"

#include <gtest/gtest.h>

namespace fernwick::host {
namespace {

TEST(VersionsRoute, InsideItsServedFolderElseAmongTheRecentDocuments) {
  appcore::DocumentFact doc{.id = "d1", .name = "a b.html", .path = "/h/Notes/sub/a b.html", .folder_id = "f1"};
  std::vector<appcore::FolderFact> folders = {
      {.id = "f0", .path = "/h/Other", .served = true},
      {.id = "f1", .path = "/h/Notes", .served = true},
  };
  EXPECT_EQ(VersionsRoute(doc, folders), "/roots/f1/document?path=sub%2Fa+b.html&panel=versions");
  folders[1].served = false;
  EXPECT_EQ(VersionsRoute(doc, folders), "/recent/d1/versions");
  folders[1] = {.id = "f1", .path = "/h/Elsewhere", .served = true};
  EXPECT_EQ(VersionsRoute(doc, folders), "/recent/d1/versions");
  doc.folder_id = "";
  EXPECT_EQ(VersionsRoute(doc, {}), "/recent/d1/versions");
}

}  // namespace
}  // namespace fernwick::host
