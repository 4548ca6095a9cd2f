#include "app/hostclient/host_process.h"

#include <signal.h>

#include <gtest/gtest.h>

#include "app/hostclient/bootstrap.h"
#include "app/hostclient/fake_core_testing.h"

namespace fernwick::app::hostclient {
namespace {

using namespace std::chrono_literals;

// A fake that reads the bootstrap line into a file of its own, says READY
// and waits; SIGTERM is recorded and ends it.
const std::string kSteady =
    "trap 'echo TERM >> \"$D/signals\"; exit 0' TERM\nhead -c 84 > \"$D/stdin.$$\"\n" + testing::FakeCore::ReadyEcho() +
    "\nwhile :; do sleep 0.2; done";

class HostProcessFake : public ::testing::Test {
 protected:
  void Make(double readyTimeout = 30, std::vector<double> delays = {0.5, 1, 2, 4, 8}) {
    HostLaunch launch(fake.path, {{"FAKE_VAR", "from the app"}});
    launch.readyTimeout = readyTimeout;
    host = std::make_unique<HostProcess>(loop, launch, delays);
    host->onState = [this](const HostState& s) { states.push_back(s); };
    host->onReady = [this](const HostReady& r, std::shared_ptr<LoopbackHostClient> c) {
      readies.push_back(r);
      clients.push_back(std::move(c));
    };
  }
  void Start() {
    host->start([this](const HostState& s) { first = s; });
  }
  // A host over the steady fake core, started and running (false when it
  // never came to run).
  bool StartSteady() {
    fake.Write(kSteady);
    Make();
    Start();
    return UntilState(HostState::Case::running);
  }
  // Drives the loop until pred holds (bounded); pred may also look at files.
  bool Until(const std::function<bool()>& pred) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!loop.RunUntil(pred, 10ms)) {
      if (std::chrono::steady_clock::now() >= until) return false;
    }
    return true;
  }
  bool UntilFile(const std::string& name, const std::string& text) {
    return Until([&] { return fake.Read(name).find(text) != std::string::npos; });
  }
  // Runs what has been posted so far, without waiting.
  void Settle() {
    while (loop.RunDue() > 0) {
    }
  }
  bool UntilState(HostState::Case c) {
    return Until([&] { return host->state().kind == c; });
  }
  // How far ahead, on the loop's clock, the next timer is due.
  loop::Duration NextIn() {
    auto next = loop.NextDue();
    return next ? *next - loop.Now() : loop::Duration::max();
  }
  void KillCore() {
    auto pid = host->pid();
    ASSERT_TRUE(pid);
    ::kill(*pid, SIGKILL);
  }
  std::vector<HostState::Case> Kinds() const {
    std::vector<HostState::Case> k;
    for (const auto& s : states) k.push_back(s.kind);
    return k;
  }

  base::FakeClock clock;
  loop::Loop loop{clock};
  testing::FakeCore fake;
  std::vector<HostState> states;
  std::vector<HostReady> readies;
  std::vector<std::shared_ptr<LoopbackHostClient>> clients;
  std::optional<HostState> first;
  std::unique_ptr<HostProcess> host;
};

using Case = HostState::Case;

TEST_F(HostProcessFake, EachStartGetsAFreshSecretOnStdinAndStatus75RestartsAtOnce) {
  fake.Write("printf '%s\\n' \"$@\" > \"$D/argv\"\nenv > \"$D/env\"\nhead -c 84 > \"$D/stdin.$$\"\n" +
             testing::FakeCore::ReadyEcho() + "\nif [ ! -e \"$D/once\" ]; then touch \"$D/once\"; exit 75; fi\nexec sleep 1000");
  Make();
  Start();
  ASSERT_TRUE(Until([&] { return readies.size() == 2; }));
  EXPECT_EQ(first, states[1]);
  EXPECT_EQ(Kinds(), (std::vector<Case>{Case::starting, Case::running, Case::starting, Case::running}));
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_NE(clients[0]->secret(), clients[1]->secret());
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(clients[i]->port(), 5555);
    EXPECT_EQ(fake.Read(fmt::format("stdin.{}", readies[i].pid)), BootstrapText(clients[i]->secret()));
    EXPECT_EQ(states[1 + 2 * i], HostState::running(readies[i]));
  }
  EXPECT_NE(readies[0].pid, readies[1].pid);
  EXPECT_EQ(host->pid(), readies[1].pid);
  EXPECT_EQ(fake.Read("argv"), "--shell-stdin\n");
  const std::string env = fake.Read("env");
  EXPECT_NE(env.find("\nFAKE_VAR=from the app\n"), std::string::npos) << env;
  EXPECT_NE(env.find("\nPATH="), std::string::npos);  // the app's own environment too
  EXPECT_TRUE(host->isRunning());
}

