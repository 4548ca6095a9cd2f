#include "core/apps/store/names.h"

#include <gtest/gtest.h>

#include "core/apps/store/ids.h"
#include "core/apps/store/paths.h"
#include "lib/base/file_util.h"

namespace fernwick::pageapps {
namespace {

TEST(Names, CleaningForFileNames) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  ..My/App:\tOne  ", "My-App-One"},
      {"Notes\\2024", "Notes-2024"},
      {"a \u00a0 b\u3000c", "a b c"},
      {"\u200bsoft\u00adhy\ufeffphen", "softhyphen"},
      {"line\u2028break", "linebreak"},
      {". . .hidden", "hidden"},
      {"\u200b\u200e\u2060", ""},
      {std::string(70, 'x'), std::string(64, 'x')},
      // Cut at 64 code points, then the space at the new end goes.
      {std::string(63, 'y') + "  z", std::string(63, 'y')},
      {std::string(63, 'y') + "\u00e9\u00e9", std::string(63, 'y') + "\u00e9"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanName(c.in), c.want) << c.in;

  EXPECT_EQ(SafeName("\u200b\u2060", ""), "Untitled");
  EXPECT_EQ(SafeName("::", "x"), "--");
  EXPECT_EQ(SafeName("  ", " Fallback/One "), "Fallback-One");
}

TEST(Names, HiddenCharacters) {
  for (char32_t r : {U'\0', U'\x1f', U'\x7f', U'\x9f', U'\u00ad', U'\u200b', U'\u200f', U'\u202a', U'\u202e',
                     U'\u2060', U'\u2064', U'\ufeff', U'\u2028', U'\u2029', U'\U000E0001'}) {
    EXPECT_TRUE(HiddenRune(r)) << static_cast<uint32_t>(r);
  }
  for (char32_t r : {U' ', U'a', U'\u00a0', U'\u00e9', U'\u2010', U'\u2065', U'\ufefe', U'\U0001F600'}) {
    EXPECT_FALSE(HiddenRune(r)) << static_cast<uint32_t>(r);
  }
}

TEST(Names, InstallIDs) {
  for (std::string_view id : {"0123456789abcdef", "ffffffffffffffff"}) EXPECT_TRUE(ValidID(id)) << id;
  for (std::string_view id : {"0123456789ABCDEF", "0123456789abcde", "0123456789abcdef0", "0123456789abcdeg", ""}) {
    EXPECT_FALSE(ValidID(id)) << id;
  }
  std::string a = NewID(), b = NewID();
  EXPECT_TRUE(ValidID(a)) << a;
  EXPECT_NE(a, b);
}

TEST(Paths, TrashFolders) {
  struct Case {
    std::string path;
    bool want;
  } cases[] = {
      {"/home/p/.local/share/Trash/files/App.desktop", true},
      {"/home/p/.Trash/App.app", true},
      {"/media/usb/.Trash-1000/files/a.html", true},
      {"C:\\$RECYCLE.BIN\\S-1-5\\app.lnk", true},
      {"c:\\$Recycle.Bin\\x", true},
      {"/home/p/Trash/notes/a.html", false},
      {"/home/p/Trashy/files/a.html", false},
      {"/home/p/Apps/App.desktop", false},
  };
  for (const Case& c : cases) EXPECT_EQ(InTrash(c.path), c.want) << c.path;
}

TEST(Paths, LauncherPresence) {
  base::ScopedTempDir dir;
  ASSERT_TRUE(base::WriteFile(dir.Sub("app.desktop"), "[Desktop Entry]\n"));
  ASSERT_TRUE(base::MkdirAll(dir.Sub("App.app")));
  ASSERT_TRUE(base::Symlink(dir.Sub("app.desktop"), dir.Sub("link.desktop")));
  ASSERT_TRUE(base::Symlink(dir.Sub("App.app"), dir.Sub("Link.app")));
  ASSERT_TRUE(base::MkdirAll(dir.Sub("folder.DESKTOP")));
  ASSERT_TRUE(base::MkdirAll(dir.Sub(".Trash/Old.app")));
  struct Case {
    std::string path;
    bool want;
  } cases[] = {
      {dir.Sub("app.desktop"), true},
      {dir.Sub("link.desktop"), false},  // a link to an entry is no entry
      {dir.Sub("App.app"), true},
      {dir.Sub("Link.app"), true},        // a link to a bundle is followed
      {dir.Sub("folder.DESKTOP"), false},  // an entry must be a file
      {dir.Sub(".Trash/Old.app"), false},
      {dir.Sub("missing.app"), false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LauncherPresent(c.path), c.want) << c.path;
}

TEST(Paths, SameDocumentPath) {
  base::ScopedTempDir dir;
  ASSERT_TRUE(base::WriteFile(dir.Sub("Notes.html"), "<html></html>"));
  ASSERT_TRUE(base::WriteFile(dir.Sub("notes.html"), "<html></html>"));  // this file system keeps case
  ASSERT_TRUE(base::WriteFile(dir.Sub("Other.html"), "<html></html>"));
  ASSERT_TRUE(base::WriteFile(dir.Sub("Doc.html"), "<html></html>"));
  ASSERT_TRUE(base::Link(dir.Sub("Doc.html"), dir.Sub("doc.html")));  // one file, two spellings
  struct Case {
    std::string a, b;
    bool want;
  } cases[] = {
      {dir.Sub("Notes.html"), dir.path() + "//./Notes.html", true},
      {dir.Sub("Notes.html"), dir.Sub("notes.html"), false},  // two files
      {dir.Sub("Doc.html"), dir.Sub("doc.html"), true},
      {dir.Sub("Notes.html"), dir.Sub("Other.html"), false},
      {dir.Sub("Gone.html"), dir.Sub("gone.html"), true},  // neither can be examined
      {dir.Sub("Notes.html"), dir.Sub("NOTES.HTML"), true},  // one cannot be examined
  };
  for (const Case& c : cases) EXPECT_EQ(SameDocumentPath(c.a, c.b), c.want) << c.a << " " << c.b;
}

}  // namespace
}  // namespace fernwick::pageapps
