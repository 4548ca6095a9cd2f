#include "app/update/termination_coordinator.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/hostwire/host_action.h"
#include "lib/base/clock.h"

namespace fernwick::app::update {
namespace {

using namespace std::chrono_literals;
using hostwire::HostAction;
using hostwire::HostOutcome;
using hostwire::HostRefusal;

// A core whose quit answers wait until the test gives them.
struct QuitHost : hostclient::HostClient {
  std::vector<HostAction> performed;
  std::deque<std::function<void(HostOutcome)>> waiting;
  void load(std::function<void(hostclient::LoadResult)> done) override { done(model::HostSnapshot{}); }
  void perform(const HostAction& action, std::function<void(HostOutcome)> done) override {
    performed.push_back(action);
    waiting.push_back(std::move(done));
  }
  void check(const HostAction&, std::function<void(hostwire::CheckResult)> done) override {
    done(hostwire::HostCheckAnswer{});
  }
  std::shared_ptr<hostwire::HostSubscription> subscribe(hostclient::SnapshotListener) override {
    return std::make_shared<hostwire::HostSubscription>([] {});
  }
  void answer(HostOutcome o) {
    auto d = std::move(waiting.front());
    waiting.pop_front();
    d(std::move(o));
  }
  void accept() { answer(HostOutcome{HostOutcome::done{}}); }
  void refuse(std::string code, std::string text, std::vector<std::string> docs = {}) {
    HostRefusal r;
    r.code = std::move(code);
    r.text = std::move(text);
    r.documents = std::move(docs);
    answer(HostOutcome{HostOutcome::refused{r}});
  }
};

// A core process that ends when told, or never; its waits run on the loop.
struct QuitCore : hostclient::QuitHostProcess {
  loop::Loop& loop;
  bool running = true;
  std::optional<double> endsAfter;  // seconds after a wait begins; none: never
  std::vector<double> waits, stops;
  explicit QuitCore(loop::Loop& l) : loop(l) {}
  bool isRunning() const override { return running; }
  void waitUntilExited(double timeout, std::function<void(bool)> then) override {
    waits.push_back(timeout);
    const bool ends = endsAfter && *endsAfter <= timeout;
    loop.PostAfter(loop::Seconds(ends ? *endsAfter : timeout), [then, ends] { then(ends); });
  }
  void stop(double timeout, std::function<void(bool)> then) override {
    stops.push_back(timeout);
    loop.Post([then] { then(true); });
  }
};

struct QuitAlerts : QuitPresenter {
  std::vector<std::vector<std::string>> asked;
  std::deque<std::function<void(QuitChoice)>> waiting;
  void askAboutUnsaved(const std::vector<std::string>& lines, std::function<void(QuitChoice)> done) override {
    asked.push_back(lines);
    waiting.push_back(std::move(done));
  }
  void choose(QuitChoice c) {
    auto d = std::move(waiting.front());
    waiting.pop_front();
    d(c);
  }
};

struct QuitRig {
  base::FakeClock clock;
  loop::Loop loop{clock};
  QuitHost host;
  QuitCore process{loop};
  QuitAlerts presenter;
  TerminationCoordinator quit{loop, host, process, presenter, 15, 10};
  std::optional<bool> result;

