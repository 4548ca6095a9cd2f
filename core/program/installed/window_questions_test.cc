// Questions drawn inside app windows: which questions go to which window,
// the frames a window gets as questions come, change and go, and the
// window's answer.
#include "core/program/installed/window_questions.h"

#include "core/apps/bridge/bridge.h"
#include "core/program/installed/install_fixture_testing.h"
#include "lib/json/writer.h"

namespace fernwick::installed {
namespace {

using namespace std::chrono_literals;

TEST(WindowQuestions, OnlyTheAppsOwnKindsBelongInItsWindow) {
  struct Case {
    std::string kind, program;
    bool in;
  } cases[] = {
      {"appFullAccess", "0123456789abcdef", true}, {"appPower", "0123456789abcdef", true},
      {"appCodeChange", "0123456789abcdef", true}, {"appUnpinned", "0123456789abcdef", true},
      {"claimDocument", "0123456789abcdef", false}, {"appFullAccess", "0123456789ABCDEF", false},
      {"appFullAccess", "0123456789abcde", false},  {"appFullAccess", "", false},
  };
  for (const Case& c : cases) {
    confirm::Ask q;
    q.kind = c.kind;
    q.program = c.program;
    EXPECT_EQ(IsAppWindowQuestion(q), c.in) << c.kind << " " << c.program;
  }
  confirm::Pending p{"q1", 3, 0, {}};
  p.ask.kind = "appFullAccess";
  p.ask.detail = "Todo";
  p.ask.answers = {"deny", "never", "allow"};
  p.ask.typed = true;
  EXPECT_EQ(*json::Write(QuestionWire(p)),
            R"({"id":"q1","revision":3,"kind":"appFullAccess","appName":"Todo","typed":true,)"
            R"("answers":["deny","never","allow"]})");
  p.ask.answers.clear();
  p.attention = 2;
  EXPECT_EQ(*json::Write(QuestionWire(p)),
            R"({"id":"q1","revision":3,"attention":2,"kind":"appFullAccess","appName":"Todo","typed":true,)"
            R"("answers":null})");
  // A code change and script fixes come last, in the facts' form.
  pageapps::Change change;
  change.added = {"files"};
  change.scripts = 1;
  p.ask.code_change = std::make_shared<const pageapps::Change>(change);
  p.ask.fixes = {{.src = "https://cdn.example.com/x.js", .action = "pin", .why = "", .no_version = true}};
  p.attention = 0;
  EXPECT_EQ(*json::Write(QuestionWire(p)),
            R"({"id":"q1","revision":3,"kind":"appFullAccess","appName":"Todo","typed":true,"answers":null,)"
            R"("codeChange":{"added":["files"],"removed":[],"scripts":1,"handlers":0,"other":0,"valuesOnly":false,)"
            R"("diff":[],"diffCut":false,"noBefore":false,"held":[]},)"
            R"("fixes":[{"src":"https://cdn.example.com/x.js","action":"pin","noVersion":true}]})");
}

class WindowQuestionsTest : public testing::InstallAppTest {
 protected:
  void SetUp() override {
    InstallAppTest::SetUp();
    // The registry tells its changes as the core's does.
    a.questions = std::make_unique<confirm::Registry>([this] {
      if (auto told = a.questions_changed.load()) (*told)();
    });
    appbridge::Env env;
    env.config_dir = rt.config_dir;
    env.host = a.apps.get();
    env.questions = a.questions.get();
    a.bridge = std::make_shared<appbridge::Bridge>(std::move(env));
    RegisterWindowQuestions(a, *a.bridge);
  }
  void TearDown() override {
    a.questions->Stop();
    for (auto& t : askers) t.join();
    a.bridge->Stop();
    InstallAppTest::TearDown();
  }
  // Files a question of the app and waits for its answer on a thread.
  void AskFor(const std::string& id, const std::string& kind) {
    askers.emplace_back([this, id, kind] {
      confirm::Ask q;
      q.kind = kind;
      q.program = id;
      q.document = home + "/docs/" + kind + ".html";
      q.answers = {"deny", "never", "allow"};
      auto reply = a.questions->Ask(base::Background(), q);
      if (reply) a.questions->Close(reply->id);
    });
  }
  std::vector<pageapps::Frame> FramesWhen(size_t n) {
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard lk(mu);
        if (frames.size() >= n) return frames;
      }
      std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lk(mu);
    return frames;
  }
  std::mutex mu;
  std::vector<pageapps::Frame> frames;
  std::vector<std::thread> askers;
};

TEST_F(WindowQuestionsTest, AWindowThatDrawsQuestionsGetsItsOwnAndItsAnswerClosesThem) {
  pageapps::Record r = Installed(Page("docs/todo.html", "Todo"));
  pageapps::Record other = Installed(Page("docs/notes.html", "Notes"));
  auto session = a.bridge->OpenAppSession(4242, [this](const pageapps::Frame& f) {
    std::lock_guard lk(mu);
    if (f.type == "question" || f.type == "question-close") frames.push_back(f);
    return true;
  }, r);
  ASSERT_TRUE(session);
  pageapps::Frame on;
  on.type = "questions";
  on.ok = true;
  session->Frame(on);
  AskFor(other.id, "appFullAccess");  // another app's: never sent here
  AskFor(r.id, "appFullAccess");
  std::vector<pageapps::Frame> got = FramesWhen(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, "question");
  auto data = json::Read(got[0].data);
  ASSERT_TRUE(data);
  EXPECT_EQ((*data)["kind"].StringOr(""), "appFullAccess");
  EXPECT_EQ(*json::Write((*data)["answers"]), R"(["deny","never","allow"])");
  EXPECT_EQ((*data)["id"].StringOr(""), got[0].id);

  pageapps::Frame answer;
  answer.type = "answer";
  answer.id = got[0].id;
  answer.data = R"({"revision":)" + std::to_string((*data)["revision"].IntOr(0)) + R"(,"answer":"allow"})";
  session->Frame(answer);
  got = FramesWhen(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].type, "question-close");
  EXPECT_EQ(got[1].id, got[0].id);
  // The other app's question still waits; nothing of it came here.
  auto pending = a.questions->Pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].ask.program, other.id);
}

}  // namespace
}  // namespace fernwick::installed
