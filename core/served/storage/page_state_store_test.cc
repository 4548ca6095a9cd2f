#include "core/served/storage/page_state_store.h"

#include <gtest/gtest.h>

#include "core/history/admission/test_pages.h"
#include "core/served/storage/test_support.h"
#include "lib/base/file_util.h"

namespace fernwick::served {
namespace {
namespace tp = pageadmission::testing;

std::string PageAt(const std::string& rev) { return tp::Page(tp::YjsTag(rev) + "\n" + tp::Article("", "\n", rev)); }
std::string FileAt(const std::string& rev) { return tp::Page(tp::Article("", "\n", rev)); }

class PageStateTest : public ::testing::Test {
 protected:
  base::ScopedTempDir tmp;
  std::string base() { return tmp.path(); }
  std::string StateFile(const std::string& doc) { return tmp.Sub(".corvanta/blockeditor-state/" + doc + ".json"); }
};

TEST_F(PageStateTest, ParseState) {
  const std::string g(32, 'a');
  struct Case {
    std::string text;
    bool valid;
    bool prev;
    std::string generation;
  } cases[] = {
      {R"({"v":1,"rev":"1","tag":"t"})", true, false, ""},
      {R"({"v":1,"rev":"","tag":""})", true, false, ""},
      {R"({"v":2,"rev":"1","tag":"t"})", false, false, ""},
      {R"({"v":"1","rev":"1","tag":"t"})", false, false, ""},
      {R"({"v":1,"rev":1,"tag":"t"})", false, false, ""},
      {R"({"v":1,"rev":"1"})", false, false, ""},
      {"not json", false, false, ""},
      {R"({"v":1,"rev":"1","tag":"t","generation":")" + g + R"("})", true, false, g},
      {R"({"v":1,"rev":"1","tag":"t","generation":"XYZ"})", true, false, ""},
      {R"({"v":1,"rev":"1","tag":"t","prev":true})", true, false, ""},
      {R"({"v":1,"rev":"1","tag":"t","prev":7})", true, false, ""},
      {R"({"v":1,"rev":"1","tag":"t","prev":{"rev":"0","tag":"p"}})", true, true, ""},
      {R"({"v":1,"rev":"1","tag":"t","prev":{"v":2,"rev":"0","tag":"p"}})", true, false, ""},
      {R"({"v":1,"rev":"1","tag":"t","prev":{"rev":0,"tag":"p"}})", true, false, ""},
  };
  for (const auto& c : cases) {
    auto s = ParseState(c.text);
    EXPECT_EQ(s.has_value(), c.valid) << c.text;
    if (!s) continue;
    EXPECT_EQ(s->Prev.has_value(), c.prev) << c.text;
    EXPECT_EQ(s->Generation, c.generation) << c.text;
  }
  PageState s{1, "2", "<script>a&b</script>", g, PageStatePrev{"1", "<x>", ""}};
  EXPECT_EQ(EncodeState(s), R"({"v":1,"rev":"2","tag":"<script>a&b</script>","generation":")" + g +
                                R"(","prev":{"rev":"1","tag":"<x>"}})");
  EXPECT_EQ(ParseState(EncodeState(s)), s);
}

TEST_F(PageStateTest, PrevAndGeneration) {
  // The file on disk holds revision 1; a save of revision 2 writes the state first.
  ASSERT_TRUE(base::WriteFile(tmp.Sub("a.html"), StorePageState(base(), "a.html", PageAt("1"), false).value()));
  auto first = ReadStored(base(), "a.html").value();
  ASSERT_TRUE(first);
  EXPECT_TRUE(ValidGeneration(first->Generation));
  EXPECT_FALSE(first->Prev);

  auto file2 = StorePageState(base(), "a.html", PageAt("2"), false);
  ASSERT_TRUE(file2);
  EXPECT_EQ(*file2, FileAt("2"));
  auto second = ReadStored(base(), "a.html").value();
  ASSERT_TRUE(second && second->Prev);
  EXPECT_EQ(second->Rev, "2");
  EXPECT_EQ(second->Prev->Rev, "1");
  EXPECT_EQ(second->Prev->Generation, first->Generation);
  EXPECT_EQ(second->Generation, first->Generation);  // the file on disk's entry gives it

  // The same revision written again keeps prev and generation.
  ASSERT_TRUE(StorePageState(base(), "a.html", PageAt("2"), false));
  EXPECT_EQ(ReadStored(base(), "a.html").value(), second);

  // The file on disk still has revision 1: its logical page composes with prev.
  EXPECT_EQ(LogicalDocument(base(), "a.html", FileAt("1")).value(), PageAt("1"));
  EXPECT_EQ(LogicalDocument(base(), "a.html", FileAt("2")).value(), PageAt("2"));
  EXPECT_EQ(LogicalDocument(base(), "a.html", FileAt("9")).value(), FileAt("9"));
  EXPECT_EQ(LogicalDocument(base(), "none.html", FileAt("1")).value(), FileAt("1"));

  EXPECT_EQ(ReadPageState(base(), "a.html", "1", true).value(), (PageRecord{1, "1", tp::YjsTag("1")}));
  EXPECT_FALSE(ReadPageState(base(), "a.html", "9", true).value());
  EXPECT_EQ(ReadPageState(base(), "a.html", "9", false).value()->Rev, "2");
  EXPECT_EQ(ReadPageRecord(base(), "a.html", "1").value()->Generation, first->Generation);

  // The file without data-rev of its own: nothing on disk matches.
  auto raw = base::ReadFile(StateFile("a.html")).value();
  EXPECT_EQ(raw.back(), '}');
  EXPECT_NE(raw.find("<script"), std::string::npos);  // not escaped
}

