// The process runner against real children: environment, input, output,
// exit status, the group killed at the child's exit, the stalled-pipe cut
// and cancellation.
#include "core/agents/clean_env/process.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "lib/base/strings.h"

namespace fernwick::runner {
namespace {

class Collect final : public Sink {
 public:
  void Write(std::string_view b) override {
    std::lock_guard lk(mu_);
    text_.append(b);
  }
  std::string text() {
    std::lock_guard lk(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

Spec Sh(std::string script) {
  Spec s;
  s.argv = {"/bin/sh", "-c", std::move(script)};
  s.dir = "/";
  s.env = {"PATH=/usr/bin:/bin"};
  return s;
}

// Whether pid names a live process (a zombie counts as gone).
bool Alive(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(Runner, RefusesRelativePaths) {
  Spec s = Sh("true");
  s.argv[0] = "sh";
  auto p = Start(base::Background(), s);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "runner: the program must be an absolute path");
  s = Sh("true");
  s.dir = "tmp";
  p = Start(base::Background(), s);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "runner: the working folder must be an absolute path");
}

TEST(Runner, EnvironmentIsExactlyTheGivenOne) {
  setenv("FERNWICK_RUNNER_LEAK", "x", 1);
  Collect out;
  Spec s;
  s.argv = {"/usr/bin/env"};
  s.dir = "/";
  s.out = &out;
  auto p = Start(base::Background(), s);
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_TRUE((*p)->Wait());
  EXPECT_EQ(out.text(), "");

  Collect out2;
  s.env = {"B=2", "A=1"};
  s.out = &out2;
  p = Start(base::Background(), s);
  ASSERT_TRUE(p);
  ASSERT_TRUE((*p)->Wait());
  EXPECT_EQ(out2.text(), "B=2\nA=1\n");
}

TEST(Runner, FeedsInputAndCopiesOutput) {
  std::string big(300'000, 'x');
  for (size_t i = 0; i < big.size(); i += 1000) big[i] = '\n';
  Collect out, err;
  Spec s = Sh("cat; echo done >&2");
  s.stdin_bytes = big;
  s.out = &out;
  s.err = &err;
  auto p = Start(base::Background(), s);
  ASSERT_TRUE(p);
  ASSERT_TRUE((*p)->Wait());
  EXPECT_EQ(out.text(), big);
  EXPECT_EQ(err.text(), "done\n");
}

TEST(Runner, OneSinkForBothStreamsKeepsTheirOrder) {
  Collect both;
  Spec s = Sh("echo one; echo two >&2; echo three");
  s.out = &both;
  s.err = &both;
  auto p = Start(base::Background(), s);
  ASSERT_TRUE(p);
  ASSERT_TRUE((*p)->Wait());
  EXPECT_EQ(both.text(), "one\ntwo\nthree\n");
}

TEST(Runner, ExitStatusIsTheResultOfWait) {
  auto p = Start(base::Background(), Sh("exit 3"));
  ASSERT_TRUE(p);
  auto st = (*p)->Wait();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "runner: exit status 3");
  // Any number of callers may wait.
  EXPECT_EQ((*p)->Wait().error().message(), "runner: exit status 3");
}

TEST(Runner, GroupIsKilledWhenTheChildExits) {
  // The background sleep keeps the output pipe open; it dies with the
  // child's group, so the end comes without a stall.
  Collect out;
  Spec s = Sh("sleep 30 & echo $!");
  s.out = &out;
  auto p = Start(base::Background(), s);
  ASSERT_TRUE(p);
  ASSERT_TRUE((*p)->Wait());
  int pid = std::stoi(base::TrimSpace(out.text()));
  for (int i = 0; i < 200 && Alive(pid); ++i) usleep(10'000);
  EXPECT_FALSE(Alive(pid));
}

TEST(Runner, PipeHeldOutsideTheGroupIsCutAfterAStall) {
  // setsid moves the sleep into a session of its own, out of reach of the
  // group kill, still holding the output pipe: Wait ends once a look
  // finds no new byte.
  Collect out;
  Spec s = Sh(
      "f=$(mktemp -u); setsid sh -c \"echo \\$\\$ > $f.t; mv $f.t $f; exec sleep 30\" & "
      "while [ ! -s $f ]; do sleep 0.01; done; cat $f; rm $f");
  s.out = &out;
  auto p = Start(base::Background(), s);
  ASSERT_TRUE(p);
  ASSERT_TRUE((*p)->Wait());
  int pid = std::stoi(base::TrimSpace(out.text()));
  EXPECT_TRUE(Alive(pid));
  ::kill(pid, SIGKILL);
}

TEST(Runner, CancellingTheContextKillsTheGroup) {
  base::Context ctx = base::WithCancel(base::Background());
  Collect out;
  Spec s = Sh("echo started; exec sleep 30");
  s.out = &out;
  auto p = Start(ctx, s);
  ASSERT_TRUE(p);
  while (out.text().empty()) usleep(5'000);
  ctx.Cancel();
  auto st = (*p)->Wait();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "runner: signal: killed");
  EXPECT_TRUE((*p)->Kill());
}

TEST(Runner, KillEndsARunningProgram) {
  auto p = Start(base::Background(), Sh("exec sleep 30"));
  ASSERT_TRUE(p);
  EXPECT_TRUE((*p)->Kill());
  EXPECT_EQ((*p)->Wait().error().message(), "runner: signal: killed");
}

}  // namespace
}  // namespace fernwick::runner

namespace fernwick::runner {
namespace {

// A program that leaves without reading a large input fails the write with
// EPIPE: the caller goes on (its SIGPIPE is not left to end it), and the
// program's exit code is kept.
TEST(Runner, UnreadInputEndsNothingButTheWrite) {
  Spec s = Sh("exit 7");
  s.stdin_bytes = std::string(4 << 20, 'i');
  Collect out;
  s.out = &out;
  auto p = Start(base::Background(), s);
  ASSERT_TRUE(p) << p.error().message();
  auto st = (*p)->Wait();
  EXPECT_EQ(st.error().message(), "runner: exit status 7");
  EXPECT_EQ((*p)->ExitCode(), 7);
  Spec killed = Sh("kill -9 $$");
  p = Start(base::Background(), killed);
  ASSERT_TRUE(p);
  (void)(*p)->Wait();
  EXPECT_EQ((*p)->ExitCode(), -1);
}

}  // namespace
}  // namespace fernwick::runner
