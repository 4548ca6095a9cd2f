// The request panel's page questions over a scripted host: the found
// program's "More options" and the scope its allow button sends, the
// folder chooser of an AI agent's folder, the typed claim, the unknown
// file's wide buttons and the answers a question does not offer.
#include <QQuickWindow>

#include "app/appmodel/folder_chooser.h"
#include "app/screens/shell/shell_testing.h"

namespace fernwick::app::screens {
namespace {

using model::HostSnapshot;
using model::ProgramRequest;
using testing::AnswerBody;
using testing::Holding;
using testing::TextOf;
using K = ProgramRequest::Kind;

using PageQuestions = testing::ShellRig;

ProgramRequest pageQuestion(K kind, std::vector<std::string> answers) {
  ProgramRequest out;
  out.id = "r1";
  out.kind = kind;
  out.document = "/h/u/Notes/plan.html";
  out.program = "find";
  out.folder = "Notes";
  out.path = "/h/u/bin/find.sh";
  out.revision = 2;
  out.answers = std::move(answers);
  return out;
}

// A chooser that answers every program and folder pick with the next of
// picks (none when they have run out) and counts the asks.
struct ListChooser : appmodel::FolderChooser {
  std::vector<std::string> picks;
  int programs = 0, folders = 0;
  std::optional<std::string> next() {
    if (picks.empty()) return std::nullopt;
    std::string p = picks.front();
    picks.erase(picks.begin());
    return p;
  }
  std::optional<std::string> first(const HostSnapshot&) override { return std::nullopt; }
  void choose(const std::optional<std::string>&, const HostSnapshot&, appmodel::PathDone done) override {
    ++folders;
    done(next());
  }
  void chooseToTrust(const std::optional<std::string>&, const HostSnapshot&, appmodel::PathDone done) override {
    done(std::nullopt);
  }
  void chooseFile(appmodel::PathDone done) override { done(std::nullopt); }
  void chooseProgram(appmodel::PathDone done) override {
    ++programs;
    done(next());
  }
};

bool shown(QQuickWindow* w, const char* name) {
  QQuickItem* i = testing::FindItem(w, name);
  return i && i->isVisible();
}

// Waits (a bounded real time: the layouts settle as the window draws) for
// the panel to have grown so that the item of that name lies inside it.
bool fits(QQuickWindow* w, const char* name) {
  return QTest::qWaitFor([&] {
    QQuickItem* i = testing::FindItem(w, name);
    return i && i->isVisible() && i->mapToScene(QPointF(0, i->height())).y() <= w->height();
  }, 20000);
}

TEST_F(PageQuestions, FoundsMoreOptionsPickTheScopeTheSameAllowButtonSends) {
  auto chooser = std::make_shared<ListChooser>();
  chooser->picks = {"/h/u/bin/other.sh"};
  rig.model->setFolderChooser(chooser);
  QQuickWindow* panel =
      ask(Holding({pageQuestion(K::found, {"deny", "allow-document", "allow-all-trusted", "choose-file"})}));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(TextOf(panel, "requestTitle"), "Let plan.html run a program?");
  EXPECT_EQ(TextOf(panel, "fileTitle"), "find.sh");
  EXPECT_EQ(TextOf(panel, "fileExtra"), "Found in a folder where you keep programs.");
  EXPECT_EQ(TextOf(panel, "answer-allow-document"), "Allow find.sh");
  EXPECT_TRUE(shown(panel, "moreOptions"));
  EXPECT_FALSE(shown(panel, "moreOptionsCard"));
  ASSERT_TRUE(fits(panel, "moreOptions"));
  press(panel, "moreOptions");
  settle();
  ASSERT_TRUE(shown(panel, "moreOptionsCard"));
  // The panel grows with the card once its layouts have settled.
  ASSERT_TRUE(fits(panel, "answer-allow-document"));
  EXPECT_TRUE(find(panel, "option-allow-document")->property("on").toBool());
  EXPECT_FALSE(find(panel, "option-allow-all-trusted")->property("on").toBool());
  press(panel, "option-allow-all-trusted");
  settle();
  EXPECT_FALSE(find(panel, "option-allow-document")->property("on").toBool());
  EXPECT_TRUE(find(panel, "option-allow-all-trusted")->property("on").toBool());

  // Unarmed, the allow button waits; "Choose another file…" does not.
  EXPECT_FALSE(enabled(panel, "answer-allow-document"));
  press(panel, "chooseAnotherFile");
  settle();
  EXPECT_EQ(chooser->programs, 1);
  advance(0.7);
  EXPECT_EQ(TextOf(panel, "answer-allow-document"), "Allow find.sh");
  EXPECT_TRUE(enabled(panel, "answer-allow-document"));
  EXPECT_EQ(sentAfterPressing(panel, "answer-allow-document"),
            (std::vector<std::string>{
                AnswerBody(R"("answer":"choose-file","id":"r1","path":"/h/u/bin/other.sh","revision":2)"),
                AnswerBody(R"("answer":"allow-all-trusted","id":"r1","revision":2)")}));
}

TEST_F(PageQuestions, AnAIAgentsFolderIsChosenAndSentWithItsPath) {
  auto chooser = std::make_shared<ListChooser>();
  chooser->picks = {"/h/u/Reviews"};
  rig.model->setFolderChooser(chooser);
  ProgramRequest r = pageQuestion(K::aiTools, {"deny", "choose-folder"});
  r.document = "/h/u/field-notes.fernwick";
  r.program = "ai-tools";
  r.detail = "change";
  r.folder = "Reviews";
  r.path = "/h/u/Reviews";
  QQuickWindow* panel = ask(Holding({r}));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(TextOf(panel, "requestTitle"), "Which folder may your AI agent read and change for field-notes.fernwick?");
  EXPECT_EQ(TextOf(panel, "fileTitle"), "Reviews");
  EXPECT_EQ(TextOf(panel, "answer-choose-folder"), "Choose a folder\u2026");
  EXPECT_FALSE(enabled(panel, "answer-choose-folder"));
  advance(0.7);
  ASSERT_TRUE(fits(panel, "answer-choose-folder"));
  const std::vector<std::string> sent = sentAfterPressing(panel, "answer-choose-folder");
  EXPECT_EQ(chooser->folders, 1);
  EXPECT_EQ(sent, (std::vector<std::string>{
                      AnswerBody(R"("answer":"choose-folder","id":"r1","path":"/h/u/Reviews","revision":2)")}));
}

TEST_F(PageQuestions, ATypedClaimWaitsForThePhraseAndSendsIt) {
  ProgramRequest r = pageQuestion(K::claimDocument, {"deny", "allow"});
  r.typed = true;
  r.codeChange = model::CodeChange{.diff = {"- const a = 1;", "+ const a = 2;"}};
  QQuickWindow* panel = ask(Holding({r}));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(TextOf(panel, "requestTitle"), "Treat plan.html as an HTML file you made?");
  EXPECT_FALSE(shown(panel, "diff"));
  ASSERT_TRUE(fits(panel, "showWhatChanged"));
  press(panel, "showWhatChanged");
  settle();
  EXPECT_TRUE(shown(panel, "diff"));
  EXPECT_FALSE(shown(panel, "diffCut"));
  press(panel, "showWhatChanged");
  settle();
  EXPECT_FALSE(shown(panel, "diff"));

  advance(0.7);
  ASSERT_TRUE(fits(panel, "answer-allow"));
  EXPECT_EQ(TextOf(panel, "answer-allow"), "This File Is Mine");
  EXPECT_TRUE(enabled(panel, "answer-deny"));
  EXPECT_FALSE(enabled(panel, "answer-allow"));
  QQuickItem* phrase = find(panel, "phrase");
  ASSERT_NE(phrase, nullptr);
  phrase->setProperty("text", "r hrinykujck");
  settle();
  EXPECT_FALSE(enabled(panel, "answer-allow"));
  press(panel, "answer-allow");
  settle();
  EXPECT_TRUE(rig.host->performed.empty());
  phrase->setProperty("text", "R HRINYKUJCK");
  settle();
  EXPECT_TRUE(enabled(panel, "answer-allow"));
  EXPECT_EQ(sentAfterPressing(panel, "answer-allow"),
            (std::vector<std::string>{AnswerBody(R"("answer":"allow","id":"r1","revision":2,"text":"R HRINYKUJCK")")}));
}

TEST_F(PageQuestions, AnUnknownFilesWideButtonsOnlyTheRefusalBeforeArmingAndNoGapForWhatIsNotOffered) {
  ProgramRequest r = pageQuestion(K::unknownDocument, {"deny-document", "allow-document", "claim-document"});
  r.program = "";
  r.detail = "downloaded";
  r.path = "/h/u/Downloads";
  QQuickWindow* panel = ask(Holding({r}));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(TextOf(panel, "requestTitle"), "Allow plan.html?");
  QQuickItem* allow = find(panel, "answer-allow-document");
  QQuickItem* claim = find(panel, "answer-claim-document");
  QQuickItem* deny = find(panel, "answer-deny-document");
  ASSERT_TRUE(allow && claim && deny);
  auto top = [](QQuickItem* i) { return i->mapToScene(QPointF(0, 0)).y(); };
  EXPECT_LT(top(allow), top(claim));
  EXPECT_LT(top(claim), top(deny));
  // Full width: as wide as the content's column, 22 in from each side.
  for (QQuickItem* b : {allow, claim, deny}) {
    EXPECT_EQ(b->width(), 460 - 44);
    EXPECT_EQ(b->mapToScene(QPointF(0, 0)).x(), 22);
  }
  EXPECT_FALSE(allow->isEnabled());
  EXPECT_FALSE(claim->isEnabled());
  EXPECT_TRUE(deny->isEnabled());
  advance(0.69);
  EXPECT_FALSE(allow->isEnabled());
  advance(0.01);
  EXPECT_TRUE(allow->isEnabled());
  EXPECT_TRUE(claim->isEnabled());

  // The core stops offering the claim: no button and no gap in its place.
  r.answers = {"deny-document", "allow-document"};
  r.revision = 3;
  push(Holding({r}));
  EXPECT_EQ(find(panel, "answer-claim-document"), nullptr);
  allow = find(panel, "answer-allow-document");
  deny = find(panel, "answer-deny-document");
  ASSERT_TRUE(allow && deny);
  EXPECT_EQ(top(deny), top(allow) + allow->height() + 8);

  // A found program offering only the refusal: one button, no "More
  // options".
  ask(Holding({pageQuestion(K::found, {"deny"})}));
  EXPECT_FALSE(shown(panel, "moreOptions"));
  EXPECT_NE(find(panel, "answer-deny"), nullptr);
  EXPECT_EQ(find(panel, "answer-allow-document"), nullptr);
}

}  // namespace
}  // namespace fernwick::app::screens