TEST_F(PageStateTest, LegacyAdoption) {
  ASSERT_TRUE(base::MkdirAll(tmp.Sub(".corvanta/blockeditor-state/n")));
  const std::string state = R"({"v":1,"rev":"3","tag":"t"})";
  ASSERT_TRUE(base::WriteFile(tmp.Sub(".corvanta/blockeditor-state/n/a.json"), state));
  ASSERT_TRUE(base::WriteFile(tmp.Sub(".corvanta/blockeditor-state/n/b.json"), state));
  ASSERT_TRUE(base::MkdirAll(tmp.Sub("n")));
  ASSERT_TRUE(base::WriteFile(tmp.Sub("n/b.fernwick"), "x"));
  auto a = ReadStored(base(), "n/a.html").value();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Rev, "3");
  EXPECT_TRUE(base::Exists(StateFile("n/a.html")));
  EXPECT_FALSE(base::Exists(tmp.Sub(".corvanta/blockeditor-state/n/a.json")));
  EXPECT_FALSE(ReadStored(base(), "n/b.html").value());  // b.fernwick would share it
  EXPECT_TRUE(base::Exists(tmp.Sub(".corvanta/blockeditor-state/n/b.json")));
}

TEST_F(PageStateTest, PathsMovesAndDrops) {
  for (const char* doc : {"../x.html", "a/../../x.html"}) {
    auto p = PageStatePath(base(), doc);
    ASSERT_FALSE(p) << doc;
    EXPECT_EQ(p.error().message(), kPageStateEscapes);
  }
  EXPECT_FALSE(PageStateDirPath(base(), ".."));
  EXPECT_TRUE(PageStateDirPath(base(), ""));
  ASSERT_TRUE(WritePageState(base(), "d/a.html", {1, "1", "t"}, false));
  ASSERT_TRUE(WritePageState(base(), "d/e/b.html", {1, "1", "t"}, false));
  ASSERT_TRUE(MovePageState(base(), "d/a.html", "f/a.html"));
  EXPECT_TRUE(base::Exists(StateFile("f/a.html")));
  ASSERT_TRUE(MovePageState(base(), "gone.html", "g.html"));
  ASSERT_TRUE(MovePageStateDir(base(), "d", "h"));
  EXPECT_TRUE(base::Exists(StateFile("h/e/b.html")));
  ASSERT_TRUE(WritePageState(base(), "d/e/c.html", {1, "1", "t"}, false));
  ASSERT_TRUE(MovePageStateDir(base(), "d", "h"));  // merges into the existing folder
  EXPECT_TRUE(base::Exists(StateFile("h/e/c.html")));
  EXPECT_TRUE(base::Exists(StateFile("h/e/b.html")));
  ASSERT_TRUE(DropPageState(base(), "f/a.html"));
  ASSERT_TRUE(DropPageState(base(), "f/a.html"));
  EXPECT_FALSE(base::Exists(StateFile("f/a.html")));
  ASSERT_TRUE(DropPageStateDir(base(), "h"));
  EXPECT_FALSE(base::Exists(tmp.Sub(".corvanta/blockeditor-state/h")));
}

TEST_F(PageStateTest, PlantedLinksAreNeverFollowed) {
  base::ScopedTempDir out;
  ASSERT_TRUE(base::MkdirAll(out.Sub("d")));
  ASSERT_TRUE(base::WriteFile(out.Sub("a.html.json"), R"({"v":1,"rev":"1","tag":"theirs"})"));
  ASSERT_TRUE(base::WriteFile(out.Sub("d/b.html.json"), R"({"v":1,"rev":"1","tag":"theirs"})"));
  const std::string before = testing::TreeState(out.path());
  ASSERT_TRUE(base::MkdirAll(tmp.Sub(".corvanta")));
  ASSERT_TRUE(base::Symlink(out.path(), tmp.Sub(".corvanta/blockeditor-state")));
  EXPECT_FALSE(WritePageState(base(), "a.html", {1, "2", "mine"}, false));
  EXPECT_FALSE(StorePageState(base(), "a.html", PageAt("2"), false));
  EXPECT_FALSE(ReadStored(base(), "a.html"));
  EXPECT_FALSE(DropPageState(base(), "a.html"));
  EXPECT_FALSE(DropPageStateDir(base(), "d"));
  EXPECT_FALSE(DropPageStateDir(base(), ""));
  EXPECT_FALSE(MovePageState(base(), "a.html", "z.html"));
  EXPECT_FALSE(MovePageStateDir(base(), "d", "z"));
  EXPECT_EQ(testing::TreeState(out.path()), before);

  // A link deeper in the state folder, and a state file that is a link.
  base::ScopedTempDir other;
  ASSERT_TRUE(base::MkdirAll(other.Sub(".corvanta/blockeditor-state")));
  ASSERT_TRUE(base::Symlink(out.path(), other.Sub(".corvanta/blockeditor-state/d")));
  ASSERT_TRUE(base::Symlink(out.Sub("a.html.json"), other.Sub(".corvanta/blockeditor-state/l.html.json")));
  EXPECT_FALSE(WritePageState(other.path(), "d/b.html", {1, "2", "mine"}, false));
  EXPECT_FALSE(DropPageStateDir(other.path(), "d"));
  EXPECT_FALSE(MovePageStateDir(other.path(), "d", "e"));
  EXPECT_FALSE(MovePageStateDir(other.path(), "x", "d"));
  EXPECT_FALSE(ReadStored(other.path(), "l.html"));
  EXPECT_FALSE(ReadStored(other.path(), "d/b.html"));
  EXPECT_EQ(testing::TreeState(out.path()), before);
}

}  // namespace
}  // namespace fernwick::served
