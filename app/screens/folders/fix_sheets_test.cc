// The merge and relink sheets offscreen in the settings window's sheet
// router over a scripted host: their texts from the snapshot, what their
// buttons send, how checks and refusals change them; and PNGs of both,
// light and dark.
#include "app/screens/folders/folder_sheets_testing.h"

namespace fernwick::app::screens {
namespace {

using hostwire::HostCheckAnswer;
using hostwire::HostRefusal;
using hostwire::HostWarning;
using model::PreviewSheet;

using FixSheetsTest = testing::FolderSheetsRig;

model::Folder Local(std::string id, std::string name, std::optional<std::string> parent, int64_t documents) {
  model::Folder f;
  f.id = std::move(id);
  f.name = std::move(name);
  f.path = "~/" + f.name;
  f.parentID = std::move(parent);
  f.documentCount = documents;
  f.onThisMac = true;
  return f;
}

// "Projects" holding "Child" with one HTML file.
model::HostSnapshot Nested() {
  model::HostSnapshot s;
  s.folders = {Local("p1", "Projects", std::nullopt, 4), Local("c1", "Child", "p1", 1)};
  return s;
}

TEST_F(FixSheetsTest, MergeNamesBothFoldersAndClosesWhenTheCoreMerged) {
  push(Nested());
  ASSERT_TRUE(openSheet(PreviewSheet::merge("c1"), false, 460));
  EXPECT_EQ(title(), "Merge Child into Projects?");
  EXPECT_EQ(text("lead"),
            "Child's 1 HTML files will move to Projects's address, where HTML files in Projects can link to and "
            "change each other. Anything those HTML files saved in the browser stays behind at Child's old address. "
            "Your files on disk stay right where they are.");
  EXPECT_EQ(text("cancel"), "Cancel");
  EXPECT_EQ(text("confirmMerge"), "Merge into Projects");
  EXPECT_FALSE(shown("problem"));
  EXPECT_DOUBLE_EQ(box()->property("dialogWidth").toDouble(), 460);
  EXPECT_DOUBLE_EQ(box()->property("titleSize").toDouble(), 16);

  click(item("confirmMerge"));
  ASSERT_EQ(bodies(), std::vector<std::string>{R"({"args":{"id":"c1"},"id":"R1","type":"folder.merge"})"});
  EXPECT_FALSE(item("confirmMerge")->isEnabled());
  EXPECT_DOUBLE_EQ(item("confirmMerge")->opacity(), 0.42);

  // A refusal's text shows and Merge comes back; "queued" leaves the line.
  rig.host->answerRefused("not-inside", "Child isn't inside a served folder now.");
  settle();
  EXPECT_TRUE(shown("problem"));
  EXPECT_EQ(text("problem"), "Child isn't inside a served folder now.");
  EXPECT_TRUE(item("confirmMerge")->isEnabled());
  EXPECT_DOUBLE_EQ(item("confirmMerge")->opacity(), 1);
  click(item("confirmMerge"));
  rig.host->answerRefused("queued", "Waiting.");
  settle();
  EXPECT_EQ(text("problem"), "Child isn't inside a served folder now.");
  EXPECT_TRUE(item("confirmMerge")->isEnabled());

  // A renamed parent renames title, message and button as the sheet shows.
  model::HostSnapshot renamed = Nested();
  renamed.folders[0].name = "Work";
  push(renamed);
  EXPECT_EQ(title(), "Merge Child into Work?");
  EXPECT_EQ(text("confirmMerge"), "Merge into Work");

  click(item("confirmMerge"));
  rig.host->answerDone(renamed);
  settle();
  EXPECT_FALSE(rig.model->sheet().has_value());
}

TEST_F(FixSheetsTest, MergeOfAChildGoneHasEmptyNamesAndStillSendsItsID) {
  push(Nested());
  ASSERT_TRUE(openSheet(PreviewSheet::merge("gone"), false, 460));
  EXPECT_EQ(title(), "Merge  into ?");
  EXPECT_EQ(text("lead").substr(0, 30), "'s 0 HTML files will move to '");
  EXPECT_EQ(text("confirmMerge"), "Merge into ");
  click(item("confirmMerge"));
  EXPECT_EQ(bodies(), std::vector<std::string>{R"({"args":{"id":"gone"},"id":"R1","type":"folder.merge"})"});
}

TEST_F(FixSheetsTest, RelinkChecksAsItShowsAndAcknowledgesEachWarningCodeOnce) {
  rig.host->holdChecks = true;
  push(Nested());
  ASSERT_TRUE(openSheet(PreviewSheet::relinkFolder("p1", "/h/u/Projects 2"), false, 460));
  EXPECT_EQ(title(), "Find Projects?");
  EXPECT_EQ(text("lead"), "Choose where this folder moved. It keeps its id, name, and address.");
  EXPECT_EQ(text("path"), "/h/u/Projects 2");
  EXPECT_EQ(prop("path", "mono"), "false");
  EXPECT_EQ(item("path")->property("readOnly"), QVariant());  // a box, not an input
  EXPECT_EQ(text("relink"), "Find it\u2026");
  ASSERT_EQ(rig.host->checkWaiting.size(), 1u);
  EXPECT_EQ(*hostwire::body("R1", *hostwire::wire(rig.host->checked[0])),
            R"({"args":{"acknowledged":[],"id":"p1","path":"/h/u/Projects 2"},"id":"R1","type":"folder.relink"})");
  EXPECT_FALSE(item("relink")->isEnabled());
  EXPECT_DOUBLE_EQ(item("relink")->opacity(), 0.42);

  answerCheck(0, HostCheckAnswer{.path = "/h/u/Projects2",
                                 .warnings = {HostWarning{.code = "a", .text = "A"}, HostWarning{.code = "in-downloads"},
                                              HostWarning{.code = "zz"}, HostWarning{.code = "a", .text = "A again"}}});
  EXPECT_EQ(text("path"), "/h/u/Projects2");
  EXPECT_EQ(text("warning-0"), "A");
  EXPECT_EQ(text("warning-1"), "It's in Downloads, where files from the internet land.");
  EXPECT_EQ(text("warning-2"), "zz");
  EXPECT_EQ(text("warning-3"), "A again");
  EXPECT_TRUE(item("relink")->isEnabled());
  EXPECT_EQ(rig.host->checked.size(), 1u);  // one check, as the sheet came

  click(item("relink"));
  ASSERT_EQ(bodies().size(), 1u);
  EXPECT_EQ(bodies()[0],
            R"({"args":{"acknowledged":["a","in-downloads","zz"],"id":"p1","path":"/h/u/Projects2"},"id":"R1","type":"folder.relink"})");
  EXPECT_FALSE(item("relink")->isEnabled());
  rig.host->answerRefused("queued", "");
  settle();
  EXPECT_FALSE(shown("problem"));
  EXPECT_TRUE(item("relink")->isEnabled());
  click(item("relink"));
  rig.host->answerDone(Nested());
  settle();
  EXPECT_FALSE(rig.model->sheet().has_value());
}

TEST_F(FixSheetsTest, ARefusedCheckLeavesFindItEnabledOnlyWhenRetrying) {
  struct Case {
    const char* name;
    HostRefusal refusal;
    bool enabled;
  };
  const std::vector<Case> cases{
      {"unreachable", {.code = "unreachable", .text = "Fernwick isn't answering."}, true},
      {"marked retryable", {.code = "busy", .text = "Try again.", .retryable = true}, true},
      {"final", {.code = "not-a-folder", .text = "That isn't a folder."}, false},
  };
  for (const Case& c : cases) {
    push(Nested());
    rig.host->checkAnswers = {c.refusal};
    ASSERT_TRUE(openSheet(PreviewSheet::relinkFolder("p1", "/h/u/P"), false, 460));
    EXPECT_EQ(text("problem"), c.refusal.text) << c.name;
    EXPECT_TRUE(shown("problem")) << c.name;
    EXPECT_EQ(item("relink")->isEnabled(), c.enabled) << c.name;
    EXPECT_DOUBLE_EQ(item("relink")->opacity(), c.enabled ? 1 : 0.42) << c.name;
    EXPECT_EQ(text("path"), "/h/u/P") << c.name;
    close();
    rig.model->setSheet(std::nullopt);
  }
}

TEST_F(FixSheetsTest, PicturesOfBothSheetsLightAndDark) {
  for (bool dark : {false, true}) {
    push(Nested());
    ASSERT_TRUE(openSheet(PreviewSheet::merge("c1"), dark, 460, 240));
    saveShot("sheet-merge", dark);
    close();
    rig.host->checkAnswers = {
        HostCheckAnswer{.warnings = {HostWarning{.code = "in-downloads"}, HostWarning{.code = "b", .text = "B"}}}};
    ASSERT_TRUE(openSheet(PreviewSheet::relinkFolder("p1", "/home/u/Downloads/Projects"), dark, 460, 280));
    saveShot("sheet-relink", dark);
    close();
    rig.model->setSheet(std::nullopt);
  }
}

}  // namespace
}  // namespace fernwick::app::screens
