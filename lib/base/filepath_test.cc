#include "lib/base/filepath.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace base::filepath {
namespace {

TEST(Filepath, CleanTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"abc", "abc"}, {"abc/def", "abc/def"}, {".", "."}, {"..", ".."}, {"../..", "../.."},
      {"../../abc", "../../abc"}, {"/abc", "/abc"}, {"/", "/"}, {"", "."}, {"abc/", "abc"},
      {"./", "."}, {"../", ".."}, {"/abc/", "/abc"}, {"abc//def//ghi", "abc/def/ghi"}, {"//abc", "/abc"},
      {"///abc", "/abc"}, {"//abc//", "/abc"}, {"abc/./def", "abc/def"}, {"/./abc/def", "/abc/def"},
      {"abc/.", "abc"}, {"abc/def/ghi/../jkl", "abc/def/jkl"}, {"abc/def/../ghi/../jkl", "abc/jkl"},
      {"abc/def/..", "abc"}, {"abc/def/../..", "."}, {"/abc/def/../..", "/"}, {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"}, {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"}, {"/../abc", "/abc"},
      {"abc/./../def", "def"}, {"abc//./../def", "def"}, {"abc/../../././../def", "../../def"},
      {"a/..b/c", "a/..b/c"}, {".../x", ".../x"},
  };
  for (auto [in, want] : cases) {
    EXPECT_EQ(Clean(in), want) << in;
    EXPECT_EQ(Clean(want), want) << "idempotent " << want;
  }
}

TEST(Filepath, JoinSplitDirBaseExt) {
  EXPECT_EQ(Join("a", "b", "c"), "a/b/c");
  EXPECT_EQ(Join("a", "b/c"), "a/b/c");
  EXPECT_EQ(Join("a/b", "/c"), "a/b/c");
  EXPECT_EQ(Join("a/b", "../../../xyz"), "../xyz");
  EXPECT_EQ(Join("", ""), "");
  EXPECT_EQ(Join("", "a"), "a");
  EXPECT_EQ(Join("/", "a"), "/a");
  EXPECT_EQ(Join(std::string("/x"), std::string_view("y/")), "/x/y");

  const std::tuple<const char*, const char*, const char*, const char*> parts[] = {
      // path, Dir, Base, Ext
      {"/foo/bar/baz.js", "/foo/bar", "baz.js", ".js"},
      {"/foo/bar/baz/", "/foo/bar/baz", "baz", ""},
      {"/dirty//path///", "/dirty/path", "path", ""},
      {"dev.txt", ".", "dev.txt", ".txt"},
      {"../todo.txt", "..", "todo.txt", ".txt"},
      {"main.test.js", ".", "main.test.js", ".js"},
      {"a.b/c", "a.b", "c", ""},
      {"..", ".", "..", "."},
      {".", ".", ".", "."},
      {"/", "/", "/", ""},
      {"", ".", ".", ""},
  };
  for (auto [p, d, b, e] : parts) {
    EXPECT_EQ(Dir(p), d) << p;
    EXPECT_EQ(Base(p), b) << p;
    EXPECT_EQ(Ext(p), e) << p;
  }
  EXPECT_EQ(Split("static/myfile.css"), std::make_pair(std::string("static/"), std::string("myfile.css")));
  EXPECT_EQ(Split("myfile.css"), std::make_pair(std::string(""), std::string("myfile.css")));
  EXPECT_EQ(Split("/"), std::make_pair(std::string("/"), std::string("")));
  EXPECT_TRUE(IsAbs("/a") && !IsAbs("a") && !IsAbs(""));
}