  void start(bool force = false) {
    quit.quit(force, [this](bool r) { result = r; });
  }
  void run(std::chrono::steady_clock::duration d = 0s) {
    loop.RunDue();
    loop.Advance(clock, d);
    loop.RunDue();
  }
};

HostAction Quit(bool force) { return HostAction{HostAction::quit{force}}; }

TEST(TerminationCoordinator, AcceptedAndEndedQuitsWithoutQuestionOrStop) {
  QuitRig rig;
  rig.process.endsAfter = 1;
  rig.start();
  ASSERT_EQ(rig.host.performed, std::vector<HostAction>{Quit(false)});
  rig.host.accept();
  rig.run(1s);
  EXPECT_EQ(rig.result, true);
  EXPECT_TRUE(rig.presenter.asked.empty());
  EXPECT_EQ(rig.process.waits, std::vector<double>{10});
  EXPECT_TRUE(rig.process.stops.empty());
  EXPECT_FALSE(rig.quit.inFlight());
}

TEST(TerminationCoordinator, AcceptedButStillAliveAfterTheExitBoundIsStoppedWithTwoSeconds) {
  QuitRig rig;
  rig.start();
  rig.host.accept();
  rig.run(9s);
  EXPECT_EQ(rig.result, std::nullopt);
  rig.run(1s);
  rig.run();
  EXPECT_EQ(rig.result, true);
  EXPECT_EQ(rig.process.stops, std::vector<double>{2});
}

TEST(TerminationCoordinator, NotRunningCoreEndsAtOnceWithoutAsking) {
  QuitRig rig;
  rig.process.running = false;
  rig.start();
  EXPECT_EQ(rig.result, true);
  EXPECT_TRUE(rig.host.performed.empty());
}

TEST(TerminationCoordinator, SecondQuitWhileOneRunsAnswersFalse) {
  QuitRig rig;
  rig.start();
  std::optional<bool> second;
  rig.quit.quit(false, [&](bool r) { second = r; });
  EXPECT_EQ(second, false);
  EXPECT_EQ(rig.host.performed.size(), 1u);
  EXPECT_EQ(rig.result, std::nullopt);
}

TEST(TerminationCoordinator, QuestionLinesByRefusal) {
  struct Case {
    std::string code, text;
    std::vector<std::string> docs, lines;
  } cases[] = {
      {"quit-unsaved", "t", {"a.html", "b.html"}, {"a.html", "b.html"}},
      {"quit-unsaved", "Two pages", {}, {"Two pages"}},
      {"unreachable", "x", {}, {"Pages edited live that Fernwick could not check"}},
      {"interrupted", "x", {}, {"Pages edited live that Fernwick could not check"}},
      {"host-error", "x", {}, {"Pages edited live that Fernwick could not check"}},
      {"busy", "The core is busy", {"a.html"}, {"The core is busy"}},
  };
  for (const auto& c : cases) {
    HostRefusal r;
    r.code = c.code;
    r.text = c.text;
    r.documents = c.docs;
    EXPECT_EQ(QuestionLines(r), c.lines) << c.code;
  }
}

TEST(TerminationCoordinator, UnsavedPagesAskAndKeepOpenThenAFreshQuitRuns) {
  QuitRig rig;
  rig.start();
  rig.host.refuse("quit-unsaved", "unsaved", {"b.html", "a.html"});
  rig.run();
  ASSERT_EQ(rig.presenter.asked, (std::vector<std::vector<std::string>>{{"b.html", "a.html"}}));
  rig.presenter.choose(QuitChoice::cancel);
  EXPECT_EQ(rig.result, false);
  EXPECT_FALSE(rig.quit.inFlight());
  rig.result.reset();
  rig.start();
  EXPECT_EQ(rig.host.performed.size(), 2u);
}

TEST(TerminationCoordinator, SilentCoreAsksNoAnswerAndIgnoresTheLateAnswer) {
  QuitRig rig;
  rig.start();
  rig.run(14s);
  EXPECT_TRUE(rig.presenter.asked.empty());
  rig.run(1s);
  ASSERT_EQ(rig.presenter.asked,
            (std::vector<std::vector<std::string>>{{"Pages edited live that Fernwick could not check"}}));
  rig.host.accept();  // too late
  rig.run();
  EXPECT_EQ(rig.result, std::nullopt);
  EXPECT_TRUE(rig.process.waits.empty());
  // "Check and quit" asks again without force; accepted now, the app ends.
  rig.process.endsAfter = 0;
  rig.presenter.choose(QuitChoice::retry);
  EXPECT_EQ(rig.host.performed, (std::vector<HostAction>{Quit(false), Quit(false)}));
  rig.host.accept();
  rig.run();
  rig.run();
  EXPECT_EQ(rig.result, true);
  EXPECT_EQ(rig.presenter.asked.size(), 1u);
}

TEST(TerminationCoordinator, DiscardAndQuitForcesAndEndsWhateverComesBack) {
  for (bool answered : {true, false}) {
    QuitRig rig;
    rig.start();
    rig.host.refuse("quit-unsaved", "u", {"x.html"});
    rig.run();
    rig.presenter.choose(QuitChoice::quitAnyway);
    EXPECT_EQ(rig.host.performed, (std::vector<HostAction>{Quit(false), Quit(true)}));
    if (answered) rig.host.refuse("quit-unsaved", "u", {"x.html"});
    rig.run(15s);
    rig.run();
    EXPECT_EQ(rig.result, true) << answered;
    EXPECT_EQ(rig.process.stops, std::vector<double>{10}) << answered;
    EXPECT_EQ(rig.presenter.asked.size(), 1u);
  }
}

TEST(TerminationCoordinator, ReplyBoundOfZeroOrLessIsSilentAtOnce) {
  base::FakeClock clock;
  loop::Loop loop{clock};
  QuitHost host;
  QuitCore process{loop};
  QuitAlerts presenter;
  TerminationCoordinator quit{loop, host, process, presenter, -3, 10};
  quit.quit(false, [](bool) {});
  loop.RunDue();
  EXPECT_EQ(presenter.asked.size(), 1u);
}

}  // namespace
}  // namespace fernwick::app::update
