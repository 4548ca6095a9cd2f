#include "core/program/sites/ai_edit_access.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace fernwick::flows {
namespace {

// The pending questions as the desktop app sees them: each Ask waits until
// the test answers it.
class Questions : public confirm::Confirmer {
 public:
  // As the registry: an ended context answers "deny".
  base::Result<confirm::Reply> Ask(const base::Context& ctx, const confirm::Ask& ask) override {
    std::unique_lock lk(mu_);
    asked.push_back(ask);
    cv_.notify_all();
    while (answers_.empty()) {
      if (ctx.Done()) return confirm::Reply{.choice = "deny", .id = "q" + std::to_string(asked.size())};
      cv_.wait_for(lk, std::chrono::milliseconds(10));
    }
    confirm::Reply r{.choice = answers_.front(), .id = "q" + std::to_string(asked.size())};
    answers_.erase(answers_.begin());
    return r;
  }
  void Close(const std::string& id) override {
    std::lock_guard lk(mu_);
    closed.push_back(id);
  }
  void Answer(std::string choice) {
    std::lock_guard lk(mu_);
    answers_.push_back(std::move(choice));
    cv_.notify_all();
  }
  size_t Asked() {
    std::lock_guard lk(mu_);
    return asked.size();
  }
  void WaitAsked(size_t n) {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return asked.size() >= n; });
  }
  std::vector<confirm::Ask> asked;
  std::vector<std::string> closed;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> answers_;
};

struct AccessFixture {
  base::FakeClock clock;
  std::shared_ptr<Questions> questions = std::make_shared<Questions>();
  tier::Verdict verdict{.tier = tier::Tier::kTeam, .reason = "team", .code = "c1", .allowed = true};
  config::Scope scope{"team", "team:abc"};
  std::vector<std::pair<std::string, config::Scope>> allow_list;
  bool enabled = true, save_fails = false;
  std::vector<std::string> documents_asked;
  std::vector<std::thread> tasks;
  base::Context task_ctx = base::WithCancel(base::Background());  // ends as the core stops
  std::unique_ptr<AIEditAccess> access;

  AccessFixture() {
    access = std::make_unique<AIEditAccess>(AIEditAccess::Env{
        .clock = &clock,
        .enabled = [this] { return enabled; },
        .verdict = [this](const std::string&) { return verdict; },
        .scope = [this](const std::string&) { return scope; },
        .allowed =
            [this](const std::string& p, const config::Scope& s) {
              for (const auto& [doc, sc] : allow_list)
                if (doc == p && sc == s) return true;
              return false;
            },
        .allow = [this](const std::string& p, const config::Scope& s) -> base::Status {
          if (save_fails) return base::Fail("could not save the AI editing decision: disk full");
          allow_list.emplace_back(p, s);
          return base::Ok();
        },
        .ask_document = [this](const std::string& p) { documents_asked.push_back(p); },
        .asker = questions,
        .go = [this](std::string, std::function<void(const base::Context&)> fn) {
          tasks.emplace_back([this, fn] { fn(task_ctx); });
          return true;
        },
    });
  }
  ~AccessFixture() { Join(); }
  void Join() {
    for (auto& t : tasks) t.join();
    tasks.clear();
  }
};

TEST(AIEditAccess, TheTierDecides) {
  struct Case {
    tier::Tier tier;
    bool code_allowed, listed, enabled;
    std::pair<bool, bool> want;
  } cases[] = {
      {tier::Tier::kMine, false, false, true, {true, false}},
      {tier::Tier::kEcosystem, false, false, true, {true, false}},
      {tier::Tier::kMine, false, false, false, {false, false}},
      {tier::Tier::kUnknown, true, false, true, {true, false}},
      {tier::Tier::kUnknown, false, false, true, {false, true}},
      {tier::Tier::kTeam, true, false, true, {false, true}},
      {tier::Tier::kTeam, true, true, true, {true, false}},
      {tier::Tier::kTeam, false, true, true, {false, true}},
      {tier::Tier::kTeam, true, true, false, {false, false}},
  };
  for (const Case& c : cases) {
    AccessFixture f;
    f.verdict.tier = c.tier;
    f.verdict.allowed = c.code_allowed;
    f.enabled = c.enabled;
    if (c.listed) f.allow_list.emplace_back("/t/plan.html", f.scope);
    EXPECT_EQ(f.access->For("/t/plan.html"), c.want) << static_cast<int>(c.tier) << c.code_allowed << c.listed;
  }
  // A decision made under another team folder's scope does not count.
  AccessFixture moved;
  moved.allow_list.emplace_back("/t/plan.html", config::Scope{"team", "team:other"});
  EXPECT_EQ(moved.access->For("/t/plan.html"), (std::pair{false, true}));
}