TEST_F(HostProcessFake, RefusedReadyLinesFailBadReadyAfterSigterm) {
  const std::string good = R"("epoch":"e1","pid":'$$',"version":"t")";
  struct Refused {
    std::string shell, rest;
  } lines[] = {
      {"http://localhost:5555", good},
      {"https://127.0.0.1:5555", good},
      {"http://127.0.0.1", good},
      {"http://127.0.0.1:0", good},
      {"http://127.0.0.1:70000", good},
      {"http://127.0.0.1:5555", R"("epoch":"","pid":'$$',"version":"t")"},
      {"http://127.0.0.1:5555", R"("epoch":"e1","pid":1,"version":"t")"},
      {"http://127.0.0.1:5555", R"("epoch":"e1","pid":'$$')"},
  };
  for (const auto& l : lines) {
    fake.Write("rm -f \"$D/signals\"\ntrap 'echo TERM >> \"$D/signals\"; exit 0' TERM\nhead -c 84 >/dev/null\n" +
               testing::FakeCore::ReadyEcho(l.shell, l.rest) + "\nwhile :; do sleep 0.2; done");
    states.clear();
    first.reset();
    Make();
    Start();
    ASSERT_TRUE(Until([&] { return !host->supervising(); })) << l.shell << " " << l.rest;
    EXPECT_EQ(first, HostState::failed({1, "bad-ready", std::nullopt, std::nullopt})) << l.shell << " " << l.rest;
    EXPECT_EQ(fake.Read("signals"), "TERM\n");  // at once: the clock never moved
    EXPECT_TRUE(readies.empty());
    host.reset();
  }
  // v 2 is refused too.
  fake.Write("head -c 84 >/dev/null\necho 'READY {\"v\":2,\"shell\":\"http://127.0.0.1:5555\",\"port\":5555,"
             "\"epoch\":\"e\",\"pid\":'$$',\"version\":\"t\"}'\nexit 0");
  Make();
  Start();
  ASSERT_TRUE(Until([&] { return !host->supervising(); }));
  EXPECT_EQ(first, HostState::failed({1, "bad-ready", std::nullopt, std::nullopt}));
}

TEST_F(HostProcessFake, ACoreIgnoringSigtermAfterARefusedLineIsKilled) {
  fake.Write("trap 'echo TERM >> \"$D/signals\"' TERM\nhead -c 84 >/dev/null\n" +
             testing::FakeCore::ReadyEcho("http://localhost:5555") + "\nwhile :; do sleep 0.2; done");
  Make();
  Start();
  ASSERT_TRUE(UntilFile("signals", "TERM"));
  EXPECT_EQ(NextIn(), 5s);
  loop.Advance(clock, 5s);
  EXPECT_FALSE(first);
  EXPECT_EQ(NextIn(), 2s);  // a second SIGTERM, as stop sends it
  loop.Advance(clock, 2s);
  ASSERT_TRUE(Until([&] { return first.has_value(); }));
  EXPECT_EQ(*first, HostState::failed({1, "bad-ready", std::nullopt, std::nullopt}));
  EXPECT_FALSE(host->pid());
}

