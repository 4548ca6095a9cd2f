#include "lib/base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/base/address_space_testing.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"

namespace base {
namespace {

using namespace std::chrono_literals;

Result<RunResult> Sh(const std::string& script, std::string_view input = "", std::chrono::milliseconds t = 20s) {
  return base::Run({"/bin/sh", "-c", script}, input, t);
}

TEST(Process, ExitCodesSignalsAndCapture) {
  struct Case {
    std::string script;
    int code;
    int signal;
    std::string out, err;
  } cases[] = {
      {"echo hello; echo oops >&2", 0, 0, "hello\n", "oops\n"},
      {"exit 3", 3, 0, "", ""},
      {"printf partial; kill -TERM $$", -1, SIGTERM, "partial", ""},
  };
  for (const auto& c : cases) {
    auto r = Sh(c.script);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status.code, c.code) << c.script;
    EXPECT_EQ(r->status.signal, c.signal) << c.script;
    EXPECT_EQ(r->out, c.out);
    EXPECT_EQ(r->err, c.err);
    EXPECT_FALSE(r->timed_out);
  }
  auto forever = base::Run({"/bin/sh", "-c", "exit 4"}, "", std::chrono::steady_clock::duration::max());
  ASSERT_TRUE(forever);
  EXPECT_EQ(forever->status.code, 4);
  EXPECT_EQ((ExitStatus{3, 0}).ToString(), "exit status 3");
  EXPECT_EQ((ExitStatus{-1, SIGKILL}).ToString(), "signal: killed");
}

TEST(Process, LargeInputAndOutputDoNotDeadlock) {
  std::string big(3 << 20, 'x');  // well past any pipe buffer
  for (size_t i = 0; i < big.size(); i += 4096) big[i] = '\n';
  auto r = Sh("cat", big);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->status.ok());
  EXPECT_EQ(r->out.size(), big.size());
  EXPECT_EQ(r->out, big);
  ProcessOptions capped;
  capped.argv = {"/bin/sh", "-c", "head -c 100000 /dev/zero; echo tail >&2"};
  capped.capture_limit = 1000;
  auto limited = base::Run(capped, "", 20s);
  ASSERT_TRUE(limited);
  EXPECT_TRUE(limited->status.ok());  // the rest was drained, the child did not block
  EXPECT_EQ(limited->out, std::string(1000, '\0'));
  EXPECT_EQ(limited->err, "tail\n");
  EXPECT_TRUE(limited->truncated);
  // A child that never reads its input still ends normally.
  auto ignore = Sh("exit 0", big);
  ASSERT_TRUE(ignore);
  EXPECT_TRUE(ignore->status.ok());
}

TEST(Process, TimeoutKillsTheWholeGroup) {
  ScopedTempDir dir;
  const std::string pidfile = dir.Sub("grandchild");
  // The grandchild writes its pid and then sleeps: it must die with the group.
  auto r = Sh("sleep 30 & echo $! > " + pidfile + "; wait", "", 1s);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->status.signal, SIGKILL);
  auto pid_text = ReadFile(pidfile);
  ASSERT_TRUE(pid_text);
  pid_t grandchild = std::stoi(*pid_text);
  // The grandchild is reparented and reaped elsewhere; it must be gone or a zombie soon.
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    auto stat = ReadFile("/proc/" + std::to_string(grandchild) + "/stat");
    gone = !stat || stat->find(") Z ") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
}

TEST(Process, ContextCancelStopsRun) {
  Context ctx = WithCancel(Background());
  std::thread t([ctx] {
    std::this_thread::sleep_for(50ms);
    ctx.Cancel();
  });
  ProcessOptions o;
  o.argv = {"sleep", "30"};
  auto r = base::Run(o, "", 60s, ctx);
  t.join();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->canceled);
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->status.signal, SIGKILL);
}

TEST(Process, EnvironmentReplacedAndWorkingFolder) {
  ScopedTempDir dir;
  setenv("FW_PROCESS_TEST_SECRET", "leak", 1);
  ProcessOptions o;
  o.argv = {"/bin/sh", "-c", "echo \"[$FW_PROCESS_TEST_SECRET][$ONLY]\"; pwd; env | wc -l"};
  o.env = std::map<std::string, std::string>{{"ONLY", "this"}};
  o.dir = dir.path();
  auto r = base::Run(o, "", 20s);
  unsetenv("FW_PROCESS_TEST_SECRET");
  ASSERT_TRUE(r);
  // sh adds PWD (and may add SHLVL, _): the parent's variables are gone.
  EXPECT_EQ(r->out.substr(0, r->out.find('\n')), "[][this]");
  EXPECT_NE(r->out.find("\n" + dir.path() + "\n"), std::string::npos);
}