TEST(AIEditAccess, OneQuestionHoweverOftenItAsksThenTheGrantCounts) {
  AccessFixture f;
  for (int i = 0; i < 5; ++i) f.access->Ask("/t/plan.html");
  f.questions->WaitAsked(1);
  for (int i = 0; i < 5; ++i) f.access->Ask("/t/plan.html");
  EXPECT_EQ(f.questions->Asked(), 1u);
  const confirm::Ask& q = f.questions->asked[0];
  EXPECT_EQ(q.kind, "teamDocument");
  EXPECT_EQ(q.program, "ai-edit");
  EXPECT_EQ(q.document, "/t/plan.html");
  EXPECT_EQ(q.folder, "t");
  EXPECT_EQ(q.answers, (std::vector<std::string>{"deny", "allow-document"}));
  EXPECT_TRUE(q.raise);
  f.questions->Answer("allow-document");
  f.Join();
  ASSERT_EQ(f.allow_list.size(), 1u);
  EXPECT_EQ(f.allow_list[0].second.Kind, "team");
  EXPECT_EQ(f.questions->closed, (std::vector<std::string>{"q1"}));
  EXPECT_EQ(f.access->For("/t/plan.html"), (std::pair{true, false}));
  EXPECT_TRUE(f.documents_asked.empty());
}

TEST(AIEditAccess, ARefusalKeepsTheDocumentQuietForAMinute) {
  for (bool save_fails : {false, true}) {
    SCOPED_TRACE(save_fails ? "the grant's save failed" : "denied");
    AccessFixture f;
    f.save_fails = save_fails;
    f.access->Ask("/t/plan.html");
    f.questions->WaitAsked(1);
    f.questions->Answer(save_fails ? "allow-document" : "deny");
    f.Join();
    EXPECT_TRUE(f.allow_list.empty());
    f.clock.Advance(std::chrono::seconds(59));
    f.access->Ask("/t/plan.html");
    f.Join();
    EXPECT_EQ(f.questions->Asked(), 1u);
    f.clock.Advance(std::chrono::seconds(1));
    f.questions->Answer("deny");
    f.access->Ask("/t/plan.html");
    f.Join();
    EXPECT_EQ(f.questions->Asked(), 2u);
  }
}

TEST(AIEditAccess, AQuestionOpenAsTheCoreStopsEndsWithoutAGrant) {
  AccessFixture f;
  f.access->Ask("/t/plan.html");
  f.questions->WaitAsked(1);
  f.task_ctx.Cancel();
  f.Join();
  EXPECT_TRUE(f.allow_list.empty());
  EXPECT_EQ(f.access->For("/t/plan.html"), (std::pair{false, true}));
}

TEST(AIEditAccess, WhatIsNotAllowedIsTheCode) {
  AccessFixture f;
  f.verdict.tier = tier::Tier::kUnknown;
  f.verdict.allowed = false;
  f.access->Ask("/u/plan.html");
  f.verdict = tier::Verdict{.tier = tier::Tier::kTeam, .code = "c2", .allowed = false};
  f.allow_list.emplace_back("/t/plan.html", f.scope);
  f.access->Ask("/t/plan.html");
  f.verdict.tier = tier::Tier::kMine;
  f.access->Ask("/m/plan.html");
  EXPECT_EQ(f.documents_asked, (std::vector<std::string>{"/u/plan.html", "/t/plan.html"}));
  EXPECT_EQ(f.questions->Asked(), 0u);
  // The question's detail tells an unknown scope.
  EXPECT_EQ(f.access->Question("/x/a.html", {"unknown", "unknown"}, f.verdict).detail, "scope-unknown");
}

TEST(AIEditDialog, AsksLetNameUseAIEditing) {
  std::string title, message;
  bool allow = true;
  AIEditDialog dialog([&](const base::Context&, const std::string& t, const std::string& m) -> base::Result<bool> {
    title = t;
    message = m;
    return allow;
  });
  confirm::Ask q;
  q.id = "7";
  q.document = "/team/notes/plan.html";
  auto yes = dialog.Ask(base::Background(), q);
  ASSERT_TRUE(yes);
  EXPECT_EQ(yes->choice, "allow-document");
  EXPECT_EQ(yes->id, "7");
  EXPECT_EQ(title, "Let plan.html use AI editing?");
  EXPECT_TRUE(message.starts_with("Other people can edit HTML files in this team folder later.")) << message;
  allow = false;
  EXPECT_EQ(dialog.Ask(base::Background(), q)->choice, "deny");
  AIEditDialog failing([](const base::Context&, const std::string&, const std::string&) -> base::Result<bool> {
    return base::Fail("no dialog available");
  });
  EXPECT_FALSE(failing.Ask(base::Background(), q));
}

}  // namespace
}  // namespace fernwick::flows
