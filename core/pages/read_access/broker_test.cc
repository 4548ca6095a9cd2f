#include "core/pages/read_access/broker.h"

#include <algorithm>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/system/platform/desktop_tools.h"
#include "core/pages/server/test_support.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"

namespace fernwick::server::read_access {
namespace {

using namespace std::chrono_literals;
using testing::CaseFlag;
using testing::TempHome;

// A clock that moves only when told: Advance runs every timer and ends every
// After signal that falls due, in time order, on the calling thread.
class FakeClock : public ClockSource {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  TimePoint Now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  base::Context After(Duration d) const override {
    std::lock_guard lock(mu_);
    base::Context ctx = base::WithCancel(base::Background());
    afters_.push_back({now_ + d, ctx});
    return ctx;
  }
  std::shared_ptr<ClockTimer> AfterFunc(Duration d, std::function<void()> fn) const override {
    std::lock_guard lock(mu_);
    auto t = std::make_shared<Timer>(this);
    t->at = now_ + d;
    t->pending = true;
    t->fn = std::move(fn);
    timers_.push_back(t);
    return t;
  }
  void Advance(Duration d) {
    TimePoint target;
    {
      std::lock_guard lock(mu_);
      target = now_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    }
    for (;;) {
      std::function<void()> run;
      std::optional<base::Context> end;
      {
        std::lock_guard lock(mu_);
        std::shared_ptr<Timer> timer;
        for (auto& t : timers_)
          if (t->pending && t->at <= target && (!timer || t->at < timer->at)) timer = t;
        auto after = afters_.end();
        for (auto it = afters_.begin(); it != afters_.end(); ++it)
          if (it->first <= target && (after == afters_.end() || it->first < after->first)) after = it;
        if (after != afters_.end() && (!timer || after->first < timer->at)) {
          now_ = after->first;
          end = after->second;
          afters_.erase(after);
        } else if (timer) {
          now_ = timer->at;
          timer->pending = false;
          run = timer->fn;
        } else {
          now_ = target;
          return;
        }
      }
      if (run) run();
      else end->Cancel();
    }
  }
  // Time passed since the clock was made.
  Duration Elapsed() const { return std::chrono::duration_cast<Duration>(Now() - kStart); }

 private:
  static constexpr TimePoint kStart = TimePoint(std::chrono::hours(500000));
  struct Timer : ClockTimer {
    explicit Timer(const FakeClock* c) : clock(c) {}
    bool Reset(Duration d) override {
      std::lock_guard lock(clock->mu_);
      bool was = pending;
      pending = true;
      at = clock->now_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
      return was;
    }
    bool Stop() override {
      std::lock_guard lock(clock->mu_);
      bool was = pending;
      pending = false;
      return was;
    }
    const FakeClock* clock;
    TimePoint at;
    bool pending = false;
    std::function<void()> fn;
  };
  mutable std::mutex mu_;
  mutable TimePoint now_ = kStart;
  mutable std::vector<std::shared_ptr<Timer>> timers_;
  mutable std::vector<std::pair<TimePoint, base::Context>> afters_;
};

// One request waiting in Await on a thread of its own.
struct Pending {
  base::Context ctx = base::WithCancel(base::Background());
  std::future<bool> result;
  // True once the answer came (waits up to 10 s for it).
  bool Answered() { return result.wait_for(10s) == std::future_status::ready; }
  // The answer; fails the test when none comes.
  bool Get() {
    EXPECT_TRUE(Answered());
    return Answered() && result.get();
  }
  // Still waiting right now.
  bool Waiting() { return result.wait_for(0s) == std::future_status::timeout; }
};
using PendingPtr = std::shared_ptr<Pending>;

Reply Choice(std::string_view c) { return Reply{std::string(c)}; }

class BrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_path = home.Outside("fernwick.log");
    logger = *logging::Logger::New(log_path);
    reg = session::Manager::New(home.path());
    broker = Broker::New(
        reg, logger.get(), [this](const base::Context& ctx, const Ask& ask) { return Asked(ctx, ask); }, clock);
    broker->SetLabel("notes.html");
  }
  void TearDown() override {
    broker->Shutdown();
    for (auto& p : pending) {
      p->ctx.Cancel();
      if (p->result.valid()) p->result.wait();
    }
  }

