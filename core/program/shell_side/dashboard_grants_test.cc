// The dashboard's power actions in process: the refusals before any
// dialog, one native flow at a time, the direct table, and the relink and
// trust flows with the dialogs scripted.
#include "core/program/shell_side/dashboard_grants.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "core/shell/planner/classes.h"
#include "core/program/shell_side/dashboard_test_fixture.h"

namespace fernwick::desktop {

using flows::TrustFolder;

namespace {

class DashboardGrants : public testing::DashboardApp {};

std::string Code(const std::optional<shellapi::Refusal>& r) { return r ? r->code : "none"; }

TEST_F(DashboardGrants, RefusalsBeforeAnyDialog) {
  struct Case {
    std::string type, args;
    std::string code, field;
  } cases[] = {
      {"folder.trust", "{\"path\":\"x\"}", "bad-arguments", "path"},
      {"folder.trust", "[1]", "bad-arguments", ""},
      {"folder.trust", "{\"id\":7}", "bad-arguments", ""},
      {"folder.relink", "{\"id\":\"no-such-folder\"}", "bad-arguments", ""},
      {"folder.setUpTeam", "{\"id\":\"x\",\"existing\":true,\"more\":1}", "bad-arguments", "more"},
      {"apps.setDanger", "{\"on\":false}", "none", ""},  // takes power away: planned as sent
      {"app.install", "", "bad-arguments", ""},          // installed apps are not available
      {"app.locate", "{\"id\":\"a\"}", "bad-arguments", ""},
      {"aiEdit.setCustom", "{\"command\":\"\\\"unclosed\"}", "command-invalid", "command"},
      {"aiEdit.setCustom", "{\"command\":\"no-such-program-here --x\"}", "command-not-found", "command"},
      {"document.recover", "", "needs-confirmation", ""},  // a grant without a native flow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.args);
    auto r = Dashboard(c.type, c.args);
    if (c.code == "none") {
      // Planned as sent and carried out as the dashboard's.
      EXPECT_EQ(Code(r), "none");
      ASSERT_FALSE(effects.empty());
      EXPECT_EQ(effects.back().type, c.type);
      EXPECT_FALSE(effects.back().on);
      effects.clear();
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(r->code, c.code);
    EXPECT_EQ(r->field, c.field);
    EXPECT_FALSE(r->text.empty());
  }
  auto missing = Dashboard("aiEdit.setCustom", "{\"command\":\"no-such-program-here --x\"}");
  EXPECT_EQ(missing->text,
            "Could not find \u201cno-such-program-here\u201d on this computer. Enter a full file path or a command "
            "installed on your system.");
  EXPECT_FALSE(a.grant_open.load());

  // Without native grants every power action waits for the person's own
  // approval, and the direct table does not apply.
  a.native_grants = false;
  for (const std::string type : {"folder.trust", "file.open", "folder.merge", "request.answer"}) {
    EXPECT_EQ(Code(Dashboard(type)), "needs-confirmation") << type;
  }
  EXPECT_EQ(Dashboard("folder.trust")->text, "This action needs your approval. Approve it in Fernwick first.");
  // An ordinary action runs as the dashboard's.
  EXPECT_EQ(Code(Dashboard("update.check")), "none");
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0].type, "update.check");

