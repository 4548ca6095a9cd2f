#include "core/trust/questions/registry.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

namespace fernwick::confirm {
namespace {

// A registry whose changes can be waited for.
class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest()
      : reg_([this] {
          std::lock_guard lk(mu_);
          changes_++;
          cv_.notify_all();
        }) {}

  // Waits until the listing satisfies pred (it is checked after each change).
  template <typename Pred>
  void WaitListing(Pred pred) {
    std::unique_lock lk(mu_);
    for (;;) {
      uint64_t seen = changes_;
      lk.unlock();
      bool ok = pred(reg_.Pending());
      lk.lock();
      if (ok) return;
      ASSERT_TRUE(cv_.wait_for(lk, std::chrono::seconds(30), [&] { return changes_ != seen; }))
          << "the listing never got there";
    }
  }
  void WaitChanges(uint64_t n) {
    std::unique_lock lk(mu_);
    ASSERT_TRUE(cv_.wait_for(lk, std::chrono::seconds(30), [&] { return changes_ >= n; })) << changes_;
  }
  void WaitCount(size_t n) {
    WaitListing([n](const std::vector<Pending>& p) { return p.size() == n; });
  }
  std::future<Reply> AskAsync(Ask a, base::Context ctx = base::Background()) {
    return std::async(std::launch::async, [this, a, ctx] { return *reg_.Ask(ctx, a); });
  }
  static Ask Q(std::string kind, std::vector<std::string> answers = {"deny", "allow"}) {
    Ask a;
    a.kind = std::move(kind);
    a.document = "/home/p/notes.html";
    a.answers = std::move(answers);
    return a;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t changes_ = 0;
  Registry reg_;
};

TEST_F(RegistryTest, SixteenQuestionsAtMostAndIdenticalOnesShare) {
  std::vector<std::future<Reply>> askers;
  for (int i = 0; i < 16; ++i) askers.push_back(AskAsync(Q("run-" + std::to_string(i))));
  WaitCount(16);
  Reply full = *reg_.Ask(base::Background(), Q("one-too-many"));
  EXPECT_EQ(full.choice, "deny");
  EXPECT_EQ(full.id.size(), 13u);
  EXPECT_EQ(full.id[0], 'r');
  EXPECT_EQ(full.id.find_first_not_of("0123456789abcdef", 1), std::string::npos) << full.id;
  EXPECT_EQ(reg_.Pending().size(), 16u);

  // An identical question still joins; it gets the entry's id and reply.
  Ask twin = Q("run-3");
  twin.detail = "ignored";
  auto joined = AskAsync(twin);
  std::string id3;
  for (const Pending& p : reg_.Pending())
    if (p.ask.kind == "run-3") id3 = p.id;
  WaitChanges(17);
  ASSERT_TRUE(reg_.Answer(id3, 1, "allow", "", ""));
  EXPECT_EQ(joined.get().choice, "allow");
  EXPECT_EQ(askers[3].get().id, id3);
  auto again = reg_.Answer(id3, 1, "allow", "", "");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "confirm: no such request");
  reg_.Stop();
  for (size_t i = 0; i < askers.size(); ++i)
    if (i != 3) {
      EXPECT_EQ(askers[i].get().choice, "deny");
    }
  EXPECT_TRUE(reg_.Pending().empty());
}

TEST_F(RegistryTest, EveryAnswerIsChecked) {
  Ask typed = Q("install", {"deny", "allow", "choose-folder"});
  typed.typed = true;
  auto asker = AskAsync(typed);
  WaitCount(1);
  Pending p = reg_.Pending()[0];
  struct Case {
    uint64_t revision;
    std::string choice, path, text, error;
  };
  const Case cases[] = {
      {2, "allow", "", "R HRINYKUJCK", "confirm: the request changed or was already answered"},
      {1, "maybe", "", "", "confirm: the answer is not one of the offered choices"},
      {1, "choose-folder", "", "", "confirm: bad path for this choice"},
      {1, "choose-folder", "relative/dir", "", "confirm: bad path for this choice"},
      {1, "deny", "/a", "", "confirm: bad path for this choice"},
      {1, "allow", "", "r hrinykujck", "confirm: the typed words do not match"},
      {1, "allow", "", "", "confirm: the typed words do not match"},
      {1, "deny", "", "R HRINYKUJCK", "confirm: this answer takes no typed words"},
  };
  for (const auto& c : cases) {
    auto st = reg_.Answer(p.id, c.revision, c.choice, c.path, c.text);
    ASSERT_FALSE(st) << c.choice << " " << c.text;
    EXPECT_EQ(st.error().message(), c.error);
  }
  EXPECT_EQ(reg_.Pending().size(), 1u);
  ASSERT_TRUE(reg_.Answer(p.id, 1, "allow", "", " R HRINYKUJCK "));
  Reply r = asker.get();
  EXPECT_EQ(r.choice, "allow");
  EXPECT_EQ(r.text, " R HRINYKUJCK ");
  EXPECT_EQ(r.id, p.id);
}

TEST_F(RegistryTest, TheInstallQuestionLeavesItsWordsToItsAsker) {
  Ask install = Q("installApp", {"deny", "installMine"});
  install.typed = true;
  auto asker = AskAsync(install);
  WaitCount(1);
  Pending p = reg_.Pending()[0];
  EXPECT_EQ(reg_.Answer(p.id, 1, "deny", "", "R HRINYKUJCK").error().message(), kNoWords);
  ASSERT_TRUE(reg_.Answer(p.id, 1, "installMine", "", "r hrinykujck"));
  Reply r = asker.get();
  EXPECT_EQ(r.choice, "installMine");
  EXPECT_EQ(r.text, "r hrinykujck");
  EXPECT_TRUE(reg_.Pending().empty());
}

TEST_F(RegistryTest, AnAdviceUpdateRaisesTheRevision) {
  std::promise<void> shown;
  Ask a = Q("run");
  a.advise = [&](const base::Context& ctx, const auto& show) {
    show(pageapps::AIRead{.state = "done", .findings = {{.kind = "net", .host = "x.test", .line = 3}}}, true);
    shown.set_value();
    ctx.Wait();
  };
  auto asker = AskAsync(a);
  shown.get_future().wait();
  WaitListing([](const std::vector<Pending>& p) { return p.size() == 1 && p[0].revision == 2; });
  Pending p = reg_.Pending()[0];
  ASSERT_TRUE(p.ask.ai_read);
  EXPECT_EQ(p.ask.ai_read->findings[0].host, "x.test");
  auto stale = reg_.Answer(p.id, 1, "allow", "", "");
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(), "confirm: the request changed or was already answered");
  ASSERT_TRUE(reg_.Answer(p.id, 2, "allow", "", ""));
  EXPECT_EQ(asker.get().choice, "allow");
}