  // The scripted confirmation: records the question and its time, then
  // answers as `script` says (deny unless set).
  base::Result<Reply> Asked(const base::Context& ctx, const Ask& ask) {
    {
      std::lock_guard lock(mu);
      asks.push_back(ask);
      asked_at.push_back(clock.Elapsed());
    }
    if (script) return script(ctx, ask);
    return Choice(kAnswerDeny);
  }
  size_t AskCount() {
    std::lock_guard lock(mu);
    return asks.size();
  }
  // Starts Await for a file (made on disk) on a thread of its own.
  PendingPtr Request(std::string_view rel) {
    std::string path = home.Write(rel, "x");
    auto p = std::make_shared<Pending>();
    p->result = std::async(std::launch::async, [b = broker, ctx = p->ctx, path] { return b->Await(ctx, path); });
    pending.push_back(p);
    return p;
  }
  // Waits until n requests are parked.
  void WaitParked(size_t n) {
    for (int i = 0; i < 10000 && broker->Parked() != n; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(broker->Parked(), n);
  }
  bool Readable(std::string_view rel) { return reg->AssetRoot(home.At(rel)).found; }
  bool Logged(std::string_view line) {
    auto text = base::ReadFile(log_path);
    return text && base::Contains(*text, std::string(line) + "\n");
  }

  CaseFlag flag{false};
  TempHome home;
  std::string log_path;
  std::unique_ptr<logging::Logger> logger;
  FakeClock clock;
  std::shared_ptr<session::Manager> reg;
  std::shared_ptr<Broker> broker;
  std::mutex mu;
  std::vector<Ask> asks;
  std::vector<Duration> asked_at;
  std::function<base::Result<Reply>(const base::Context&, const Ask&)> script;
  std::vector<PendingPtr> pending;
};

TEST_F(BrokerTest, ReadableFileAnswersAtOnceWithoutAQuestion) {
  ASSERT_TRUE(reg->Register(home.Write("docs/a.html"), session::ViaOpened));
  auto p = Request("docs/pic.png");
  EXPECT_TRUE(p->Get());
  clock.Advance(2s);
  EXPECT_EQ(AskCount(), 0u);
}

// Requests of one folder gather while they keep coming within 250 ms; one
// question names the folder, and "allow once" lets every one of them read
// without keeping the grant for the next run.
TEST_F(BrokerTest, RequestsOfOneFolderShareOneQuestionAfterTheDebounce) {
  script = [](const base::Context&, const Ask&) { return Choice(kAnswerAllowOnce); };
  auto a = Request("photos/a.png");
  WaitParked(1);
  clock.Advance(200ms);
  auto b = Request("photos/b.png");
  auto c = Request("photos/2024/c.png");
  WaitParked(3);
  clock.Advance(200ms);
  EXPECT_EQ(AskCount(), 0u);
  clock.Advance(50ms);
  ASSERT_EQ(AskCount(), 1u);
  EXPECT_EQ(asked_at[0], 450ms);
  const Ask& ask = asks[0];
  EXPECT_EQ(ask.kind, kAskFolderRead);
  EXPECT_EQ(ask.document, "notes.html");
  EXPECT_EQ(ask.folder, "photos");
  EXPECT_EQ(ask.path, home.At("photos"));
  EXPECT_EQ(ask.detail, "");
  EXPECT_EQ(ask.answers, (std::vector<std::string>{"deny", "allow-once"}));
  EXPECT_TRUE(a->Get());
  EXPECT_TRUE(b->Get());
  EXPECT_TRUE(c->Get());
  EXPECT_TRUE(Readable("photos/other.png"));
  EXPECT_EQ(reg->ReadGrants(), std::vector<std::string>{home.At("photos")});
  EXPECT_TRUE(reg->TakeSnapshot().granted_roots.empty());
  EXPECT_TRUE(Logged("broker: granted read access to " + home.At("photos")));
}

// A steady stream of requests is asked about no later than the longest
// batch window plus one debounce after the first request.
TEST_F(BrokerTest, SteadyRequestsAreAskedWithinTheLongestBatch) {
  script = [](const base::Context&, const Ask&) { return Choice(kAnswerAllowOnce); };
  std::vector<PendingPtr> ps;
  for (int i = 0; i < 10 && AskCount() == 0; ++i) {
    ps.push_back(Request(fmt::format("stream/{}.png", i)));
    WaitParked(ps.size());
    clock.Advance(100ms);
  }
  ASSERT_EQ(AskCount(), 1u);
  EXPECT_EQ(asked_at[0], 950ms);
  EXPECT_EQ(ps.size(), 10u);
  for (auto& p : ps) EXPECT_TRUE(p->Get());
}

// Files in two sibling folders never make a question about their common
// parent: each folder is asked about on its own, the earliest first, the
// next one debounce after the first question ended.
TEST_F(BrokerTest, SiblingFoldersAreAskedOneByOneNeverTheirParent) {
  script = [](const base::Context&, const Ask&) { return Choice(kAnswerAllowOnce); };
  home.Write("top/secret.txt", "s");
  auto b = Request("top/b/x.png");
  WaitParked(1);
  clock.Advance(50ms);
  auto c = Request("top/c/y.png");
  WaitParked(2);
  clock.Advance(250ms);
  ASSERT_EQ(AskCount(), 1u);
  EXPECT_EQ(asks[0].path, home.At("top/b"));
  EXPECT_TRUE(b->Get());
  EXPECT_TRUE(c->Waiting());
  EXPECT_FALSE(Readable("top/secret.txt"));
  clock.Advance(249ms);
  EXPECT_EQ(AskCount(), 1u);
  clock.Advance(1ms);
  ASSERT_EQ(AskCount(), 2u);
  EXPECT_EQ(asks[1].path, home.At("top/c"));
  EXPECT_EQ(asked_at[1] - asked_at[0], 250ms);
  EXPECT_TRUE(c->Get());
  EXPECT_FALSE(Readable("top/secret.txt"));
}

// "deny" refuses the batch, and the folder stays refused without a question
// for the broker's life, also after other folders were granted.
TEST_F(BrokerTest, DeniedFolderIsRefusedWithoutAskingAgain) {
  script = [](const base::Context&, const Ask& ask) {
    return Choice(base::HasSuffix(ask.path, "/open") ? kAnswerAllowOnce : kAnswerDeny);
  };
  auto first = Request("shut/a.png");
  WaitParked(1);
  clock.Advance(250ms);
  EXPECT_FALSE(first->Get());
  auto other = Request("open/b.png");
  WaitParked(1);
  clock.Advance(250ms);
  EXPECT_TRUE(other->Get());
  auto again = Request("shut/deeper/c.png");
  EXPECT_FALSE(again->Get());
  EXPECT_EQ(AskCount(), 2u);
  EXPECT_FALSE(Readable("shut/a.png"));
}

// Requests that park while the question is on screen wait; the ones the
// grant covers are let in at once, the others form the next batch.
TEST_F(BrokerTest, GrantLetsInRequestsParkedDuringTheQuestion) {
  PendingPtr late_same, late_other;
  script = [&](const base::Context&, const Ask& ask) {
    if (!late_same) {
      late_same = Request("album/late.png");
      late_other = Request("elsewhere/z.png");
      WaitParked(2);
    }
    return Choice(ask.path == home.At("album") ? kAnswerAllowOnce : kAnswerDeny);
  };
  auto first = Request("album/first.png");
  WaitParked(1);
  clock.Advance(250ms);
  EXPECT_TRUE(first->Get());
  ASSERT_TRUE(late_same);
  EXPECT_TRUE(late_same->Get());
  EXPECT_TRUE(late_other->Waiting());
  EXPECT_EQ(broker->Parked(), 1u);
  clock.Advance(250ms);
  EXPECT_FALSE(late_other->Get());
  EXPECT_EQ(AskCount(), 2u);
}

// A folder reached through a symbolic link is asked about and granted as
// the folder it resolves to; requests through the link parked meanwhile
// are let in by the grant.
TEST_F(BrokerTest, LinkedFolderIsAskedAsItsTarget) {
  home.Mkdir("real");
  ASSERT_TRUE(base::Symlink(home.At("real"), home.At("alias")).has_value());
  PendingPtr late;
  script = [&](const base::Context&, const Ask&) {
    late = Request("alias/late.png");
    WaitParked(1);
    return Choice(kAnswerAllowOnce);
  };
  auto first = Request("alias/a.png");
  WaitParked(1);
  clock.Advance(250ms);
  ASSERT_EQ(AskCount(), 1u);
  EXPECT_EQ(asks[0].path, home.At("real"));
  EXPECT_EQ(asks[0].folder, "real");
  EXPECT_TRUE(first->Get());
  EXPECT_TRUE(late->Get());
  EXPECT_TRUE(Readable("real/a.png"));
}

// "Trust this folder" is offered only with both trust hooks and the
// folder's consent; choosing it grants the folder (kept) and trusts it; a
// trust that fails only logs and keeps the grant.
TEST_F(BrokerTest, TrustFolderOfferAndAnswer) {
  struct Case {
    std::string rel;
    bool may_trust;
    bool trust_fails;
  } cases[] = {
      {"trusted/a.png", true, false},
      {"failing/a.png", true, true},
      {"plain/a.png", false, false},
  };
  std::vector<std::string> trusted;
  bool may_trust = false, trust_fails = false;
  Hooks hooks;
  hooks.Confirm = [this](const base::Context& ctx, const Ask& ask) { return Asked(ctx, ask); };
  hooks.MayTrustFolder = [&](const std::string&) { return may_trust; };
  hooks.MainFolder = [&](const std::string& f) { return f == home.At("trusted"); };
  hooks.TrustFolder = [&](const std::string& f) -> base::Status {
    if (trust_fails) return base::Fail("trust: the folder moved");
    trusted.push_back(f);
    return base::Ok();
  };
  broker->SetHooks(hooks);
  script = [](const base::Context&, const Ask& ask) {
    return Choice(ask.answers.size() == 3 ? kAnswerTrustFolder : kAnswerAllowOnce);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    may_trust = c.may_trust;
    trust_fails = c.trust_fails;
    auto p = Request(c.rel);
    WaitParked(1);
    clock.Advance(250ms);
    EXPECT_TRUE(p->Get());
    const Ask& ask = asks.back();
    std::string folder = base::filepath::Dir(home.At(c.rel));
    EXPECT_EQ(ask.detail, c.rel == "trusted/a.png" ? "main-folder" : "");
    EXPECT_EQ(ask.answers.size(), c.may_trust ? 3u : 2u);
    if (c.trust_fails) {
      EXPECT_TRUE(Logged("broker: could not trust " + folder + ": trust: the folder moved"));
    }
  }
  EXPECT_EQ(trusted, std::vector<std::string>{home.At("trusted")});
  EXPECT_TRUE(Logged("broker: trusted folder added from prompt: " + home.At("trusted")));
  // The trusted folders' grants are kept; the plain allow-once is not.
  EXPECT_EQ(reg->TakeSnapshot().granted_roots, (std::vector<std::string>{home.At("failing"), home.At("trusted")}));
  EXPECT_TRUE(Readable("failing/b.png"));
}

TEST_F(BrokerTest, SixtyFifthRequestIsRefusedAtOnce) {
  std::vector<PendingPtr> parked;
  for (size_t i = 0; i < kMaxParked; ++i) parked.push_back(Request(fmt::format("many/{}.png", i)));
  WaitParked(kMaxParked);
  auto extra = Request("many/extra.png");
  EXPECT_FALSE(extra->Get());
  EXPECT_TRUE(Logged("broker: park cap reached, denying " + home.At("many/extra.png")));
  broker->Shutdown();
  for (auto& p : parked) EXPECT_FALSE(p->Get());
  EXPECT_EQ(AskCount(), 0u);
}

// While another prompt holds the slot no question is asked; a request gives
// up after 130 seconds or when its request ends; requests still parked when
// the slot frees are asked about one debounce later.
TEST_F(BrokerTest, TimeLimitRequestEndAndTheSharedPromptSlot) {
  std::promise<void> release;
  std::promise<void> holding;
  auto slot = std::async(std::launch::async, [&] {
    return broker->RunPrompt([&] {
      holding.set_value();
      release.get_future().wait();
    });
  });
  holding.get_future().wait();
  auto timed = Request("wait/a.png");
  auto left = Request("wait/b.png");
  WaitParked(2);
  left->ctx.Cancel();
  EXPECT_FALSE(left->Get());
  WaitParked(1);
  clock.Advance(129s);
  EXPECT_TRUE(timed->Waiting());
  clock.Advance(1s);
  EXPECT_FALSE(timed->Get());
  EXPECT_EQ(broker->Parked(), 0u);

  auto later = Request("wait/c.png");
  WaitParked(1);
  clock.Advance(1s);
  EXPECT_EQ(AskCount(), 0u);
  release.set_value();
  EXPECT_TRUE(slot.get());
  clock.Advance(249ms);
  EXPECT_EQ(AskCount(), 0u);
  clock.Advance(1ms);
  EXPECT_EQ(AskCount(), 1u);
  EXPECT_FALSE(later->Get());
}

// Another prompt waits for the question on screen, then runs.
TEST_F(BrokerTest, RunPromptWaitsForTheQuestionOnScreen) {
  std::vector<std::string> events;
  std::future<bool> other;
  script = [&](const base::Context&, const Ask&) {
    other = std::async(std::launch::async, [&] { return broker->RunPrompt([&] { events.push_back("prompt"); }); });
    for (int i = 0; i < 10000 && broker->QueuedPrompts() != 1; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(broker->QueuedPrompts(), 1);
    events.push_back("question");
    return Choice(kAnswerDeny);
  };
  auto p = Request("q/a.png");
  WaitParked(1);
  clock.Advance(250ms);
  EXPECT_FALSE(p->Get());
  EXPECT_TRUE(other.get());
  EXPECT_EQ(events, (std::vector<std::string>{"question", "prompt"}));
}

// An answer that comes after every request of the batch stopped waiting
// installs nothing; the question's context is withdrawn meanwhile, and the
// folder is asked about again later.
TEST_F(BrokerTest, AnswerAfterEveryRequestLeftInstallsNothing) {
  PendingPtr a, b;
  bool withdrawn = false;
  script = [&](const base::Context& ctx, const Ask&) {
    if (AskCount() > 1) return Choice(kAnswerDeny);
    a->ctx.Cancel();
    b->ctx.Cancel();
    withdrawn = ctx.WaitFor(10s);
    return Choice(kAnswerAllowOnce);
  };
  a = Request("gone/a.png");
  b = Request("gone/b.png");
  WaitParked(2);
  clock.Advance(250ms);
  EXPECT_TRUE(withdrawn);
  EXPECT_FALSE(a->Get());
  EXPECT_FALSE(b->Get());
  EXPECT_FALSE(Readable("gone/a.png"));
  EXPECT_TRUE(Logged("broker: " + home.At("gone") + " was answered after every request stopped waiting; nothing installed"));
  auto again = Request("gone/c.png");
  WaitParked(1);
  clock.Advance(250ms);
  EXPECT_FALSE(again->Get());
  EXPECT_EQ(AskCount(), 2u);
}

// A folder that may not be granted (hidden, or the home folder itself) is
// refused without a question and is not remembered as refused.
TEST_F(BrokerTest, UngrantableFolderIsRefusedWithoutAQuestion) {
  reg->SetGuard([this](const std::string& p) { return session::EqualOrUnder(p, home.At("cfg")); });
  for (std::string rel : {".hidden/a.png", "top.png", "cfg/a.png"}) {
    SCOPED_TRACE(rel);
    auto p = Request(rel);
    WaitParked(1);
    clock.Advance(250ms);
    EXPECT_FALSE(p->Get());
    auto again = Request(rel);
    WaitParked(1);  // parked again: nothing was suppressed
    clock.Advance(250ms);
    EXPECT_FALSE(again->Get());
  }
  EXPECT_EQ(AskCount(), 0u);
}

// A question that cannot be shown (no display, no dialog program) refuses
// the batch, logs the dialog advice and is not taken as the person's "deny".
TEST_F(BrokerTest, QuestionThatCannotBeShownIsNotADenial) {
  const std::string advice = "Fernwick cannot ask you questions in a window here (there is no graphical display).";
  broker->SetDialogAdvice(advice);
  bool desktop = false;
  script = [&](const base::Context&, const Ask&) -> base::Result<Reply> {
    if (!desktop)
      return base::Fail(base::Error("platform: no dialog available: there is no graphical display",
                                    platform::kNoDesktop));
    return Choice(kAnswerAllowOnce);
  };
  auto p = Request("pics/a.png");
  WaitParked(1);
  clock.Advance(250ms);
  EXPECT_FALSE(p->Get());
  EXPECT_TRUE(Logged("broker: confirm error for " + home.At("pics") +
                     ": platform: no dialog available: there is no graphical display"));
  EXPECT_TRUE(Logged(advice));
  desktop = true;
  auto again = Request("pics/b.png");
  WaitParked(1);
  clock.Advance(250ms);
  EXPECT_TRUE(again->Get());
  EXPECT_EQ(AskCount(), 2u);
}

TEST_F(BrokerTest, ShutdownRefusesParkedAndLaterRequests) {
  auto p = Request("late/a.png");
  WaitParked(1);
  broker->Shutdown();
  EXPECT_FALSE(p->Get());
  EXPECT_FALSE(Request("late/b.png")->Get());
  bool ran = false;
  EXPECT_FALSE(broker->RunPrompt([&] { ran = true; }));
  EXPECT_FALSE(ran);
  clock.Advance(1s);
  EXPECT_EQ(AskCount(), 0u);
}

// On the system clock the batch timer runs the question on a task of its own.
TEST(BrokerOnSystemClock, AsksOnTheTimersTask) {
  CaseFlag flag{false};
  TempHome home;
  auto reg = session::Manager::New(home.path());
  std::atomic<int> asked{0};
  auto confirm = [&](const base::Context&, const Ask&) -> base::Result<Reply> {
    ++asked;
    return Choice(kAnswerAllowOnce);
  };
  auto broker = Broker::New(reg, nullptr, confirm, RealClock(), 1ms, 5ms);
  EXPECT_TRUE(broker->Await(base::Background(), home.Write("pics/a.png")));
  EXPECT_EQ(asked.load(), 1);
}

TEST(ReadDialog, TextAndButtons) {
  const std::string trust_text =
      "notes.html is trying to read files in:\n\n/home/p/pics\n\nAllow once gives it read access to that folder "
      "while this page can save.\n\nTrust this folder is permanent: every Fernwick file in it opens editable with "
      "no prompts, including files added later, and any file in it can change any other.";
  const std::string read_text =
      "A page you opened in Fernwick is trying to read files in:\n\n/home/p/pics\n\nAllow read-only access to that "
      "folder and everything inside it?";
  Ask trust;
  trust.kind = "folderRead";
  trust.document = "notes.html";
  trust.folder = "pics";
  trust.path = "/home/p/pics";
  trust.answers = {"deny", "allow-once", "trust-folder"};
  Ask plain;
  plain.kind = "folderRead";
  plain.folder = "pics";
  plain.path = "/home/p/pics";
  plain.answers = {"deny", "allow-once"};
  EXPECT_EQ(ReadDialogText(trust).title, "Fernwick");
  EXPECT_EQ(ReadDialogText(trust).message, trust_text);
  EXPECT_EQ(ReadDialogText(plain).message, read_text);

  using platform::ConfirmChoice;
  const base::Error no_desktop("platform: no dialog available: zenity is not installed", platform::kNoDesktop);
  struct Case {
    const Ask* ask;
    base::Result<ConfirmChoice> three;
    base::Result<bool> two;
    std::string want;  // the choice, or "error"
  } cases[] = {
      {&trust, ConfirmChoice::kAllowOnce, false, "allow-once"},
      {&trust, ConfirmChoice::kAllowAlways, false, "trust-folder"},
      {&trust, ConfirmChoice::kDeny, false, "deny"},
      {&trust, ConfirmChoice::kDismissed, false, "deny"},
      {&trust, std::unexpected(no_desktop), false, "error"},
      {&plain, ConfirmChoice::kAllowOnce, true, "allow-once"},
      {&plain, ConfirmChoice::kAllowOnce, false, "deny"},
      {&plain, ConfirmChoice::kAllowOnce, std::unexpected(no_desktop), "error"},
  };
  for (const auto& c : cases) {
    std::string shown;
    ReadDialogs dialogs{
        .three =
            [&](const std::string& title, const std::string& message, const platform::ConfirmLabels& labels) {
              EXPECT_EQ(title, "Fernwick");
              EXPECT_EQ(message, trust_text);
              EXPECT_EQ(labels.allow, "Allow once");
              EXPECT_EQ(labels.always, "Trust this folder");
              EXPECT_EQ(labels.deny, "Deny");
              EXPECT_EQ(labels.later, "");
              shown = "three";
              return c.three;
            },
        .two =
            [&](const std::string&, const std::string& message, const std::string& allow) {
              EXPECT_EQ(message, read_text);
              EXPECT_EQ(allow, "Allow");
              shown = "two";
              return c.two;
            },
    };
    auto reply = ReadConfirmWith(dialogs, *c.ask);
    EXPECT_EQ(shown, c.ask == &trust ? "three" : "two");
    if (c.want == "error") {
      ASSERT_FALSE(reply);
      EXPECT_TRUE(reply.error().Is(platform::kNoDesktop));
    } else {
      ASSERT_TRUE(reply) << reply.error().message();
      EXPECT_EQ(reply->choice, c.want);
    }
  }
}

}  // namespace
}  // namespace fernwick::server::read_access