TEST(Process, StartErrorsAndLookPath) {
  auto missing = base::Run({"fw-no-such-program-xyz"}, "", 5s);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kNotExist));
  ProcessOptions o;
  o.argv = {"/bin/true"};
  o.dir = "/no/such/folder";
  EXPECT_FALSE(Process::Start(o));
  EXPECT_FALSE(base::Run(std::vector<std::string>{}, "", 1s));
  auto sh = LookPath("sh");
  ASSERT_TRUE(sh);
  EXPECT_EQ((*sh)[0], '/');
  EXPECT_TRUE(LookPath("fw-no-such-program-xyz").error().Is(kNotExist));
}

TEST(Process, PipesSignalsAndWaitFor) {
  ProcessOptions o;
  o.argv = {"/bin/sh", "-c", "read line; echo \"got $line\"; exec sleep 30"};
  o.in = Stdio::kPipe;
  auto p = Process::Start(o);
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_TRUE(p->WriteStdin("ping\n"));
  p->CloseStdin();
  // Wait for the answer line, so the child is past echo when signalled.
  std::string line;
  char c;
  while (line.find('\n') == std::string::npos && ::read(p->stdout_fd(), &c, 1) == 1) line += c;
  EXPECT_EQ(line, "got ping\n");
  auto early = p->WaitFor(20ms);
  ASSERT_TRUE(early);
  EXPECT_FALSE(early->has_value());
  early = p->WaitFor(0ms);
  ASSERT_TRUE(early);
  EXPECT_FALSE(early->has_value());
  ASSERT_TRUE(p->Signal(SIGTERM));
  auto st = p->WaitFor(20s);
  ASSERT_TRUE(st && *st);
  EXPECT_EQ((*st)->signal, SIGTERM);
  EXPECT_TRUE(p->Exited());
  EXPECT_EQ(*p->ReadStdoutAll(), "");  // the rest: nothing more
  EXPECT_EQ(p->Wait()->signal, SIGTERM);  // repeatable
}

// A child that has ended but is not reaped yet has ended: a supervisor
// whose reaper is slow must not wait on it as if it still ran.
TEST(Process, AnEndedChildNotYetReapedNoLongerExists) {
  EXPECT_TRUE(ProcessExists(::getpid()));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(0);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(ProcessExists(pid));
  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
  EXPECT_FALSE(ProcessExists(pid));
}

TEST(Process, DupExitFdOutlivesTheReap) {
  ProcessOptions o;
  o.argv = {"/bin/sh", "-c", "read line"};
  o.in = Stdio::kPipe;
  auto p = Process::Start(o);
  ASSERT_TRUE(p) << p.error().message();
  int fd = p->DupExitFd();
  if (p->exit_fd() < 0) GTEST_SKIP() << "no pidfd on this kernel";
  ASSERT_GE(fd, 0);
  EXPECT_NE(fd, p->exit_fd());
  pollfd running{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&running, 1, 0), 0);  // still running
  p->CloseStdin();
  pollfd ended{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&ended, 1, 20000), 1);
  ASSERT_TRUE(p->Wait());
  EXPECT_EQ(p->exit_fd(), -1);
  EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);  // still ours, still open
  EXPECT_EQ(p->DupExitFd(), -1);
  ::close(fd);
}

TEST(Process, ExtraDescriptorsArriveAsThreeAndFour) {
  // Made so that our ends land on low numbers in the wrong order for the
  // child: placing one must not overwrite the other.
  int a[2], b[2];
  ASSERT_EQ(::pipe2(a, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(b, O_CLOEXEC), 0);
  ProcessOptions o;
  o.argv = {"/bin/sh", "-c", "read line <&3; echo \"got $line\" >&4; ls /proc/self/fd | wc -l"};
  o.extra_fds = {a[0], b[1]};
  auto p = Process::Start(o);
  ASSERT_TRUE(p) << p.error().message();
  ::close(a[0]);
  ::close(b[1]);
  ASSERT_EQ(::write(a[1], "ping\n", 5), 5);
  ::close(a[1]);
  std::string got;
  char c;
  while (::read(b[0], &c, 1) == 1) got += c;
  ::close(b[0]);
  EXPECT_EQ(got, "got ping\n");
  // 0-4 and the listing's own descriptor: nothing else leaked into the child.
  EXPECT_EQ(base::Trim(*p->ReadStdoutAll(), " \n"), "6");
  EXPECT_TRUE(p->Wait()->ok());
}

TEST(Process, DestructorKillsAndReaps) {
  pid_t pid;
  {
    ProcessOptions o;
    o.argv = {"sleep", "30"};
    auto p = Process::Start(o);
    ASSERT_TRUE(p);
    pid = p->pid();
    Process moved = std::move(*p);
    EXPECT_EQ(moved.pid(), pid);
  }
  // Reaped: it is no longer our child.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(Process, RunDoesNotWaitForADescendantHoldingThePipes) {
  ScopedTempDir dir;
  const std::string pidfile = dir.Sub("descendant");
  // The child exits at once, but a background descendant keeps stdout open.
  auto r = Sh("sleep 30 & echo $! > " + pidfile + "; echo started", "", 20s);
  auto pid_text = ReadFile(pidfile);
  if (pid_text) ::kill(std::stoi(*pid_text), SIGKILL);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->timed_out);
  EXPECT_TRUE(r->status.ok());
  EXPECT_EQ(r->out, "started\n");
}