TEST_F(HostProcessFake, OutcomesBeforeReady) {
  struct Outcome {
    std::string body;
    HostState state;
  } cases[] = {
      {"head -c 84 >/dev/null\necho 'starting up'\necho 'FAILED {\"v\":1,\"code\":\"port-taken\",\"port\":1212}'\n" +
           testing::FakeCore::ReadyEcho() + "\nexit 0",
       HostState::failed({1, "port-taken", 1212, std::nullopt})},
      {"head -c 84 >/dev/null\necho 'FAILED not json'\nexit 1", HostState::failed({1, "fatal", std::nullopt, std::nullopt})},
      {"exit 3", HostState::stopped("exited before ready (status 3)")},
      {"head -c 84 >/dev/null\nprintf 'READY{\"v\":1}\\nnoise'\nexit 0", HostState::stopped("exited before ready (status 0)")},
      {"kill -KILL $$", HostState::stopped("exited before ready (status 9)")},
  };
  for (const auto& c : cases) {
    fake.Write(c.body);
    states.clear();
    first.reset();
    Make();
    Start();
    ASSERT_TRUE(Until([&] { return !host->supervising(); })) << c.body;
    EXPECT_EQ(first, c.state) << c.body;
    EXPECT_EQ(states.back(), c.state) << c.body;
    EXPECT_EQ(Kinds().size(), 2u) << c.body;  // starting, then the outcome: no restart
    host.reset();
  }
  HostLaunch missing(fake.dir + "/none", {});
  host = std::make_unique<HostProcess>(loop, missing);
  Start();
  ASSERT_TRUE(Until([&] { return first.has_value(); }));
  EXPECT_EQ(*first, HostState::stopped("could not start " + fake.dir + "/none"));
  // Asked again after the outcome: the state at once.
  std::optional<HostState> again;
  host->start([&](const HostState& s) { again = s; });
  EXPECT_EQ(again, first);
}

TEST_F(HostProcessFake, NoLineWithinTheTimeoutEvenAfterAFloodOfOutput) {
  // "READY{" is no line, and the real READY line lies past the first 65,536 bytes.
  fake.Write("trap 'exit 0' TERM\nhead -c 84 >/dev/null\necho 'READY{\"v\":1}'\n"
             "head -c 70000 /dev/zero | tr '\\0' x\necho\n" +
             testing::FakeCore::ReadyEcho() + "\necho done > \"$D/written\"\nwhile :; do sleep 0.2; done");
  Make(0.5);
  Start();
  ASSERT_TRUE(UntilFile("written", "done"));
  Settle();
  EXPECT_FALSE(first);
  loop.Advance(clock, 499ms);
  EXPECT_FALSE(first);
  loop.Advance(clock, 1ms);
  ASSERT_TRUE(Until([&] { return first.has_value(); }));
  EXPECT_EQ(*first, HostState::stopped("no line within 0.5s"));

  // A silent core with the default time-out.
  fake.Write("trap 'exit 0' TERM\necho up > \"$D/up\"\nwhile :; do sleep 0.2; done");
  first.reset();
  Make();
  Start();
  ASSERT_TRUE(UntilFile("up", "up"));
  EXPECT_EQ(NextIn(), 30s);
  loop.Advance(clock, 30s);
  ASSERT_TRUE(Until([&] { return first.has_value(); }));
  EXPECT_EQ(*first, HostState::stopped("no line within 30.0s"));
}

TEST_F(HostProcessFake, AFailedCoreThatHangsIsEndedAfterItsTenSeconds) {
  fake.Write("trap 'echo TERM >> \"$D/signals\"' TERM\nhead -c 84 >/dev/null\n"
             "echo 'FAILED {\"v\":1,\"code\":\"already-running\",\"message\":\"Another runs.\"}'\n"
             "while :; do sleep 0.2; done");
  Make();
  Start();
  ASSERT_TRUE(Until([&] { return first.has_value(); }));
  EXPECT_EQ(*first, HostState::failed({1, "already-running", std::nullopt, "Another runs."}));
  EXPECT_EQ(NextIn(), 10s);
  loop.Advance(clock, 10s);
  ASSERT_TRUE(UntilFile("signals", "TERM"));
  EXPECT_TRUE(host->supervising());
  loop.Advance(clock, 2s);
  ASSERT_TRUE(Until([&] { return !host->supervising(); }));
  EXPECT_FALSE(host->pid());
  EXPECT_EQ(states.size(), 2u);
}

TEST_F(HostProcessFake, RestartsAfterGrowingDelaysUntilTheFourthFastExit) {
  ASSERT_TRUE(StartSteady());
  for (auto delay : {500ms, 1000ms, 2000ms}) {
    KillCore();
    ASSERT_TRUE(UntilState(Case::starting));
    EXPECT_EQ(NextIn(), delay);
    loop.Advance(clock, delay - 1ms);
    EXPECT_FALSE(host->pid());
    loop.Advance(clock, 1ms);
    ASSERT_TRUE(UntilState(Case::running));
  }
  KillCore();
  ASSERT_TRUE(Until([&] { return !host->supervising(); }));
  EXPECT_EQ(host->state(), HostState::stopped("exited 4 times in a row"));
  EXPECT_EQ(readies.size(), 4u);
}

