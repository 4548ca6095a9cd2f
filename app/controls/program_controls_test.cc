#include "app/controls/program_controls.h"

#include <gtest/gtest.h>

namespace fernwick::app::controls {
namespace {

using hostwire::HostWarning;

TEST(ProgramControls, TitlesAndLabels) {
  EXPECT_EQ(ProgramControls::programTitle("ai-tools"), "AI agent");
  EXPECT_EQ(ProgramControls::programTitle("ai-edit"), "ai-edit");
  EXPECT_EQ(ProgramControls::documentLabel("plan.html"), "plan.html");
  EXPECT_EQ(ProgramControls::documentLabel("~/Notes/plan.html"), "plan.html");
  EXPECT_EQ(ProgramControls::documentLabel("~/Notes/Drafts/"), "Drafts");
  EXPECT_TRUE(ProgramControls::isAIEditing({.id = "ai-edit"}));
  EXPECT_FALSE(ProgramControls::isAIEditing({.id = "ai-tools", .name = "ai-edit"}));
}

TEST(ProgramControls, ButtonsFollowTheCoresPermissions) {
  model::HostSnapshot open;
  model::HostSnapshot closed;
  closed.host.can = {{"program.askAgain", false}, {"program.removeAccess", false}, {"program.removeAllAccess", false}};
  EXPECT_TRUE(ProgramControls::canAskAgain(open));
  EXPECT_TRUE(ProgramControls::canRemoveAccess(open));
  EXPECT_FALSE(ProgramControls::canAskAgain(closed));
  EXPECT_FALSE(ProgramControls::canRemoveAccess(closed));

  const model::Program nothing{.id = "p"};
  const model::Program oneDocument{.id = "p", .allowedDocuments = {"~/a.html"}};
  const model::Program everywhere{.id = "p", .allTrustedFolders = true};
  EXPECT_FALSE(ProgramControls::showsRemoveAllAccess(nothing, open));
  EXPECT_TRUE(ProgramControls::showsRemoveAllAccess(oneDocument, open));
  EXPECT_TRUE(ProgramControls::showsRemoveAllAccess(everywhere, open));
  EXPECT_FALSE(ProgramControls::showsRemoveAllAccess(everywhere, closed));
}

TEST(ProgramControls, WarningLinesAndAcknowledgedCodes) {
  const std::vector<HostWarning> warnings = {
      {.code = "in-temp", .text = ""},
      {.code = "", .text = ""},
      {.code = "main-folder", .text = "Your own words."},
      {.code = "in-temp", .text = "Again."},
      {.code = "", .text = ""},
  };
  EXPECT_EQ(ProgramControls::warningLines(warnings),
            (std::vector<std::string>{"It's in the temporary folder, where installers leave files.",
                                      "Your own words.", "Again."}));
  EXPECT_EQ(ProgramControls::acknowledged(warnings), (std::vector<std::string>{"in-temp", "", "main-folder"}));
  EXPECT_EQ(ProgramControls::warningLine({.code = "", .text = ""}), std::nullopt);
}

}  // namespace
}  // namespace fernwick::app::controls
