#include "app/platform/desktop_chooser.h"

#include <gtest/gtest.h>

namespace fernwick::app::platform {
namespace {

TEST(DesktopChooser, ArgumentsFiltersAndExtensions) {
  EXPECT_EQ(AnyCaseGlob("fernwick"), "*.[fF][eE][rR][nN][wW][iI][cC][kK]");
  EXPECT_EQ(AnyCaseGlob("h5"), "*.[hH]5");
  using V = std::vector<std::string>;
  EXPECT_EQ(ZenityArguments(ChooserPick::folder, {}, ""), (V{"--file-selection", "--timeout=120", "--directory"}));
  EXPECT_EQ(ZenityArguments(ChooserPick::file, ChooserLists::install, ""),
            (V{"--file-selection", "--timeout=120", "--file-filter=*.[hH][tT][mM][lL] *.[fF][eE][rR][nN][wW][iI][cC][kK]"}));
  EXPECT_EQ(ZenityArguments(ChooserPick::destination, ChooserLists::save, "notes \"1\".html"),
            (V{"--file-selection", "--timeout=120", "--save", "--confirm-overwrite", "--title=Recover missing file",
               "--filename=notes \"1\".html",
               "--file-filter=*.[hH][tT][mM][lL] *.[hH][tT][mM] *.[fF][eE][rR][nN][wW][iI][cC][kK]"}));
  struct Case {
    const char* path;
    bool install, open;
  };
  for (const Case& c : std::vector<Case>{{"/a/X.HTML", true, true},
                                         {"/a/x.htm", false, true},
                                         {"/a/y.Fernwick", true, true},
                                         {"/a.html/notes", false, false},
                                         {"/a/.html", false, false},
                                         {"/a/x.html.txt", false, false},
                                         {"x.html", true, true}}) {
    EXPECT_EQ(HasListedExtension(c.path, ChooserLists::install), c.install) << c.path;
    EXPECT_EQ(HasListedExtension(c.path, ChooserLists::open), c.open) << c.path;
  }
}

TEST(DesktopChooser, AChosenPathKeepsOneSlashBetweenItsParts) {
  struct Case {
    const char* given;
    const char* kept;
  } cases[] = {
      {"//var/tmp/site", "/var/tmp/site"}, {"/home/me//notes.html", "/home/me/notes.html"},
      {"/home/me/site/", "/home/me/site"}, {"/", "/"},
      {"/home/a b/x.htm", "/home/a b/x.htm"},
  };
  for (const Case& c : cases) EXPECT_EQ(ChosenPath(c.given), c.kept) << c.given;
}

}  // namespace
}  // namespace fernwick::app::platform