TEST_F(HostProcessFake, ALongRunForgetsEarlierExitsButNotTheDelayStep) {
  ASSERT_TRUE(StartSteady());
  KillCore();
  ASSERT_TRUE(UntilState(Case::starting));
  loop.Advance(clock, 500ms);
  ASSERT_TRUE(UntilState(Case::running));
  loop.Advance(clock, 90s);
  KillCore();
  ASSERT_TRUE(UntilState(Case::starting));
  EXPECT_EQ(NextIn(), 1s);
  loop.Advance(clock, 1s);
  // The exit of the long run counts alone: three more fast exits are still restarted.
  for (auto delay : {2000ms, 4000ms}) {
    ASSERT_TRUE(UntilState(Case::running));
    KillCore();
    ASSERT_TRUE(UntilState(Case::starting));
    EXPECT_EQ(NextIn(), delay);
    loop.Advance(clock, delay);
  }
  ASSERT_TRUE(UntilState(Case::running));
  KillCore();
  ASSERT_TRUE(Until([&] { return !host->supervising(); }));
  EXPECT_EQ(host->state(), HostState::stopped("exited 4 times in a row"));
}

TEST_F(HostProcessFake, EmptyDelaysRestartAtOnce) {
  fake.Write(kSteady);
  Make(30, {});
  EXPECT_EQ(host->restartDelays, std::vector<double>{0});
  Start();
  ASSERT_TRUE(UntilState(Case::running));
  KillCore();
  ASSERT_TRUE(Until([&] { return readies.size() == 2; }));
  EXPECT_TRUE(host->isRunning());
}

TEST_F(HostProcessFake, StopEndsTheCoreByEndOfInputThenSignals) {
  struct Escalation {
    std::string body;
    std::vector<loop::Duration> steps;  // clock moves before the answer
    bool answer;
    std::string signals;
  } cases[] = {
      // Ends at end of input.
      {"head -c 84 >/dev/null\n" + testing::FakeCore::ReadyEcho() + "\ncat >/dev/null\nexit 0", {}, true, ""},
      // Ignores end of input, ends at SIGTERM.
      {kSteady, {1s}, false, "TERM\n"},
      // Ignores both.
      {"trap 'echo TERM >> \"$D/signals\"' TERM\nhead -c 84 >/dev/null\n" + testing::FakeCore::ReadyEcho() +
           "\nwhile :; do sleep 0.2; done",
       {1s, 2s},
       false,
       "TERM\n"},
  };
  for (const auto& c : cases) {
    fake.Write(c.body);
    std::filesystem::remove(fake.dir + "/signals");
    states.clear();
    Make();
    Start();
    ASSERT_TRUE(UntilState(Case::running));
    std::optional<bool> answer;
    host->stop(1, [&](bool r) { answer = r; });
    for (auto step : c.steps) {
      Settle();
      EXPECT_FALSE(answer);
      EXPECT_EQ(NextIn(), step);
      loop.Advance(clock, step);
      if (!c.signals.empty()) {
        EXPECT_TRUE(UntilFile("signals", c.signals));
      }
    }
    ASSERT_TRUE(Until([&] { return answer.has_value(); })) << c.body;
    EXPECT_EQ(*answer, c.answer) << c.body;
    EXPECT_EQ(host->exitStatus(), c.answer ? 0 : c.steps.size() == 1 ? 0 : SIGKILL) << c.body;
    EXPECT_EQ(host->state(), HostState::stopped("stopped"));
    EXPECT_EQ(fake.Read("signals"), c.signals);
    // No restart follows.
    loop.Advance(clock, 60s);
    EXPECT_FALSE(host->supervising()) << c.body;
    EXPECT_EQ(readies.size(), 1u);
    readies.clear();
    host.reset();
  }
}

