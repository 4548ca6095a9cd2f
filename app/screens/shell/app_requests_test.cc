// The request panel on the questions of installed apps over a scripted
// host: the follow box chooses what allow sends, full access and a code
// change wait for the typed phrase and send it, what changed shows on
// asking, and an install from elsewhere offers its three answers.
#include <QTest>

#include <algorithm>

#include "app/screens/shell/shell_testing.h"

namespace fernwick::app::screens {
namespace {

using model::ProgramRequest;
using testing::AnswerBody;
using testing::Holding;
using testing::ShellRig;
using testing::TextOf;

class AppRequestsTest : public ShellRig {
 protected:
  bool laidOut(QQuickWindow* panel) { return testing::LaidOut(panel, [this] { settle(); }); }
};

// A question of kind from the app Focus Timer, with its answers.
ProgramRequest question(ProgramRequest::Kind kind, std::string id, std::vector<std::string> answers) {
  ProgramRequest out;
  out.id = std::move(id);
  out.kind = kind;
  out.document = "/h/u/w/focus.fernwick";
  out.detail = "Focus Timer";
  out.revision = 4;
  out.answers = std::move(answers);
  return out;
}

// Types text into the window's focused item, key by key.
void type(QQuickWindow* w, const char* text) {
  for (const char* c = text; *c; ++c) QTest::keyClick(w, *c);
}

TEST_F(AppRequestsTest, TheFollowBoxTickedMakesAllowSendAllowFollowAndANewQuestionStartsItClear) {
  ProgramRequest first = question(ProgramRequest::Kind::appPower, "r1", {"deny", "never", "allow", "allow-follow"});
  first.power = "files-keep";
  first.target = "Notes";
  ProgramRequest second = first;
  second.id = "r2";
  QQuickWindow* panel = ask(Holding({first, second}));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(laidOut(panel));
  EXPECT_EQ(TextOf(panel, "requestTitle"), "Let Focus Timer keep using Notes?");
  EXPECT_EQ(TextOf(panel, "followBox"), "Don't ask again while this file stays mine");
  EXPECT_TRUE(enabled(panel, "answer-never"));  // a refusal, before arming too
  advance(0.7);
  press(panel, "followBox");
  settle();
  ASSERT_TRUE(find(panel, "followBox")->property("checked").toBool());
  press(panel, "answer-allow");
  settle();
  rig.host->answerDone(Holding({second}));
  settle();
  // The panel moved to the second question, its box clear again.
  ASSERT_EQ(windows->requestPanel(), panel);
  ASSERT_TRUE(laidOut(panel));
  ASSERT_FALSE(find(panel, "followBox")->property("checked").toBool());
  advance(0.7);
  EXPECT_EQ(sentAfterPressing(panel, "answer-allow"),
            (std::vector<std::string>{AnswerBody(R"("answer":"allow-follow","id":"r1","revision":4)"),
                                      AnswerBody(R"("answer":"allow","id":"r2","revision":4)")}));
}

TEST_F(AppRequestsTest, FullAccessWaitsForThePhraseExactlyAndSendsWhatWasTyped) {
  ProgramRequest full = question(ProgramRequest::Kind::appFullAccess, "r1", {"deny", "never", "allow"});
  full.typed = true;
  full.owner = "elsewhere";
  full.action = "/usr/bin/say hi";
  QQuickWindow* panel = ask(Holding({full}));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(laidOut(panel));
  EXPECT_EQ(TextOf(panel, "answer-deny"), "Keep Limited");
  EXPECT_EQ(TextOf(panel, "answer-allow"), "Allow Full Access");
  EXPECT_EQ(find(panel, "followBox")->isVisible(), false);  // allow-follow not offered
  advance(0.7);
  EXPECT_FALSE(enabled(panel, "answer-allow"));
  press(panel, "phrase");
  type(panel, "r hrinykujck");
  settle();
  ASSERT_EQ(TextOf(panel, "phrase"), "r hrinykujck");
  EXPECT_FALSE(enabled(panel, "answer-allow"));  // case counts
  press(panel, "answer-allow");
  settle();
  EXPECT_TRUE(rig.host->performed.empty());
  find(panel, "phrase")->setProperty("text", QString());
  type(panel, "R HRINYKUJCK");
  settle();
  ASSERT_TRUE(enabled(panel, "answer-allow"));
  EXPECT_EQ(sentAfterPressing(panel, "answer-allow"),
            (std::vector<std::string>{AnswerBody(R"("answer":"allow","id":"r1","revision":4,"text":"R HRINYKUJCK")")}));
}

TEST_F(AppRequestsTest, ACodeChangeShowsWhatChangedOnAskingAndItsPhraseGoesWithAllow) {
  ProgramRequest change = question(ProgramRequest::Kind::appCodeChange, "r1", {"deny", "allow"});
  change.typed = true;
  change.codeChange = model::CodeChange{.scripts = 1, .diff = {"- let a = 1;", "+ let a = 2;"}, .diffCut = true};
  QQuickWindow* panel = ask(Holding({change}));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(laidOut(panel));
  ASSERT_NE(find(panel, "diff"), nullptr);
  EXPECT_FALSE(find(panel, "diff")->isVisible());
  const int before = panel->height();
  press(panel, "showWhatChanged");
  settle();
  EXPECT_TRUE(find(panel, "diff")->isVisible());
  ASSERT_TRUE(laidOut(panel));
  EXPECT_GT(panel->height(), before + 20);  // the panel grew with it
  advance(0.7);
  EXPECT_FALSE(enabled(panel, "answer-allow"));
  press(panel, "phrase");
  type(panel, "  R HRINYKUJCK ");
  settle();
  ASSERT_TRUE(enabled(panel, "answer-allow"));
  EXPECT_EQ(sentAfterPressing(panel, "answer-allow"),
            (std::vector<std::string>{
                AnswerBody(R"("answer":"allow","id":"r1","revision":4,"text":"  R HRINYKUJCK ")")}));
}

TEST_F(AppRequestsTest, AnInstallFromElsewhereOffersCancelInstallAndIMadeThisInThatOrder) {
  ProgramRequest install = question(ProgramRequest::Kind::installApp, "r1", {"installMine", "install", "deny"});
  install.owner = "elsewhere";
  QQuickWindow* panel = ask(Holding({install}));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(laidOut(panel));
  EXPECT_EQ(TextOf(panel, "requestTitle"), "Install Focus Timer as an app?");
  std::vector<std::pair<double, QString>> row;
  for (const char* name : {"answer-deny", "answer-install", "answer-installMine"}) {
    QQuickItem* b = find(panel, name);
    ASSERT_NE(b, nullptr) << name;
    row.emplace_back(b->mapToScene(QPointF(0, 0)).x(), b->property("text").toString());
  }
  std::sort(row.begin(), row.end());
  EXPECT_EQ(row[0].second, "Cancel");
  EXPECT_EQ(row[1].second, "Install");
  EXPECT_EQ(row[2].second, "I made this");
  advance(0.7);
  EXPECT_EQ(sentAfterPressing(panel, "answer-installMine"),
            (std::vector<std::string>{AnswerBody(R"("answer":"installMine","id":"r1","revision":4)")}));
}

}  // namespace
}  // namespace fernwick::app::screens
