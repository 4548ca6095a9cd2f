// The data-loss card's texts and markup.
#include "core/pages/guard/card.h"

#include <gtest/gtest.h>

namespace fernwick::server::guard_link {
namespace {

dataguard::ClientEvent Event(std::string provenance, int64_t removed, int64_t destroyed,
                             std::vector<std::string> paths) {
  dataguard::ClientEvent e;
  e.ID = "ev-1";
  e.Summary.Provenance = std::move(provenance);
  e.Summary.RemovedItems = removed;
  e.Summary.DestroyedAtoms = destroyed;
  e.Summary.Paths = std::move(paths);
  return e;
}

TEST(GuardBar, SummaryTexts) {
  EXPECT_EQ(GuardSummaryText(Event("external", 2, 0, {"todos", "notes"})),
            "A change from outside this page removed 2 items. Lost: todos, notes.");
  EXPECT_EQ(GuardSummaryText(Event("ui-gestured", 1, 5, {})), "A save from this page removed 1 item.");
  EXPECT_EQ(GuardSummaryText(Event("ui-unknown", 0, 3, {"a"})), "A save from this page erased 3 values. Lost: a.");
  EXPECT_EQ(GuardSummaryText(Event("ui-unknown", 0, 0, {})), "A save from this page changed saved data.");
  EXPECT_EQ(GuardPlural(1, "value"), "1 value");
  EXPECT_EQ(GuardPlural(0, "item"), "0 items");
}

TEST(GuardBar, TypedTextsAndLabels) {
  EXPECT_EQ(GuardTypedLabel("api.todos[3].due_date"), "due date");
  EXPECT_EQ(GuardTypedLabel("todos[3]"), "todos");
  EXPECT_EQ(GuardTypedLabel("api.first-name"), "first name");
  std::vector<dataguard::TypedRow> rows;
  for (int i = 1; i <= 5; ++i) rows.push_back({"api.notes[" + std::to_string(i) + "].text", "v" + std::to_string(i), i});
  EXPECT_EQ(GuardTypedText(rows), "text: \"v1\"; text: \"v2\"; text: \"v3\" and 2 more");
  EXPECT_EQ(GuardTypedText({}), "");
  dataguard::ClientEvent e = Event("external", 0, 0, {});
  e.Reason = "recent";
  e.Typed = {rows[0]};
  EXPECT_EQ(GuardCardText(e),
            std::make_pair(std::string("A change from outside this page removed something you typed"),
                           std::string("text: \"v1\"")));
  e.Reason = "unreadable";
  EXPECT_EQ(GuardCardText(e).first, "A change from outside this page left its data unreadable");
  EXPECT_EQ(GuardCardText(e).second, "A change from outside this page changed saved data.");
}

TEST(GuardBar, ButtonsFollowWhatTheGuardAllows) {
  dataguard::ClientEvent e = Event("ui-gestured", 3, 0, {});
  std::string bar = GuardBarHTML(e);
  EXPECT_EQ(bar.find("data-choice=\"restore\""), std::string::npos);
  EXPECT_EQ(bar.find("data-choice=\"revert\""), std::string::npos);
  EXPECT_NE(bar.find(">Keep as is</button>"), std::string::npos);
  e.Restorable = e.CanRevert = true;
  bar = GuardBarHTML(e);
  EXPECT_LT(bar.find(">Restore</button>"), bar.find(">Undo the change</button>"));
  e.Reason = "all-typed";
  e.CanPutBack = true;
  bar = GuardBarHTML(e);
  EXPECT_NE(bar.find("data-choice=\"put-back\""), std::string::npos);
  EXPECT_NE(bar.find(">Keep the change</button>"), std::string::npos);
  EXPECT_EQ(bar.find(">Restore</button>"), std::string::npos);
}

TEST(GuardBar, TextsAndTheIdCannotBreakTheMarkup) {
  dataguard::ClientEvent e = Event("external", 1, 0, {"<b>&x"});
  e.ID = "</script><script>alert(1)</script>";
  const std::string bar = GuardBarHTML(e);
  EXPECT_NE(bar.find("Lost: &lt;b&gt;&amp;x."), std::string::npos) << bar;
  EXPECT_EQ(bar.find("<b>"), std::string::npos);
  EXPECT_EQ(bar.find("</script><script>"), std::string::npos) << bar;
  EXPECT_NE(bar.find("\"\\u003c/script\\u003e"), std::string::npos) << bar;
  EXPECT_TRUE(bar.starts_with("<div wisp=\"no-save no-snapshot no-watch\" data-fernwick-guard style="));
  EXPECT_TRUE(bar.ends_with("</script></div>"));
}

}  // namespace
}  // namespace fernwick::server::guard_link