// A detached start whose reaping thread cannot start still starts the
// program and leaves this process running: the child is then left for
// its reaper (here the test, once room is back).
// Before and after the process ignores SIGPIPE, a write to a pipe whose
// reader is gone is an EPIPE error and never ends the process.
TEST(ProcessDeathTest, AWriteToAGoneReaderIsAnErrorWhetherOrNotSigpipeIsIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        for (int round = 0; round < 2; ++round) {
          if (round == 1) IgnoreSigpipe();
          int p[2];
          if (::pipe(p) != 0) std::_Exit(3);
          ::close(p[0]);
          Status st = WritePipeAll(p[1], "line\n", "test");
          ::close(p[1]);
          if (st || st.error().sys_errno() != EPIPE) std::_Exit(4 + round);
        }
        struct sigaction now;
        if (::sigaction(SIGPIPE, nullptr, &now) != 0 || now.sa_handler != SIG_IGN) std::_Exit(6);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ProcessDeathTest, ADetachedStartWithoutRoomForAThreadStillStarts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ProcessOptions opts;
        opts.argv = {"/bin/true"};
        rlim_t before = 0;
        if (!BoundAddressSpace(2 << 20, &before)) std::_Exit(3);
        auto pid = StartDetached(opts);
        if (!SetAddressSpaceLimit(before)) std::_Exit(3);
        if (!pid) std::_Exit(4);
        int st = 0;
        if (::waitpid(*pid, &st, 0) != *pid || !WIFEXITED(st)) std::_Exit(5);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A detached start's child is reaped once it ends, while this process
// lives; and a process that ends while one still runs ends at once, leaving
// it to init.
TEST(ProcessDeathTest, DetachedChildrenAreReapedAndDoNotHoldTheEndUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto child = [] {
    ProcessOptions quick;
    quick.argv = {"/bin/true"};
    auto pid = StartDetached(quick);
    if (!pid) std::_Exit(3);
    // Reaped: gone from the process table, not left a zombie.
    bool gone = false;
    for (int i = 0; i < 3000 && !gone; ++i) {
      gone = ::kill(*pid, 0) != 0 && errno == ESRCH;
      if (!gone) ::usleep(10000);
    }
    if (!gone) std::_Exit(4);
    // One that outlives the process by far: the test kills it after.
    ProcessOptions slow;
    slow.argv = {"/bin/sleep", "600"};
    auto left = StartDetached(slow);
    if (!left) std::_Exit(5);
    if (!WriteFile(fmt::format("/tmp/fw-detached-test-{}", ::getppid()), std::to_string(*left))) std::_Exit(6);
    std::exit(0);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
  const std::string note = fmt::format("/tmp/fw-detached-test-{}", ::getpid());
  if (auto left = ReadFile(note)) {
    ::kill(static_cast<pid_t>(std::stol(*left)), SIGKILL);
    ::unlink(note.c_str());
  }
}

TEST(Process, PumpStreamsWithoutReapingAndStopsAtTheGrace) {
  ProcessOptions opts;
  opts.program = "/bin/sh";
  opts.argv = {"not-the-program-name", "-c", "echo $0; cat; echo err >&2; sleep 30 &"};
  opts.in = Stdio::kPipe;
  auto p = Process::Start(opts);
  ASSERT_TRUE(p.has_value());
  std::string out, err;
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(p->Pump("fed\n", [&](int stream, std::string_view b) { (stream == 1 ? out : err).append(b); }, 300ms));
  // The background sleep holds both pipes: the grace ends the pump, not it.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s);
  EXPECT_EQ(out, "not-the-program-name\nfed\n");
  EXPECT_EQ(err, "err\n");
  EXPECT_FALSE(p->Exited());
  EXPECT_TRUE(*p->Ended());
  EXPECT_TRUE(p->KillGroup(SIGKILL));
  EXPECT_EQ(p->Wait()->code, 0);
}

}  // namespace
}  // namespace base