TEST_F(HostProcessFake, StopBeforeReadyDuringADelayAndWithoutAChild) {
  // While supervision waits for the line.
  fake.Write("cat >/dev/null\nexit 0");
  Make();
  Start();
  ASSERT_TRUE(Until([&] { return host->pid().has_value(); }));
  std::optional<bool> answer;
  host->stop(5, [&](bool r) { answer = r; });
  ASSERT_TRUE(Until([&] { return answer.has_value() && !host->supervising(); }));
  EXPECT_TRUE(*answer);
  EXPECT_EQ(first, HostState::stopped("stopped"));
  EXPECT_EQ(Kinds(), (std::vector<Case>{Case::starting, Case::stopped}));

  // During a restart delay.
  states.clear();
  ASSERT_TRUE(StartSteady());
  KillCore();
  ASSERT_TRUE(UntilState(Case::starting));
  answer.reset();
  host->stop(5, [&](bool r) { answer = r; });
  EXPECT_EQ(answer, true);
  EXPECT_EQ(host->state(), HostState::stopped("stopped"));
  loop.Advance(clock, 10s);
  EXPECT_FALSE(host->supervising());
  EXPECT_FALSE(host->pid());
  EXPECT_EQ(Kinds(), (std::vector<Case>{Case::starting, Case::running, Case::starting, Case::stopped}));

  // Never started: stopped at once; the same state twice is told once.
  states.clear();
  Make();
  answer.reset();
  host->stop(5, [&](bool r) { answer = r; });
  host->stop(5, nullptr);
  EXPECT_EQ(answer, true);
  EXPECT_EQ(states, std::vector<HostState>{HostState::stopped("stopped")});
  first.reset();
  Start();
  Settle();
  EXPECT_EQ(first, HostState::stopped("stopped"));
  EXPECT_EQ(states.size(), 1u);
}

TEST_F(HostProcessFake, WaitUntilExitedEndsSupervisionWithoutTouchingTheCore) {
  ASSERT_TRUE(StartSteady());
  std::optional<bool> exited;
  std::optional<bool> runningAtAnswer;
  host->waitUntilExited(5, [&](bool r) {
    exited = r;
    runningAtAnswer = host->isRunning();
  });
  Settle();
  EXPECT_FALSE(exited);
  EXPECT_EQ(fake.Read("signals"), "");
  EXPECT_TRUE(host->isRunning());
  KillCore();
  ASSERT_TRUE(Until([&] { return exited.has_value(); }));
  EXPECT_TRUE(*exited);
  EXPECT_EQ(runningAtAnswer, false);
  EXPECT_TRUE(Until([&] { return !host->supervising(); }));
  // No restart, and the core that ended no longer reads as running.
  EXPECT_EQ(host->state(), HostState::stopped("stopped"));
  EXPECT_FALSE(host->isRunning());
  loop.Advance(clock, 10s);
  EXPECT_EQ(readies.size(), 1u);
  // Its time-out answers false.
  ASSERT_TRUE(StartSteady());
  exited.reset();
  host->waitUntilExited(3, [&](bool r) { exited = r; });
  loop.Advance(clock, 3s);
  EXPECT_EQ(exited, false);
}

// The exit that follows a quit may be heard before the quit's answer is:
// it is taken for a crash and a restart waits. The wait for the exit then
// answers at once and ends supervision, and the restart starts nothing.
TEST_F(HostProcessFake, WaitUntilExitedAfterTheExitWasTakenForACrash) {
  ASSERT_TRUE(StartSteady());
  KillCore();
  ASSERT_TRUE(UntilState(Case::starting));
  std::optional<bool> exited;
  host->waitUntilExited(5, [&](bool r) { exited = r; });
  EXPECT_EQ(exited, true);
  EXPECT_FALSE(host->supervising());
  EXPECT_EQ(host->state(), HostState::stopped("stopped"));
  loop.Advance(clock, 10s);
  Settle();
  EXPECT_EQ(readies.size(), 1u);
  EXPECT_FALSE(host->pid());
  EXPECT_FALSE(host->supervising());
}

TEST_F(HostProcessFake, StderrTailKeepsTheLastBytes) {
  fake.Write("head -c 84 >/dev/null\nhead -c 70000 /dev/zero | tr '\\0' e >&2\nprintf TAIL >&2\n" +
             testing::FakeCore::ReadyEcho() + "\nexec sleep 1000");
  Make();
  EXPECT_EQ(host->stderrTail(), "");
  Start();
  ASSERT_TRUE(UntilState(Case::running));
  ASSERT_TRUE(Until([&] { return host->stderrTail().ends_with("TAIL"); }));
  EXPECT_EQ(host->stderrTail(), std::string(65532, 'e') + "TAIL");
}

}  // namespace
}  // namespace fernwick::app::hostclient