TEST(Filepath, RelTable) {
  const std::tuple<const char*, const char*, const char*> ok[] = {
      {"a/b", "a/b", "."}, {"a/b/.", "a/b", "."}, {"./a/b", "a/b", "."}, {"ab/cd", "ab/cde", "../cde"},
      {"ab/cd", "ab/c", "../c"}, {"a/b", "a/b/c/d", "c/d"}, {"a/b", "a/b/../c", "../c"},
      {"a/b/../c", "a/b", "../b"}, {"a/b/c", "a/c/d", "../../c/d"}, {"a/b", "c/d", "../../c/d"},
      {"a/b/c/d", "a/b/", "../.."}, {"../../a/b", "../../a/b/c/d", "c/d"}, {"/a/b", "/a/b/.", "."},
      {"/ab/cd", "/ab/cde", "../cde"}, {"/a/b/c", "/a/c/d", "../../c/d"}, {"/a/b/c/d", "/a/b", "../.."},
      {"/../../a/b", "/../../a/b/c/d", "c/d"}, {".", "a/b", "a/b"}, {".", "..", ".."}, {"/", "/a", "a"},
  };
  for (auto [b, t, want] : ok) {
    auto r = Rel(b, t);
    ASSERT_TRUE(r) << b << " " << t;
    EXPECT_EQ(*r, want) << b << " -> " << t;
  }
  const std::pair<const char*, const char*> bad[] = {{"..", "."}, {"..", "a"}, {"../..", ".."}, {"a", "/a"}, {"/a", "a"}};
  for (auto [b, t] : bad) EXPECT_FALSE(Rel(b, t)) << b << " " << t;
}

TEST(Filepath, LexicalContainment) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"/a/b", "/a/b/c", true},  {"/a/b", "/a/b", true},       {"/a/b/", "/a/b/c/../d", true},
      {"/a/b", "/a/bc", false},  {"/a/b", "/a/b/../c", false}, {"/a/b", "/a", false},
      {"/", "/x", true},         {"/a", "a", false},           {"a", "a/b", true},
      {".", "..", false},        {".", "..x", true},           {"a", "../a/x", false},
  };
  for (auto [folder, path, want] : cases) EXPECT_EQ(IsWithin(folder, path), want) << folder << " " << path;

  EXPECT_EQ(*JoinWithin("/f", "a/b"), "/f/a/b");
  EXPECT_EQ(*JoinWithin("/f", "a/.."), "/f");
  for (const char* rel : {"../x", "/etc/passwd", "a/../../x", ".."}) {
    auto r = JoinWithin("/f", rel);
    ASSERT_FALSE(r) << rel;
    EXPECT_TRUE(r.error().Is(kOutside));
  }
}

TEST(Filepath, ResolvedContainmentCatchesSymlinks) {
  ScopedTempDir root;
  ScopedTempDir elsewhere;
  const std::string folder = root.Sub("folder");
  ASSERT_TRUE(MkdirAll(folder + "/sub"));
  ASSERT_TRUE(Symlink(elsewhere.path(), folder + "/out"));
  ASSERT_TRUE(Symlink("sub", folder + "/in"));
  ASSERT_TRUE(Symlink(folder, root.Sub("alias")));

  const std::pair<std::string, bool> cases[] = {
      {folder + "/sub/new.txt", true},
      {folder + "/in/x", true},
      {folder + "/not/yet/made", true},
      {folder + "/out", false},
      {folder + "/out/new.txt", false},
      {folder + "/out/../escape", false},  // the kernel resolves "out" before ".."
      {folder + "/../folder/sub", true},
      {root.Sub("alias/sub"), true},
      {root.path(), false},
  };
  for (const auto& [path, want] : cases) {
    auto r = IsWithinResolved(folder, path);
    ASSERT_TRUE(r) << path << ": " << r.error().message();
    EXPECT_EQ(*r, want) << path;
  }
  // The lexical check alone is fooled by the symlink.
  EXPECT_TRUE(IsWithin(folder, folder + "/out/new.txt"));
  // The folder itself given through a symlink.
  EXPECT_TRUE(*IsWithinResolved(root.Sub("alias"), folder + "/sub"));
  EXPECT_TRUE(IsWithinResolved(root.Sub("missing"), folder).error().Is(kNotExist));
  EXPECT_EQ(*EvalSymlinks(folder + "/in"), folder + "/sub");
  // What does not resolve says why, as the C library's realpath() would.
  ASSERT_TRUE(WriteFile(folder + "/sub/file", "x"));
  EXPECT_EQ(EvalSymlinks(folder + "/none/x").error().Errno(), ENOENT);
  EXPECT_EQ(EvalSymlinks(folder + "/out/none").error().Errno(), ENOENT);
  EXPECT_EQ(EvalSymlinks(folder + "/sub/file/x").error().Errno(), ENOTDIR);
  EXPECT_EQ(*Abs("/x/../y"), "/y");
  EXPECT_TRUE(IsAbs(*Abs("rel")));
}

}  // namespace
}  // namespace base::filepath