  // Dialogs cannot be shown here.
  a.native_grants = true;
  a.dialog_advice = "Fernwick cannot ask you questions in a window here (no display).";
  auto none = Dashboard("folder.trust");
  EXPECT_EQ(Code(none), "no-dialogs");
  EXPECT_EQ(none->text, "Fernwick cannot show dialogs on this computer yet. Install zenity or kdialog, then try again.");
}

TEST_F(DashboardGrants, OneFlowAtATimeAnsweredPendingAtOnce) {
  std::promise<void> chooser_shown, person_answers;
  auto answered = person_answers.get_future().share();
  int shown = 0;
  rt.choose_folder = [&](const std::string&) -> base::Result<platform::FolderChoice> {
    if (++shown == 1) {
      chooser_shown.set_value();
      answered.wait();
    }
    return platform::FolderChoice{};  // cancelled
  };
  auto first = Dashboard("folder.trust");
  ASSERT_EQ(Code(first), "pending");
  EXPECT_EQ(first->text, "Answer the Fernwick dialog to finish.");
  chooser_shown.get_future().wait();
  uint64_t rev = rt.core->Snapshot().rev;
  for (const std::string type : {"folder.trust", "file.open", "folder.serve"}) {
    auto busy = Dashboard(type);
    EXPECT_EQ(Code(busy), "dialog-open") << type;
  }
  EXPECT_EQ(Dashboard("file.open")->text, "Another Fernwick dialog is already open. Answer it first.");
  person_answers.set_value();
  ASSERT_TRUE(WaitFlowEnd());
  EXPECT_GT(rt.core->Snapshot().rev, rev);  // the flow's end moved the revision
  EXPECT_EQ(Code(Dashboard("folder.trust")), "pending");
  ASSERT_TRUE(WaitFlowEnd());
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(rt.cfg->TrustedFolderList().empty());
}

TEST_F(DashboardGrants, DirectActionsRunAsTheTraysWhenTheirKeysAreKnown) {
  struct Case {
    std::string type, args;
    bool handled;
    std::string code, field;
  } cases[] = {
      {"folder.serve", "{\"id\":\"f1\"}", true, "", ""},
      {"folder.serve", "{\"id\":\"f1\",\"path\":\"/x\"}", true, "bad-arguments", "path"},
      {"folder.serve", "{\"id\":\"\"}", false, "", ""},  // the serve chooser, a grant
      {"folder.serve", "", false, "", ""},
      {"folder.merge", "{\"id\":\"f1\"}", true, "", ""},
      {"folder.merge", "not json", true, "bad-arguments", ""},
      {"request.answer", "{\"id\":\"q\",\"revision\":3,\"answer\":\"deny\"}", true, "", ""},
      {"move.start", "{\"folderIDs\":[\"a\"]}", true, "", ""},
      {"folder.trust", "", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.args);
    corestate::DirectGrant got = DashboardDirectGrant(a, {.id = "d", .type = c.type, .args = c.args});
    EXPECT_EQ(got.handled, c.handled);
    EXPECT_EQ(Code(got.refusal), c.code.empty() ? "none" : c.code);
    if (got.refusal) {
      EXPECT_EQ(got.refusal->field, c.field);
    }
  }
  // Under the desktop app, or without native grants, nothing is direct.
  a.native_grants = false;
  EXPECT_FALSE(DashboardDirectGrant(a, {.id = "d", .type = "folder.merge", .args = "{\"id\":\"f1\"}"}).handled);
}

TEST_F(DashboardGrants, TheDashboardOffersOnlyWhatCanRunThisWay) {
  const std::map<std::string, bool> can = {
      {"folder.trust", true},   {"folder.merge", true},     {"document.recover", true}, {"app.claimFile", true},
      {"request.answer", true}, {"folder.stopTrusting", true}, {"host.quit", true},     {"file.open", false},
  };
  for (bool apps : {false, true}) {
    auto got = NativeDashboardCan(can, apps);
    EXPECT_TRUE(got["folder.trust"]);        // in the grant table
    EXPECT_TRUE(got["folder.merge"]);        // direct
    EXPECT_FALSE(got["document.recover"]);   // a grant in neither table
    EXPECT_EQ(got["app.claimFile"], apps);   // direct, for installed apps
    EXPECT_TRUE(got["request.answer"]);     // the claims waiting in Needs you
    EXPECT_TRUE(got["folder.stopTrusting"]);  // takes power away
    EXPECT_TRUE(got["host.quit"]);
    EXPECT_FALSE(got["file.open"]);  // false stays false
  }
}

TEST_F(DashboardGrants, CommandWords) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
    std::string refusal;
  } cases[] = {
      {"sh -c 'echo x'", {"sh", "-c", "echo x"}, ""},
      {"sh \"and \\\"more\\\"\" a\\ b", {"sh", "and \"more\"", "a b"}, ""},
      {"   ", {}, "command-invalid"},
      {"sh \"open", {}, "command-invalid"},
      {"sh x\\", {}, "command-invalid"},
      {"no-such-program-here --x", {}, "command-not-found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto got = CustomCommand(a, c.line);
    if (c.refusal.empty()) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, c.words);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().code, c.refusal);
      EXPECT_EQ(got.error().field, "command");
    }
  }
}

