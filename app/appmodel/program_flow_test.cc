#include "app/appmodel/program_flow.h"

#include <gtest/gtest.h>

#include "app/appmodel/scripted_host_testing.h"
#include "app/model/snapshot_testing.h"

namespace fernwick::app::appmodel {
namespace {

TEST(ProgramFlow, OutcomesAndWhatIsSaid) {
  testing::ModelRig rig;
  std::vector<bool> results;
  auto keep = [&](bool ok) { results.push_back(ok); };
  const model::Program program{.id = "ai-edit", .allowedDocuments = {"~/a.html"}};

  ProgramFlow::removeAllAccess(program, rig.model, keep);
  EXPECT_EQ(rig.host->performed.back(), (HostAction{HostAction::removeAllProgramAccess{"ai-edit"}}));
  // The same again while it runs: the model's own "duplicate", never said.
  ProgramFlow::removeAllAccess(program, rig.model, keep);
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_FALSE(rig.model->note());
  rig.host->answerRefused("busy", "AI editing is at work. Try again when it's done.");
  EXPECT_EQ(rig.model->note(), "AI editing is at work. Try again when it's done.");
  int notes = 0;
  for (AppModel::Property p : rig.changes) notes += p == AppModel::Property::note;
  EXPECT_EQ(notes, 1);

  rig.advance(7);  // the note goes
  ASSERT_FALSE(rig.model->note());
  ProgramFlow::askDocumentAgain("doc-1", rig.model, keep);
  EXPECT_EQ(rig.host->performed.back(), (HostAction{HostAction::askProgramAgain{"document-trust", "doc-1"}}));
  rig.host->answerRefused("gone", "That HTML file is no longer listed.");
  EXPECT_FALSE(rig.model->note());

  ProgramFlow::askDocumentAgain("doc-1", rig.model, keep);
  rig.host->answerDone(model::testing::SnapshotAtRev(2));
  ProgramFlow::removeAllAccess(program, rig.model, keep);
  rig.host->answerDone(model::testing::SnapshotAtRev(3));
  EXPECT_EQ(results, (std::vector<bool>{false, false, false, true, true}));
  EXPECT_FALSE(rig.model->note());
}

}  // namespace
}  // namespace fernwick::app::appmodel
