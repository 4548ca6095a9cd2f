#include "core/trust/open_check/pageopen.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::pageopen {
namespace {
namespace fp = base::filepath;

TEST(PageOpen, LexicalRules) {
  struct Case {
    std::string asked;
    std::string want;  // the path, or the refusal text
  } cases[] = {
      {"", std::string(kNoPath)},
      {std::string(4097, 'a'), std::string(kNoPath)},
      {std::string("a\0b", 3), std::string(kNoPath)},
      {"\\evil", std::string(kNoPath)},
      {"~", "/home/p"},
      {"~/docs/a.pdf", "/home/p/docs/a.pdf"},
      {"b.pdf", "/home/p/notes/b.pdf"},
      {"../x/./c.pdf", "/home/p/x/c.pdf"},
      {"/home/p/d.txt", "/home/p/d.txt"},
      {"../../../etc/passwd", std::string(kOutsideHome)},
      {"/home/pq/a.pdf", std::string(kOutsideHome)},
      {"/etc", std::string(kOutsideHome)},
      {".secret/a.pdf", std::string(kHidden)},
      {"~/.config/x.pdf", std::string(kHidden)},
  };
  for (const Case& c : cases) {
    auto got = Lexical("/home/p", "/home/p/notes", c.asked);
    EXPECT_EQ(got ? *got : got.error().message(), c.want) << c.asked.substr(0, 40);
  }
  EXPECT_EQ(Lexical("/home/p", "/home/p/notes", std::string(4096, 'a'))->size(), 14u + 4096u);
}

TEST(PageOpen, DocumentsByExtensionInAnyCase) {
  for (const char* yes : {"a.pdf", "b.PDF", "dir.x/c.Mkv", "d.numbers"}) EXPECT_TRUE(IsDocument(yes)) << yes;
  for (const char* no : {"a.html", "b.sh", "c", "pdf", "dir.pdf/x", "e.app"}) EXPECT_FALSE(IsDocument(no)) << no;
}

class RealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pageopen-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    home_ = fp::Join(root_, "home");
    ASSERT_TRUE(base::MkdirAll(fp::Join(home_, "own/sub"), 0755));
    ASSERT_TRUE(base::MkdirAll(fp::Join(home_, "uploads/assets-1"), 0755));
    ASSERT_TRUE(base::MkdirAll(fp::Join(home_, "UpLoads/Assets-2"), 0755));
    ASSERT_TRUE(base::MkdirAll(fp::Join(home_, "Tool.app"), 0755));
    ASSERT_TRUE(base::MkdirAll(fp::Join(home_, "Bundle/Contents"), 0755));
    ASSERT_TRUE(base::MkdirAll(fp::Join(home_, "plain"), 0755));
    ASSERT_TRUE(base::MkdirAll(fp::Join(root_, "outside"), 0755));
    Touch("a.pdf", 0644);
    Touch("run.pdf", 0755);
    Touch("own/sub/x.pdf", 0644);
    Touch("uploads/assets-1/u.pdf", 0644);
    Touch("UpLoads/Assets-2/u.png", 0644);
    Touch("Bundle/Contents/Info.plist", 0644);
    ASSERT_EQ(::symlink(fp::Join(root_, "outside").c_str(), fp::Join(home_, "out").c_str()), 0);
  }
  void TearDown() override { (void)base::RemoveAll(root_); }
  void Touch(const std::string& rel, mode_t mode) {
    std::string p = fp::Join(home_, rel);
    std::ofstream(p) << "x";
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
  }
  std::string Check(const std::string& rel, const std::string& action) {
    auto r = Real(home_, fp::Join(home_, rel), action, {"", fp::Join(home_, "own")});
    return r ? "ok" : r.error().message();
  }
  std::string root_, home_;
};

TEST_F(RealTest, RefusesWhatAPageMustNotOpen) {
  EXPECT_EQ(Check("a.pdf", "document"), "ok");
  EXPECT_EQ(Check("run.pdf", "document"), "an executable file");
  EXPECT_EQ(Check("own/sub/x.pdf", "document"), "inside Fernwick's own files");
  EXPECT_EQ(Check("uploads/assets-1/u.pdf", "document"), "a file a page uploaded");
  EXPECT_EQ(Check("UpLoads/Assets-2/u.png", "document"), "a file a page uploaded");
  EXPECT_EQ(Check("UpLoads/Assets-2/u.png", "reveal"), "ok");
  EXPECT_EQ(Check("Tool.app", "folder"), "a package, which opening would launch");
  EXPECT_EQ(Check("Bundle", "folder"), "a package, which opening would launch");
  EXPECT_EQ(Check("plain", "folder"), "ok");
  EXPECT_EQ(Check("a.pdf", "folder"), "not a folder");
  EXPECT_EQ(Check("plain", "reveal"), "ok");
  EXPECT_EQ(Check("out", "reveal"), std::string(kOutsideHome));
  EXPECT_NE(Check("missing.pdf", "document"), "ok");
}

}  // namespace
}  // namespace fernwick::pageopen
