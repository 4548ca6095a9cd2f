#include "core/apps/store/code_state.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace fernwick::pageapps {
namespace {

const std::vector<std::string> kRecorded = {"https://a.example"};

Record Started(bool yours, bool pending) {
  Record r;
  r.id = "0123456789abcdef";
  r.owner = yours ? "yours" : "elsewhere";
  r.mark = "m0";
  r.code.accepted = {"A", "B"};
  r.code.pending = pending ? "P" : "";
  r.code.reach = kRecorded;
  return r;
}

enum Outcome { kAccepted, kPending };
enum Op { kOwnSave, kOutsideEdit, kAppWrite };

// Every situation of an app's code over the four owner and shared columns.
TEST(CodeState, TheTableOfSituations) {
  struct Column {
    bool yours, shared;
  } columns[] = {{true, false}, {true, true}, {false, false}, {false, true}};
  const Reach same = kRecorded, wider = std::vector<std::string>{"https://a.example", "https://b.example"};
  struct Row {
    std::string what;
    Op op;
    bool pending_before;
    std::string code, mark;
    Reach reach;
    Outcome want[4];
  } rows[] = {
      {"own save of new code", kOwnSave, false, "N", "", std::nullopt, {kAccepted, kPending, kPending, kPending}},
      {"own save of code accepted before", kOwnSave, false, "A", "", std::nullopt,
       {kAccepted, kAccepted, kAccepted, kAccepted}},
      {"outside edit, new code, nothing pending", kOutsideEdit, false, "N", "m0", same,
       {kAccepted, kPending, kAccepted, kPending}},
      {"outside edit, new code, other code pending", kOutsideEdit, true, "N", "m0", same,
       {kAccepted, kPending, kPending, kPending}},
      {"outside edit, code accepted before", kOutsideEdit, true, "A", "m0", same,
       {kAccepted, kAccepted, kAccepted, kAccepted}},
      {"outside edit, changed mark", kOutsideEdit, false, "N", "m1", same, {kAccepted, kPending, kPending, kPending}},
      {"outside edit, wider reach", kOutsideEdit, false, "N", "m0", wider, {kPending, kPending, kPending, kPending}},
      {"outside edit, accepted code, wider reach", kOutsideEdit, false, "A", "m0", wider,
       {kPending, kPending, kPending, kPending}},
      {"app write of new code", kAppWrite, false, "N", "", std::nullopt, {kAccepted, kPending, kPending, kPending}},
      {"app write of code accepted before", kAppWrite, true, "A", "", std::nullopt,
       {kAccepted, kAccepted, kAccepted, kAccepted}},
  };
  for (const Row& row : rows) {
    for (int col = 0; col < 4; ++col) {
      const Column c = columns[col];
      SCOPED_TRACE(fmt::format("{} (owner {}, shared {})", row.what, c.yours ? "yours" : "elsewhere", c.shared));
      Record r = Started(c.yours, row.pending_before);
      bool changed = false;
      switch (row.op) {
        case kOwnSave: changed = ApplyOwnSave(r, row.code, c.shared); break;
        case kOutsideEdit: changed = ApplyOutsideEdit(r, row.code, row.mark, c.shared, row.reach); break;
        case kAppWrite: changed = ApplyAppWrite(r, row.code, row.mark, c.shared); break;
      }
      EXPECT_TRUE(changed);
      if (row.want[col] == kAccepted) {
        EXPECT_EQ(r.code.accepted.back(), row.code);
        EXPECT_EQ(r.code.pending, "");
        EXPECT_EQ(r.mark, row.mark.empty() ? "m0" : row.mark);  // a changed mark is recorded with the code
        EXPECT_EQ(r.code.reach, row.reach.value_or(kRecorded));
      } else {
        EXPECT_EQ(r.code.pending, row.code);
        EXPECT_EQ(r.code.accepted, (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(r.mark, "m0");
        EXPECT_EQ(r.code.reach, kRecorded);
      }
      // Every code of the table differs from the current one: only saves
      // through the core leave the code unedited.
      EXPECT_EQ(r.code.edited, row.op != kOwnSave);
    }
  }
}

TEST(CodeState, ReportsThatChangeNothing) {
  // The newest accepted code saved again with nothing pending.
  Record r = Started(false, false);
  EXPECT_FALSE(ApplyOwnSave(r, "B", false));
  // An older accepted code saved while another waits: the other still waits.
  r = Started(false, true);
  EXPECT_FALSE(ApplyOwnSave(r, "A", false));
  EXPECT_EQ(r.code.pending, "P");
  // The current code with no mark, and an empty identity.
  r = Started(true, false);
  EXPECT_FALSE(ApplyOutsideEdit(r, "B", "", false, std::nullopt));
  EXPECT_FALSE(ApplyOutsideEdit(r, "", "m9", false, std::nullopt));
  EXPECT_FALSE(ApplyOwnSave(r, "", false));
  EXPECT_EQ(r, Started(true, false));
}

TEST(CodeState, ANewMarkOnTheSameCodeWaitsForThePerson) {
  Record r = Started(false, false);
  EXPECT_TRUE(ApplyOutsideEdit(r, "B", "m1", false, std::nullopt));
  EXPECT_EQ(r.code.pending, "B");
  EXPECT_FALSE(r.code.edited);
  EXPECT_EQ(r.mark, "m0");
}

TEST(CodeState, AcceptingCode) {
  CodeState c;
  for (int i = 1; i <= 9; ++i) c.Accept(fmt::format("c{}", i));
  EXPECT_EQ(c.accepted, (std::vector<std::string>{"c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"}));
  c.Accept("c4");
  EXPECT_EQ(c.accepted, (std::vector<std::string>{"c2", "c3", "c5", "c6", "c7", "c8", "c9", "c4"}));
  c.Accept("");
  EXPECT_EQ(c.accepted.size(), kMaxAccepted);

  // The person approves code other than the waiting one: that one still waits.
  Record r = Started(false, true);
  ApplyAcceptCode(r, "N", "m2", std::vector<std::string>{});
  EXPECT_EQ(r.code.accepted.back(), "N");
  EXPECT_EQ(r.code.pending, "P");
  EXPECT_EQ(r.mark, "m2");
  EXPECT_TRUE(r.code.reach.empty());
  ApplyAcceptCode(r, "P", "", std::nullopt);
  EXPECT_EQ(r.code.pending, "");
  EXPECT_EQ(r.mark, "m2");
}

TEST(CodeState, CommandsRun) {
  Record r = Started(true, false);
  EXPECT_EQ(ApplyNoteRun(r, "git").changed, true);
  EXPECT_FALSE(ApplyNoteRun(r, "git").changed);
  r.code.edited = true;
  EXPECT_TRUE(ApplyNoteRun(r, "make").first_after_edit);
  EXPECT_FALSE(ApplyNoteRun(r, "make").first_after_edit);  // not new
  Record other = Started(false, false);
  other.code.edited = true;
  EXPECT_FALSE(ApplyNoteRun(other, "make").first_after_edit);

  Record many = Started(true, false);
  for (int i = 0; i < 101; ++i) ASSERT_TRUE(ApplyNoteRun(many, fmt::format("cmd{}", i)).changed);
  ASSERT_EQ(many.code.ran.size(), kMaxRan);
  EXPECT_EQ(many.code.ran.front(), "cmd1");
  EXPECT_EQ(many.code.ran.back(), "cmd100");
}

}  // namespace
}  // namespace fernwick::pageapps
