#include "app/sheets/move_flow.h"

#include <gtest/gtest.h>

#include "app/appmodel/scripted_host_testing.h"
#include "app/hostwire/host_action.h"

namespace fernwick::app::sheets {
namespace {

using appmodel::testing::ModelRig;
using hostwire::HostAction;

TEST(MoveFlow, ConnectsFirstThenMovesTheIdsInOrderAndOpensTheMovedSheet) {
  ModelRig rig;
  rig.model->setSheet(model::PreviewSheet::moveFromLocal());
  int ended = 0;
  MoveFlow::move(rig.model, {"A", "B", "C"}, true, "  ", [&] { ++ended; });
  EXPECT_EQ(rig.host->performed, (std::vector<HostAction>{{HostAction::connect{"", "  "}}}));
  rig.host->answerDone();
  EXPECT_EQ(rig.host->performed.back(), (HostAction{HostAction::moveFromLocal{{"A", "B", "C"}}}));
  EXPECT_EQ(ended, 0);
  rig.host->answerDone();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(rig.model->sheet(), model::PreviewSheet::movedFromLocal());
  EXPECT_EQ(rig.model->note(), std::nullopt);
}

TEST(MoveFlow, ARefusalIsSaidByItsTextElseItsCodeAndEndsTheFlow) {
  struct Case {
    const char* name;
    bool connectFirst;
    size_t refusedAt;  // the action refused, counted from 0
    std::string code, text, note;
    size_t sent;
  };
  const std::vector<Case> cases{
      {"connect without text", true, 0, "sync-key-refused", "", "sync-key-refused", 1},
      {"connect with text", true, 0, "offline", "Corvanta can't be reached.", "Corvanta can't be reached.", 1},
      {"move with text", true, 1, "local-running", "Quit Corvanta Local first.", "Quit Corvanta Local first.", 2},
      {"move alone without text", false, 0, "busy", "", "busy", 1},
  };
  for (const Case& c : cases) {
    ModelRig rig;
    rig.model->setSheet(model::PreviewSheet::moveFromLocal());
    int ended = 0;
    MoveFlow::move(rig.model, {"A"}, c.connectFirst, "k", [&] { ++ended; });
    for (size_t i = 0; i < c.refusedAt; ++i) rig.host->answerDone();
    rig.host->answerRefused(c.code, c.text);
    EXPECT_EQ(ended, 1) << c.name;
    EXPECT_EQ(rig.host->performed.size(), c.sent) << c.name;
    EXPECT_EQ(rig.model->note(), c.note) << c.name;
    EXPECT_EQ(rig.model->sheet(), model::PreviewSheet::moveFromLocal()) << c.name;
  }
  // Without connectFirst no connect is sent.
  ModelRig rig;
  MoveFlow::move(rig.model, {"A"}, false, "k", {});
  EXPECT_EQ(rig.host->performed, (std::vector<HostAction>{{HostAction::moveFromLocal{{"A"}}}}));
}

}  // namespace
}  // namespace fernwick::app::sheets
