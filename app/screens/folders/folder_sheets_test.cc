// The add-folder and trust sheets offscreen in the settings window's sheet
// router over a scripted host: their texts, what their buttons send, how
// refusals and checks change them; and PNGs of both, light and dark.
#include "app/screens/folders/folder_sheets_testing.h"

namespace fernwick::app::screens {
namespace {

using hostwire::HostCheckAnswer;
using hostwire::HostWarning;
using model::PreviewSheet;

using FolderSheetsTest = testing::FolderSheetsRig;

// A monospaced span of a sheet's message.
std::string Mono(const std::string& text) { return "<span style=\"font-family:monospace\">" + text + "</span>"; }

HostCheckAnswer Warned(std::vector<HostWarning> warnings, std::string path = "") {
  return {.path = std::move(path), .warnings = std::move(warnings)};
}

TEST_F(FolderSheetsTest, AddFolderNamesTheServiceAndServesWithTheSwitch) {
  ASSERT_TRUE(openSheet(PreviewSheet::addFolder("/h/u/Projects", "Example\u200BShare")));
  EXPECT_EQ(title(), "Add Projects?");
  EXPECT_EQ(message(), Mono("/h/u/Projects"));
  EXPECT_EQ(prop("sharedRow", "title"), "Ask before new code from ExampleShare runs");
  EXPECT_EQ(prop("sharedRow", "subtitle"),
            "Apps in this folder ask you before running code that changed somewhere other than this computer.");
  EXPECT_EQ(text("add"), "Add Folder");
  EXPECT_FALSE(shown("problem"));

  click(item("sharedSwitch"));
  EXPECT_TRUE(item("sharedSwitch")->property("checked").toBool());
  click(item("add"));
  ASSERT_EQ(bodies().size(), 1u);
  EXPECT_EQ(bodies()[0], R"({"args":{"name":"","path":"/h/u/Projects","shared":true},"id":"R1","type":"folder.serve"})");
  EXPECT_FALSE(item("add")->isEnabled());
  EXPECT_DOUBLE_EQ(item("add")->opacity(), 0.42);

  // The model's own "queued" leaves the problem line as it was; another
  // code puts its text there; both enable Add again.
  rig.host->answerRefused("queued", "Waiting for the other change.");
  settle();
  EXPECT_FALSE(shown("problem"));
  EXPECT_TRUE(item("add")->isEnabled());
  EXPECT_DOUBLE_EQ(item("add")->opacity(), 1);
  click(item("add"));
  rig.host->answerRefused("not-found", "That folder is gone.");
  settle();
  EXPECT_TRUE(shown("problem"));
  EXPECT_EQ(text("problem"), "That folder is gone.");
  click(item("add"));
  rig.host->answerRefused("queued", "Waiting.");
  settle();
  EXPECT_EQ(text("problem"), "That folder is gone.");

  click(item("sharedSwitch"));
  click(item("add"));
  ASSERT_EQ(bodies().size(), 4u);
  EXPECT_EQ(bodies()[3], R"({"args":{"name":"","path":"/h/u/Projects"},"id":"R1","type":"folder.serve"})");
  rig.host->answerDone();
  settle();
  EXPECT_FALSE(rig.model->sheet().has_value());
}

TEST_F(FolderSheetsTest, AddFolderCleansTheServicesName) {
  struct Case {
    const char* service;
    const char* shown;
  };
  for (const Case& c : std::vector<Case>{{"Example\u200BShare", "ExampleShare"},
                                         {" Example\tShare\r\n", "Example Share"},
                                         {"Ex\u202Eample\nShare", "Example Share"}}) {
    ASSERT_TRUE(openSheet(PreviewSheet::addFolder("/h/u/Projects", c.service)));
    EXPECT_EQ(prop("sharedRow", "title"), std::string("Ask before new code from ") + c.shown + " runs") << c.service;
    close();
  }
}

TEST_F(FolderSheetsTest, TrustOfAMainFolderOffersAnotherAndCloseWhenNoneIsChosen) {
  rig.host->holdChecks = true;
  rig.model->setFolderChooser(chooser);
  ASSERT_TRUE(openSheet(PreviewSheet::trustFolder("Documents", "/h/u/Documents")));
  // The confirm form until the check answers, Trust dimmed.
  ASSERT_EQ(rig.host->checkWaiting.size(), 1u);
  EXPECT_EQ(title(), "Trust Documents?");
  EXPECT_FALSE(item("trust")->isEnabled());
  EXPECT_DOUBLE_EQ(item("trust")->opacity(), 0.42);
  EXPECT_TRUE(shown("cancel"));

  answerCheck(0, Warned({{.code = "personal-folder"}, {.code = "contains-trusted", .names = {"Notes"}}}));
  EXPECT_EQ(title(), "Trust all of Documents?");
  EXPECT_EQ(message(),
            "Documents is one of your main personal folders. Every " + Mono(".fernwick") +
                " file in it could change every other one. Most people want a single project folder instead.");
  EXPECT_TRUE(shown("chooseAnother"));
  EXPECT_EQ(text("chooseAnother"), "Choose another folder\u2026");
  EXPECT_EQ(text("trust"), "Trust Documents");
  EXPECT_EQ(prop("trust", "kind"), "plain");
  EXPECT_TRUE(item("trust")->isEnabled());
  EXPECT_FALSE(shown("cancel"));
  EXPECT_FALSE(shown("insideCard"));
  EXPECT_EQ(rig.host->checked.size(), 1u);  // switching forms checks nothing again

  // A folder chosen keeps the sheet and checks it; a cancelled chooser
  // closes it.
  chooser->paths = {"/h/u/Documents/Site"};
  click(item("chooseAnother"));
  ASSERT_EQ(rig.host->checkWaiting.size(), 1u);
  answerCheck(0, Warned({}));
  ASSERT_TRUE(rig.model->sheet().has_value());
  EXPECT_EQ(title(), "Trust Site?");
  EXPECT_EQ(prop("trust", "kind"), "primary");
  EXPECT_EQ(text("trust"), "Trust Site");
  EXPECT_TRUE(shown("cancel"));
}

TEST_F(FolderSheetsTest, ACancelledChooserClosesTheMainFolderForm) {
  rig.model->setFolderChooser(chooser);
  rig.host->checkAnswers = {Warned({{.code = "personal-folder"}})};
  ASSERT_TRUE(openSheet(PreviewSheet::trustFolder("Documents", "/h/u/Documents")));
  ASSERT_EQ(title(), "Trust all of Documents?");
  click(item("chooseAnother"));
  EXPECT_FALSE(rig.model->sheet().has_value());
}

TEST_F(FolderSheetsTest, TrustInsideATrustedFolderWarnsAndAcknowledges) {
  rig.host->checkAnswers = {Warned({{.code = "inside-trusted", .names = {"Work"}}}, "/h/u/Work/Projects")};
  ASSERT_TRUE(openSheet(PreviewSheet::trustFolder("Projects", "/h/u/Work/Projects")));
  EXPECT_EQ(title(), "Trust Projects?");
  EXPECT_EQ(message(),
            "Every " + Mono(".fernwick") + " file in " + Mono("/h/u/Work/Projects") +
                " will save as you edit, link to the others, and share one address. HTML files in " + Mono("Projects") +
                " can also change each other.");
  EXPECT_TRUE(shown("warning"));
  EXPECT_EQ(text("warningText"),
            "Projects is inside Work. Its HTML files get a new address, and nothing they stored in your browser "
            "moves with them.");
  EXPECT_EQ(text("trust"), "Trust with new address");
  EXPECT_EQ(prop("trust", "kind"), "primary");
  click(item("trust"));
  ASSERT_EQ(bodies().size(), 1u);
  EXPECT_EQ(bodies()[0],
            R"({"args":{"acknowledged":["inside-trusted"],"path":"/h/u/Work/Projects"},"id":"R1","type":"folder.trust"})");
  EXPECT_FALSE(item("trust")->isEnabled());
  rig.host->answerDone();
  settle();
  EXPECT_FALSE(rig.model->sheet().has_value());
}

TEST_F(FolderSheetsTest, TheInsideCardCountsAndRefusedChecksDecideTrust) {
  struct Case {
    const char* name;
    hostwire::CheckResult answer;
    std::string inside, problem;
    bool enabled;
  };
  const std::vector<Case> cases{
      {"one inside", Warned({{.code = "contains-trusted", .names = {"A"}}}),
       "Projects already has 1 trusted folder inside. It keeps its own address.", "", true},
      {"three inside", Warned({{.code = "contains-trusted", .names = {"A", "B", "C"}}}),
       "Projects already has 3 trusted folders inside. They keep their own address.", "", true},
      {"unreachable", hostwire::HostRefusal{.code = "unreachable", .text = "Fernwick isn't answering."}, "",
       "Fernwick isn't answering.", true},
      {"another code", hostwire::HostRefusal{.code = "not-found", .text = "That folder is gone."}, "",
       "That folder is gone.", false},
  };
  for (const Case& c : cases) {
    rig.host->checkAnswers = {c.answer};
    ASSERT_TRUE(openSheet(PreviewSheet::trustFolder("Projects", "/h/u/Projects")));
    EXPECT_EQ(shown("insideCard"), !c.inside.empty()) << c.name;
    if (!c.inside.empty()) { EXPECT_EQ(text("insideText"), c.inside) << c.name; }
    EXPECT_EQ(shown("problem"), !c.problem.empty()) << c.name;
    if (!c.problem.empty()) { EXPECT_EQ(text("problem"), c.problem) << c.name; }
    EXPECT_FALSE(shown("warning")) << c.name;
    EXPECT_EQ(text("trust"), "Trust Projects") << c.name;
    EXPECT_EQ(item("trust")->isEnabled(), c.enabled) << c.name;
    EXPECT_DOUBLE_EQ(item("trust")->opacity(), c.enabled ? 1 : 0.42) << c.name;
    close();
    rig.model->setSheet(std::nullopt);
  }
}

TEST_F(FolderSheetsTest, OfTwoChecksAnsweredInReverseTheNewerShows) {
  rig.host->holdChecks = true;
  ASSERT_TRUE(openSheet(PreviewSheet::trustFolder("Projects", "/h/u/Projects")));
  QObject* form = box()->property("form").value<QObject*>();
  ASSERT_NE(form, nullptr);
  QMetaObject::invokeMethod(form, "check");
  settle();
  ASSERT_EQ(rig.host->checkWaiting.size(), 2u);
  answerCheck(1, Warned({{.code = "contains-trusted", .names = {"A", "B", "C"}}}));
  EXPECT_TRUE(item("trust")->isEnabled());
  answerCheck(0, Warned({{.code = "contains-trusted", .names = {"A"}}}));
  EXPECT_EQ(text("insideText"), "Projects already has 3 trusted folders inside. They keep their own address.");
  EXPECT_TRUE(item("trust")->isEnabled());
}

TEST_F(FolderSheetsTest, PicturesOfBothSheetsLightAndDark) {
  for (bool dark : {false, true}) {
    ASSERT_TRUE(openSheet(PreviewSheet::addFolder("/h/u/Projects", "ExampleShare"), dark));
    saveShot("sheet-add-folder", dark);
    close();
    rig.host->checkAnswers = {Warned({{.code = "personal-folder"}})};
    ASSERT_TRUE(openSheet(PreviewSheet::trustFolder("Documents", "/h/u/Documents"), dark));
    saveShot("sheet-trust-main", dark);
    close();
    rig.host->checkAnswers = {Warned({{.code = "inside-trusted", .names = {"Work"}},
                                      {.code = "contains-trusted", .names = {"A", "B"}}})};
    ASSERT_TRUE(openSheet(PreviewSheet::trustFolder("Projects", "/h/u/Work/Projects"), dark));
    saveShot("sheet-trust-confirm", dark);
    close();
  }
}

}  // namespace
}  // namespace fernwick::app::screens
