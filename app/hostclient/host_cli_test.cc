#include "app/hostclient/host_cli.h"

#include <gtest/gtest.h>

#include "app/hostclient/fake_core_testing.h"

namespace fernwick::app::hostclient {
namespace {

using namespace std::chrono_literals;

class HostCLIFake : public ::testing::Test {
 protected:
  HostCLIFake() : cli(loop, fake.path, {{"FAKE_VAR", "cli"}}) {}

  // Runs op and drives the loop until its answer (bounded).
  std::optional<HostCommandResult> Answer(const std::function<void(HostCommandDone)>& op) {
    std::optional<HostCommandResult> got;
    op([&](HostCommandResult r) { got = std::move(r); });
    Until([&] { return got.has_value(); });
    return got;
  }
  bool Until(const std::function<bool()>& pred) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!loop.RunUntil(pred, 10ms)) {
      if (std::chrono::steady_clock::now() >= until) return false;
    }
    return true;
  }
  loop::Duration NextIn() {
    auto next = loop.NextDue();
    return next ? *next - loop.Now() : loop::Duration::max();
  }

  base::FakeClock clock;
  loop::Loop loop{clock};
  testing::FakeCore fake;
  HostCLI cli;
};

HostCommandResult Err(HostCommandError e) { return std::unexpected(HostCommandFailure(std::move(e))); }

TEST_F(HostCLIFake, ArgumentsEnvironmentAndStandardStreams) {
  fake.Write("printf '%s\\n' \"$@\" > \"$D/argv\"\nenv > \"$D/env\"\n"
             "readlink /proc/self/fd/0 > \"$D/stdin\"\nreadlink /proc/self/fd/2 > \"$D/stderr\"\necho prepared tx1");
  struct Case {
    std::function<void(HostCommandDone)> op;
    std::string argv;
  } cases[] = {
      {[&](HostCommandDone d) { cli.prepare("2.4.0", 812, false, false, d); }, "update-prepare\n2.4.0\n812\nrestart\n"},
      {[&](HostCommandDone d) { cli.prepare("2.4.0", 812, true, true, d); }, "update-prepare\n2.4.0\n812\nquit\nforce\n"},
      {[&](HostCommandDone d) { cli.info(d); }, "update-info\n"},
      {[&](HostCommandDone d) { cli.status(d); }, "update-status\n"},
      {[&](HostCommandDone d) { cli.confirm(d); }, "update-confirm\n"},
      {[&](HostCommandDone d) { cli.abort("tx1", d); }, "update-abort\ntx1\n"},
  };
  for (const auto& c : cases) {
    auto got = Answer(c.op);
    ASSERT_TRUE(got) << c.argv;
    EXPECT_EQ(*got, HostCommandResult("prepared tx1")) << c.argv;
    EXPECT_EQ(fake.Read("argv"), c.argv);
    EXPECT_EQ(fake.Read("stdin"), "/dev/null\n");
    EXPECT_EQ(fake.Read("stderr"), "/dev/null\n");
    EXPECT_NE(fake.Read("env").find("\nFAKE_VAR=cli\n"), std::string::npos);
  }
}

TEST_F(HostCLIFake, TheAnswerIsTheFirstNonEmptyLineTrimmed) {
  struct Case {
    std::string body;
    HostCommandResult result;
  } cases[] = {
      {"printf '\\n\\n  prepared abc  \\nmore\\n'", "prepared abc"},
      {"printf '\\t ok\\t'", "ok"},
      {"echo 'refused x'; exit 3", "refused x"},
      {"exit 2", Err(HostCommandError::noAnswer("update-status", 2))},
      {"printf '\\n\\n'; exit 0", Err(HostCommandError::noAnswer("update-status", 0))},
      {"printf ' \\t \\nlater\\n'; exit 1", Err(HostCommandError::noAnswer("update-status", 1))},
      {"echo 'no answer' >&2; kill -KILL $$", Err(HostCommandError::noAnswer("update-status", 9))},
      {"printf 'ok \\377'", "ok \xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    fake.Write(c.body);
    auto got = Answer([&](HostCommandDone d) { cli.status(d); });
    ASSERT_TRUE(got) << c.body;
    EXPECT_EQ(*got, c.result) << c.body;
  }
  // A program that cannot start: the start error itself.
  HostCLI missing(loop, fake.dir + "/none", {});
  std::optional<HostCommandResult> got;
  missing.info([&](HostCommandResult r) { got = std::move(r); });
  ASSERT_TRUE(Until([&] { return got.has_value(); }));
  ASSERT_FALSE(*got);
  ASSERT_TRUE(std::holds_alternative<base::Error>(got->error()));
  EXPECT_TRUE(std::get<base::Error>(got->error()).Is(base::kNotExist));
}

TEST_F(HostCLIFake, StartingIsAskedAgainUntilTheStartingLimit) {
  // "starting" twice, then an answer.
  fake.Write("n=$(cat \"$D/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$D/count\"\n"
             "if [ $n -le 2 ]; then echo starting; else echo ok; fi");
  std::optional<HostCommandResult> got;
  cli.status([&](HostCommandResult r) { got = std::move(r); });
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(Until([&] { return cli.running() == 0; }));
    EXPECT_FALSE(got);
    EXPECT_EQ(NextIn(), 200ms);
    loop.Advance(clock, 200ms);
  }
  ASSERT_TRUE(Until([&] { return got.has_value(); }));
  EXPECT_EQ(*got, HostCommandResult("ok"));
  EXPECT_EQ(fake.Read("count"), "3\n");

  // Always "starting": asked at 0, 0.2, ... 5.0 s, then stillStarting.
  fake.Write("echo starting");
  got.reset();
  cli.confirm([&](HostCommandResult r) { got = std::move(r); });
  int tries = 0;
  while (!got) {
    ASSERT_TRUE(Until([&] { return cli.running() == 0; }));
    ++tries;
    if (got) break;
    loop.Advance(clock, 200ms);
  }
  EXPECT_EQ(tries, 26);
  EXPECT_EQ(*got, Err(HostCommandError::stillStarting("update-confirm")));
}

