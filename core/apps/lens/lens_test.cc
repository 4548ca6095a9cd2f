#include "core/apps/lens/lens.h"

#include <gtest/gtest.h>

namespace fernwick::applens {
namespace {

TEST(ActiveMarkupPath, LastExtensionAndCompressedForms) {
  struct Case {
    std::string_view path;
    bool active;
  } cases[] = {
      {"a.html", true},     {"a.HTM", true},       {"d/feed.xml", true},   {"x.svg", false},
      {"feed.xml.gz", true}, {"page.htm.br", true}, {"feed.xml.GZ", false}, {"a.gz", false},
      {"dir.html/x", false}, {"README", false},     {"a.png", false},       {"a.xhtml.gz", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ActiveMarkupPath(c.path), c.active) << c.path;
}

}  // namespace
}  // namespace fernwick::applens