// A relink whose new place brings warnings runs once the person chose "Use
// this folder", acknowledging them; one without warnings runs at once.
TEST_F(DashboardGrants, ARelinkWithWarningsRunsOnlyAfterTheConfirmation) {
  namespace fs = std::filesystem;
  ASSERT_TRUE(TrustFolder(a, home + "/Code/site"));
  const std::string id = TrustedID(home + "/Code/site");
  ASSERT_FALSE(id.empty());
  fs::rename(home + "/Code/site", home + "/Code/moved");  // the same folder, moved

  std::string chosen;
  rt.choose_folder = [&](const std::string& prompt) -> base::Result<platform::FolderChoice> {
    EXPECT_EQ(prompt, "Choose where this folder moved.");
    return platform::FolderChoice{chosen, true};
  };
  std::vector<std::string> confirmations;
  bool use_it = false;
  rt.confirm_trust = [&](const std::string& title, const std::string& message,
                         const std::string& button) -> base::Result<bool> {
    EXPECT_EQ(title, "Fernwick");
    EXPECT_EQ(button, "Use this folder");
    confirmations.push_back(message);
    return use_it;
  };
  auto relink = [&](const std::string& to) {
    chosen = to;
    EXPECT_EQ(Code(Dashboard("folder.relink", "{\"id\":\"" + id + "\"}")), "pending");
    EXPECT_TRUE(WaitFlowEnd());
  };

  // A foreign folder: declined, nothing runs; confirmed, it runs with the
  // warning acknowledged.
  relink(home + "/Code/lib");
  ASSERT_EQ(confirmations.size(), 1u);
  EXPECT_TRUE(confirmations[0].starts_with("Use this folder in place of the one that moved?\n\n" + home +
                                           "/Code/lib\n\nThis is a different folder from the one that moved."))
      << confirmations[0];
  EXPECT_TRUE(effects.empty());
  use_it = true;
  relink(home + "/Code/lib");
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0].type, "folder.relink");
  EXPECT_EQ(effects[0].folder_id, id);
  EXPECT_EQ(effects[0].path, home + "/Code/lib");
  EXPECT_EQ(effects[0].acknowledged, (std::vector<std::string>{"different-folder"}));

  // The folder itself, moved: no warning, no confirmation.
  relink(home + "/Code/moved");
  EXPECT_EQ(confirmations.size(), 2u);
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_EQ(effects[1].path, home + "/Code/moved");
  EXPECT_TRUE(effects[1].acknowledged.empty());
}

TEST(ActionClasses, SwitchesAreClassedByTheirOn) {
  struct Case {
    std::string type, args;
    int want;
  } cases[] = {
      {"folder.trust", "", 3},
      {"folder.stopTrusting", "", 2},
      {"host.quit", "", 1},
      {"no.such", "", 0},
      {"apps.setDanger", "{\"on\":true}", 3},
      {"apps.setDanger", "{\"on\":false}", 2},
      {"apps.setDanger", "{}", 2},
      {"apps.setDanger", "", 3},
      {"apps.setDanger", "{\"on\":\"yes\"}", 3},
      {"folder.setSynced", "{\"on\":false,\"id\":\"x\"}", 2},
      {"folder.setShared", "{\"on\":true}", 2},
      {"folder.setShared", "{\"on\":false}", 3},
      {"app.setShared", "not json", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(appcore::ClassOf(c.type, c.args), c.want) << c.type << " " << c.args;
}

}  // namespace
}  // namespace fernwick::desktop
