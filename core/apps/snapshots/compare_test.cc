#include "core/apps/snapshots/compare.h"

#include <gtest/gtest.h>

#include <string>

#include "core/apps/snapshots/code_diff.h"

namespace fernwick::pageapps {
namespace {

Snapshot Of(const std::string& page, std::vector<std::string> can = {}) {
  return TakeSnapshot(page, std::string(64, 'a'), std::move(can)).value();
}

TEST(Compare, OneChangedHandlerValue) {
  const Snapshot before = Of("<script>run()</script><button onclick=\"go(1)\">Go</button><p>text</p>", {"files"});
  const Snapshot after = Of("<script>run()</script><button onclick=\"go(2)\">Go</button><p>other text</p>",
                            {"files", "clipboard"});
  const Change c = Compare(before, true, after, {"files"});
  EXPECT_EQ(c.handlers, 1);
  EXPECT_EQ(c.scripts, 0);
  EXPECT_EQ(c.other, 0);
  EXPECT_TRUE(c.values_only);
  ASSERT_EQ(c.diff.size(), 2u);
  EXPECT_TRUE(c.diff[0].starts_with("- ")) << c.diff[0];
  EXPECT_NE(c.diff[0].find("go(1)"), std::string::npos);
  EXPECT_TRUE(c.diff[1].starts_with("+ ")) << c.diff[1];
  EXPECT_NE(c.diff[1].find("go(2)"), std::string::npos);
  EXPECT_FALSE(c.diff_cut);
  EXPECT_FALSE(c.no_before);
  EXPECT_EQ(c.added, std::vector<std::string>{"clipboard"});
  EXPECT_TRUE(c.removed.empty());
  EXPECT_EQ(c.held, std::vector<std::string>{"files"});
}

TEST(Compare, CountsByKind) {
  struct Case {
    const char* name;
    std::vector<std::string> before, after;
    int64_t scripts, handlers, other;
    bool values_only;
  } cases[] = {
      {"a repeated part is one added part", {"script\nx()", "button onclick=\"y\""},
       {"script\nx()", "button onclick=\"y\"", "button onclick=\"y\""}, 0, 1, 0, false},
      {"a changed script counts once", {"script\na()"}, {"script\nb()"}, 1, 0, 0, false},
      {"a new handler name is no value change", {"button onclick=\"y\""}, {"button onmouseover=\"y\""}, 0, 1, 0, false},
      {"a handler and a tag", {"button onclick=\"y\"", "tag iframe src=\"a\""},
       {"button onclick=\"z\"", "tag iframe src=\"b\""}, 0, 1, 1, false},
      {"two handlers swap values", {"a onclick=\"1\"", "b onclick=\"2\""}, {"a onclick=\"2\"", "b onclick=\"1\""}, 0, 2, 0,
       true},
      {"nothing changed", {"script\nx()"}, {"script\nx()"}, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Change ch = Compare(Snapshot{"", {}, c.before, false}, true, Snapshot{"", {}, c.after, false}, {});
    EXPECT_EQ(ch.scripts, c.scripts);
    EXPECT_EQ(ch.handlers, c.handlers);
    EXPECT_EQ(ch.other, c.other);
    EXPECT_EQ(ch.values_only, c.values_only);
  }
}

TEST(Compare, WithoutAPriorSnapshot) {
  const Snapshot now = Of("<script>run()</script>", {"files", "service:notes-sync"});
  const Change c = Compare(Snapshot{}, false, now, {});
  EXPECT_TRUE(c.no_before);
  EXPECT_EQ(c.added, (std::vector<std::string>{"files", "service:notes-sync"}));
  EXPECT_TRUE(c.removed.empty());
  EXPECT_TRUE(c.diff.empty());
  EXPECT_EQ(c.scripts + c.handlers + c.other, 0);
  EXPECT_FALSE(c.values_only);
  EXPECT_FALSE(c.diff_cut);
}

std::string NumberedLines(const std::string& prefix, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "\n" : "") + prefix + std::to_string(i);
  return out;
}

TEST(CodeDiff, Lines) {
  struct Case {
    const char* name;
    std::string before, after;
    std::vector<std::string> lines;
  } cases[] = {
      {"one line changed", "a\nb\nc", "a\nx\nc", {"- b", "+ x"}},
      {"equal", "a\nb", "a\nb", {}},
      {"added at the end", "a", "a\nb", {"+ b"}},
      {"removed at the start", "a\nb", "b", {"- a"}},
      {"tie removes first", "a\nb", "b\na", {"- a", "+ a"}},
      {"interleaved", "a\nb\nc\nd", "a\nc\nx\nd", {"- b", "+ x"}},
      {"empty before", "", "x", {"- ", "+ x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineDiff d = CodeDiff(c.before, c.after, 400);
    EXPECT_EQ(d.lines, c.lines);
    EXPECT_FALSE(d.cut);
  }
}

TEST(CodeDiff, LongChangesListRemovalsFirstAndAreCut) {
  // 2,001 changed lines between a common head and tail: no table.
  const std::string before = "head\n" + NumberedLines("old ", 2001) + "\ntail";
  const std::string after = "head\n" + NumberedLines("new ", 2001) + "\ntail";
  LineDiff d = CodeDiff(before, after, 400);
  ASSERT_EQ(d.lines.size(), 400u);
  EXPECT_TRUE(d.cut);
  EXPECT_EQ(d.lines.front(), "- old 0");
  EXPECT_EQ(d.lines.back(), "- old 399");

  d = CodeDiff(NumberedLines("old ", 3), NumberedLines("new ", 2001), 5000);
  ASSERT_EQ(d.lines.size(), 2004u);
  EXPECT_EQ(d.lines[2], "- old 2");
  EXPECT_EQ(d.lines[3], "+ new 0");

  // 2,000 lines a side still get the table: the common lines give nothing.
  d = CodeDiff(NumberedLines("l", 2000), "x\n" + NumberedLines("l", 1999), 400);
  EXPECT_EQ(d.lines, (std::vector<std::string>{"+ x", "- l1999"}));
  EXPECT_FALSE(d.cut);

  d = CodeDiff("a\nb", "c\nd", 4);
  EXPECT_FALSE(d.cut);
  d = CodeDiff("a\nb", "c\nd", 3);
  EXPECT_TRUE(d.cut);
  EXPECT_EQ(d.lines, (std::vector<std::string>{"- a", "- b", "+ c"}));
}

}  // namespace
}  // namespace fernwick::pageapps