TEST_F(HostCLIFake, AHangGetsSigtermAtTheLimitThenSigkill) {
  for (bool ignoresTerm : {false, true}) {
    fake.Write(std::string("trap 'echo TERM >> \"$D/signals\"") + (ignoresTerm ? "" : "; exit 0") +
               "' TERM\necho up > \"$D/up\"\nwhile :; do sleep 0.2; done");
    std::filesystem::remove(fake.dir + "/signals");
    std::filesystem::remove(fake.dir + "/up");
    std::optional<HostCommandResult> got;
    cli.abort("tx9", [&](HostCommandResult r) { got = std::move(r); });
    ASSERT_TRUE(fake.WaitFor("up", "up"));  // its trap is set
    EXPECT_EQ(NextIn(), 10s);
    loop.Advance(clock, 10s);
    ASSERT_TRUE(Until([&] { return fake.Read("signals") == "TERM\n"; }));
    if (ignoresTerm) {
      EXPECT_FALSE(got);
      EXPECT_EQ(NextIn(), 1s);
      loop.Advance(clock, 1s);  // SIGKILL
    }
    ASSERT_TRUE(Until([&] { return got.has_value(); }));
    EXPECT_EQ(*got, Err(HostCommandError::timedOut("update-abort tx9")));
    EXPECT_EQ(cli.running(), 0u);
  }
  // prepare has a limit of its own.
  fake.Write("trap 'exit 0' TERM\necho up > \"$D/up\"\nwhile :; do sleep 0.2; done");
  std::filesystem::remove(fake.dir + "/up");
  std::optional<HostCommandResult> got;
  cli.prepare("2.4.0", 1, false, false, [&](HostCommandResult r) { got = std::move(r); });
  ASSERT_TRUE(fake.WaitFor("up", "up"));
  EXPECT_EQ(NextIn(), 45s);
  loop.Advance(clock, 45s);
  ASSERT_TRUE(Until([&] { return got.has_value(); }));
  EXPECT_EQ(*got, Err(HostCommandError::timedOut("update-prepare 2.4.0 1 restart")));
}

TEST_F(HostCLIFake, ErrorsCompareByCaseAndPayload) {
  EXPECT_NE(HostCommandError::noAnswer("update-info", 2), HostCommandError::timedOut("update-info"));
  EXPECT_NE(HostCommandError::noAnswer("update-info", 2), HostCommandError::noAnswer("update-info", 3));
  EXPECT_EQ(HostCommandError::noAnswer("update-info", 2), HostCommandError::noAnswer("update-info", 2));
}

TEST(HostCLI, DestroyingItEndsCommandsStillRunning) {
  testing::FakeCore fake;
  fake.Write("echo $$ > \"$D/pid\"\nexec sleep 1000");
  base::FakeClock clock;
  loop::Loop loop(clock);
  bool answered = false;
  {
    HostCLI cli(loop, fake.path, {});
    cli.info([&](HostCommandResult) { answered = true; });
    ASSERT_TRUE(fake.WaitFor("pid", "\n"));
  }
  const pid_t pid = std::stoi(fake.Read("pid"));
  EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped
  while (loop.RunDue() > 0) {
  }
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace fernwick::app::hostclient