TEST_F(RegistryTest, TheLastCallerToGiveUpEndsTheQuestion) {
  base::Context first = base::WithCancel(base::Background());
  base::Context second = base::WithCancel(base::Background());
  auto a = AskAsync(Q("run"), first);
  WaitCount(1);
  auto b = AskAsync(Q("run"), second);
  WaitChanges(2);
  std::string id = reg_.Pending()[0].id;
  first.Cancel();
  Reply ra = a.get();
  EXPECT_EQ(ra.choice, "deny");
  EXPECT_EQ(ra.id, id);
  EXPECT_EQ(reg_.Pending().size(), 1u);  // the other still waits
  second.Cancel();
  EXPECT_EQ(b.get().choice, "deny");
  WaitCount(0);
}

TEST_F(RegistryTest, ChosenFilesStayUntilClosed) {
  auto asker = AskAsync(Q("pick", {"deny", "choose-file"}));
  WaitCount(1);
  std::string id = reg_.Pending()[0].id;
  ASSERT_TRUE(reg_.Answer(id, 1, "choose-file", "/home/p/a.txt", ""));
  EXPECT_EQ(asker.get().path, "/home/p/a.txt");
  EXPECT_EQ(reg_.Pending().size(), 1u);
  auto again = reg_.Answer(id, 1, "choose-file", "/home/p/b.txt", "");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "confirm: the request changed or was already answered");
  Reply joined = *reg_.Ask(base::Background(), Q("pick", {"deny", "choose-file"}));
  EXPECT_EQ(joined.path, "/home/p/a.txt");
  reg_.Close(id);
  EXPECT_TRUE(reg_.Pending().empty());
}

TEST_F(RegistryTest, AskingAgainUnderAnIdMovesTheQuestion) {
  std::vector<std::pair<std::string, bool>> raised;
  reg_.OnRaise([&](const Ask& a, bool again) {
    std::lock_guard lk(mu_);
    raised.emplace_back(a.kind, again);
    cv_.notify_all();
  });
  Ask a = Q("run");
  a.id = "r000000000001";
  a.raise = true;
  auto first = AskAsync(a);
  {
    std::unique_lock lk(mu_);
    ASSERT_TRUE(cv_.wait_for(lk, std::chrono::seconds(30), [&] { return !raised.empty(); }));
  }
  Ask moved = a;
  moved.kind = "install";
  moved.raise = false;
  auto second = AskAsync(moved);
  WaitListing([](const std::vector<Pending>& p) { return p.size() == 1 && p[0].revision == 2; });
  EXPECT_EQ(reg_.Pending()[0].ask.kind, "install");
  EXPECT_EQ(reg_.Pending()[0].attention, 1u);
  ASSERT_TRUE(reg_.Show(a.id));
  EXPECT_EQ(reg_.Pending()[0].attention, 2u);
  EXPECT_FALSE(reg_.Answer(a.id, 1, "allow", "", ""));
  // The old key no longer joins: the same question with the old kind is new.
  reg_.CloseDocument("/home/p/notes.html");
  EXPECT_EQ(first.get().choice, "deny");
  EXPECT_EQ(second.get().choice, "deny");
  std::lock_guard lk(mu_);
  EXPECT_EQ(raised, (std::vector<std::pair<std::string, bool>>{{"run", false}, {"install", true}}));
  EXPECT_FALSE(reg_.Show(a.id));
  EXPECT_FALSE(reg_.StopAdvice());
}

}  // namespace
}  // namespace fernwick::confirm
