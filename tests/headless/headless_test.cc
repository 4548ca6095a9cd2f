// The service runtime as it runs: its command line and environment as a
// recording runtime sees them inside the sandbox, what the sandbox lets a
// runtime do, and svcdrive end to end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "core/apps/headless/manager.h"
#include "core/apps/headless/sandbox_testing.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/process.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::svcrun {
namespace {

using namespace std::chrono_literals;

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = testing::SandboxRefusal(); !why.empty()) GTEST_SKIP() << why;
  }

  // A copy of the recording runtime that claims version.
  std::string Runtime(const std::string& version) {
    std::string path = dir_.Sub("node-" + version);
    auto bytes = base::ReadFile(FAKE_RUNTIME);
    EXPECT_TRUE(bytes);
    EXPECT_TRUE(base::WriteFile(path, *bytes, 0755));
    return path;
  }

  std::string Script(const std::string& name, const std::string& text) {
    std::string path = dir_.Sub(name);
    EXPECT_TRUE(base::WriteFile(path, text, 0644));
    return path;
  }

  static Spec Recorder() {
    Spec s;
    s.id = "rec";
    s.name = "recorder";
    s.code_hash = "h";
    s.code = "// recorded";
    s.ops["record"];
    s.ops["probe"].args["home_file"].type = "string";
    s.ops["probe"].args["outside_dir"].type = "string";
    s.ops["probe"].args["port"].type = "integer";
    s.ops["alpha"].label = "First";
    return s;
  }

  base::ScopedTempDir dir_{"fw-headless-"};
};

TEST_F(HeadlessTest, RuntimeFlagsAndEnvironmentFollowItsVersion) {
  const std::string script = Script("runner.cjs", "// not read by the recording runtime\n");
  struct Case {
    std::string version;
    std::vector<std::string> flags;
  };
  const Case cases[] = {
      {"v18.20.4", {}},
      {"v20.20.2", {"--experimental-permission", "--allow-fs-read=" + script}},
      {"v22.13.0", {"--permission", "--allow-fs-read=" + script}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const std::string node = Runtime(c.version);
    Config cfg;
    cfg.node_path = node;
    cfg.script_path = script;
    Manager m(cfg);
    CallRequest req;
    req.op = "record";
    auto v = m.Call(base::Background(), Recorder(), req);
    ASSERT_TRUE(v) << v.error().message();
    auto rec = json::Read(*v);
    ASSERT_TRUE(rec);
    std::vector<std::string> argv{node};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    for (const char* a : {"--no-addons", "--disallow-code-generation-from-strings"}) argv.push_back(a);
    argv.push_back(script);
    json::Value want_argv = json::Value::MakeArray();
    for (auto& a : argv) want_argv.Append(a);
    EXPECT_EQ(json::Write((*rec)["argv"]).value(), json::Write(want_argv).value());
    // bubblewrap always sets PWD to the working folder (the script's);
    // nothing else reaches the runtime.
    EXPECT_EQ(json::Write((*rec)["env"]).value(),
              R"(["TZ=UTC","LANG=C.UTF-8","LC_ALL=C.UTF-8","NODE_NO_WARNINGS=1","PWD=)" + dir_.path() + R"("])");
    EXPECT_EQ((*rec)["boot"].StringOr(""),
              R"({"type":"boot","serviceId":"rec","serviceName":"recorder",)"
              R"("ops":[{"name":"alpha","label":"First"},{"name":"probe"},{"name":"record"}],"code":"// recorded"})");
    auto cmd = m.LastRuntimeArgv();
    ASSERT_FALSE(cmd.empty());
    EXPECT_EQ(base::filepath::Base(cmd[0]), "bwrap");
    for (const char* flag : {"--unshare-all", "--die-with-parent", "--disable-userns", "--clearenv",
                             "--seccomp"}) {
      EXPECT_NE(std::find(cmd.begin(), cmd.end(), flag), cmd.end()) << flag;
    }
  }
}

TEST_F(HeadlessTest, OldRuntimesAreRefused) {
  Config cfg;
  cfg.node_path = Runtime("v16.20.2");
  cfg.script_path = Script("runner.cjs", "");
  Manager m(cfg);
  CallRequest req;
  req.op = "record";
  auto v = m.Call(base::Background(), Recorder(), req);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().code(), "service_not_installed");
  EXPECT_EQ(v.error().message(),
            "Could not start the service runner: the script runtime is version v16.20.2; version 18 or later is needed");
}

// A TCP listener on 127.0.0.1, as the core's own.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, 4);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~Listener() { close(fd); }
};

TEST_F(HeadlessTest, TheSandboxShowsOnlyTheRuntimeAndRefusesTheNetwork) {
  const char* home = std::getenv("HOME");
  ASSERT_TRUE(home && *home);
  const std::string home_file = std::string(home) + "/.fw-sandbox-probe-" + std::to_string(getpid());
  ASSERT_TRUE(base::WriteFile(home_file, "secret", 0600));
  struct Cleanup {
    std::string path;
    ~Cleanup() { (void)base::Remove(path); }
  } cleanup{home_file};
  const std::string node = Runtime("v18.20.4");
  Listener core;
  Config cfg;
  cfg.node_path = node;
  cfg.script_path = Script("runner.cjs", "");
  Manager m(cfg);
  CallRequest req;
  req.op = "probe";
  req.args = json::Write(json::Value::MakeObject()
                             .Set("home_file", home_file)
                             .Set("outside_dir", std::string(home))
                             .Set("port", core.port))
                 .value();
  auto v = m.Call(base::Background(), Recorder(), req);
  ASSERT_TRUE(v) << v.error().message();
  auto got = json::Read(*v);
  ASSERT_TRUE(got);
  const json::Value& r = *got;
  EXPECT_EQ(r["read_home"].StringOr(""), "ENOENT") << *v;
  EXPECT_NE(r["write_outside"].StringOr("ok"), "ok") << *v;
  EXPECT_FALSE(base::Exists(std::string(home) + "/written"));
  EXPECT_EQ(r["write_root"].StringOr(""), "EROFS") << *v;
  EXPECT_EQ(r["write_tmp"].StringOr(""), "EROFS") << *v;  // nothing it writes could run
  EXPECT_EQ(r["sh"].StringOr(""), "refused") << *v;
  EXPECT_EQ(r["inet"].StringOr(""), "EACCES") << *v;
  EXPECT_EQ(r["inet6"].StringOr(""), "EACCES") << *v;
  EXPECT_EQ(r["unix"].StringOr(""), "ok") << *v;
  EXPECT_EQ(r["connect_core"].StringOr(""), "no socket") << *v;
  EXPECT_EQ(r["ptrace"].StringOr(""), "EPERM") << *v;
  for (const char* request : {"tiocsti", "tiocsti_high", "tiocspgrp", "tioclinux"}) {
    EXPECT_EQ(r[request].StringOr(""), "EPERM") << request << " " << *v;
  }
  EXPECT_EQ(r["tcgets"].StringOr(""), "ENOTTY") << *v;  // other requests reach the kernel
  const std::string dev(r["net_dev"].StringOr(""));
  EXPECT_NE(dev.find(" lo:"), std::string::npos) << dev;
  EXPECT_EQ(std::count(dev.begin(), dev.end(), ':'), 1) << dev;  // one interface line: lo
}

// A terminal whose session svcdrive leads, as a core started from a shell:
// the terminal is svcdrive's controlling terminal, its standard input and
// its standard error (which the runtime shares); standard output is a pipe.
class TerminalSession {
 public:
  TerminalSession() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    name_ = ptsname(master_);
    // The test's own look at the terminal's input: not its controlling
    // terminal, so job control leaves it alone. Input is counted as it
    // comes (no lines); the interrupt key still signals.
    slave_ = open(name_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    tcgetattr(slave_, &t);
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    t.c_lflag |= ISIG;
    tcsetattr(slave_, TCSANOW, &t);
  }
  ~TerminalSession() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, out_}) {
      if (fd >= 0) close(fd);
    }
  }
  bool ok() const { return slave_ >= 0; }

  // Starts argv in a session of its own on the terminal, with env added to
  // this process's environment.
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return false;
    std::vector<std::string> envs = env;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int t = open(name_.c_str(), O_RDWR);  // the session's controlling terminal
      if (t < 0 || dup2(t, 0) < 0 || dup2(t, 2) < 0 || dup2(p[1], 1) < 0) _exit(126);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    close(p[1]);
    out_ = p[0];
    return pid_ > 0;
  }
  pid_t pid() const { return pid_; }
  // Everything the program writes to standard output, till it ends.
  std::string Output() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(out_, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  // The program's wait status.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  // Bytes waiting as typed input of the terminal.
  int PendingInput() const {
    int n = -1;
    ioctl(slave_, FIONREAD, &n);
    return n;
  }
  // Waits (up to a minute) for text among what is written to the terminal.
  bool Shows(std::string_view text) {
    std::string seen;
    char buf[512];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) return false;
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      seen.append(buf, static_cast<size_t>(n));
      if (seen.find(text) != std::string::npos) return true;
    }
  }
  // Types bytes at the terminal.
  void Type(std::string_view bytes) const { (void)!write(master_, bytes.data(), bytes.size()); }

 private:
  int master_ = -1, slave_ = -1, out_ = -1;
  pid_t pid_ = -1;
  std::string name_;
};

struct ProcStat {
  pid_t pid, pgrp, session, foreground;
};

// The processes of a session, but its leader.
std::vector<ProcStat> SessionMembers(pid_t session) {
  std::vector<ProcStat> out;
  auto entries = base::ListDir("/proc");
  if (!entries) return out;
  for (const base::DirEntry& entry : *entries) {
    const std::string& name = entry.name;
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = base::ReadFile("/proc/" + name + "/stat");
    if (!stat) continue;
    const size_t close_paren = stat->rfind(')');
    if (close_paren == std::string::npos) continue;
    ProcStat ps{};
    char state = 0;
    int ppid = 0, tty = 0;
    if (std::sscanf(stat->c_str() + close_paren + 1, " %c %d %d %d %d %d", &state, &ppid, &ps.pgrp, &ps.session, &tty,
                    &ps.foreground) != 6) {
      continue;
    }
    ps.pid = std::atoi(name.c_str());
    if (ps.session == session && ps.pid != session && state != 'Z') out.push_back(ps);
  }
  return out;
}

TEST_F(HeadlessTest, TheRuntimeCanNeitherTypeNorReadAtTheTerminalOfItsSession) {
  TerminalSession term;
  if (!term.ok()) GTEST_SKIP() << "no pseudo-terminal: " << strerror(errno);
  const std::string page = Script("terminal.html", R"(<!doctype html><html><head>
<script type="text/x-wisp-app">
{"window": "none", "provides": {"name": "terminal", "ops": {"terminal": {}, "hold": {}}}}
</script>
<script type="text/x-wisp-service">// run by the recording runtime</script>
</head><body></body></html>)");
  const std::vector<std::string> env{"FERNWICK_SVC_NODE=" + Runtime("v18.20.4"),
                                     "FERNWICK_SVC_SCRIPT=" + Script("runner.cjs", "")};

  // What the runtime could do with the terminal it shares with the core.
  ASSERT_TRUE(term.Start({SVCDRIVE, page, "terminal"}, env));
  const std::string line = term.Output();
  const int status = term.Wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << line;
  auto got = json::Read(line);
  ASSERT_TRUE(got) << line;
  const json::Value& r = (*got)["value"];
  EXPECT_EQ(r["stderr"].StringOr(""), "terminal") << line;  // the core's standard error, as given
  for (const char* request : {"tiocsti", "tiocsti_high", "tiocspgrp", "tioclinux"}) {
    EXPECT_EQ(r[request].StringOr(""), "EPERM") << request << " " << line;
  }
  EXPECT_EQ(r["read"].StringOr(""), "EIO") << line;  // a background group of the session
  EXPECT_NE(r["dev_tty"].StringOr("terminal"), "terminal") << line;
  EXPECT_EQ(term.PendingInput(), 0) << "input was pushed into the terminal";

  // The interrupt key signals the core's group alone: the runtime is in a
  // group of its own, and ends with the core.
  ASSERT_TRUE(term.Start({SVCDRIVE, page, "hold"}, env));
  ASSERT_TRUE(term.Shows("holding"));
  const std::vector<ProcStat> members = SessionMembers(term.pid());
  ASSERT_GE(members.size(), 2u);  // bwrap and the runtime (and bwrap's init in its PID namespace)
  for (const ProcStat& m : members) {
    EXPECT_EQ(m.foreground, term.pid()) << m.pid;  // the core's group has the terminal
    EXPECT_NE(m.pgrp, term.pid()) << m.pid;
    EXPECT_EQ(m.pgrp, members.front().pgrp) << m.pid;  // one group for the whole sandbox
  }
  term.Type("\x03");
  const int held = term.Wait();
  EXPECT_TRUE(WIFSIGNALED(held) && WTERMSIG(held) == SIGINT) << held;
  for (int i = 0; i < 3000 && !SessionMembers(members.front().session).empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(SessionMembers(members.front().session).empty());
}

TEST_F(HeadlessTest, NodeUnderItsOwnRunnerReachesNoNetworkAndStartsNoShell) {
  const std::string node = testing::NodePath();
  if (node.empty()) GTEST_SKIP() << "node is not installed";
  Listener core;
  const std::string runner = Script("own_runner.cjs", R"(
const lines = require('readline').createInterface({input: process.stdin});
let booted = false;
const write = (m) => process.stdout.write(JSON.stringify(m) + '\n');
lines.on('line', (line) => {
  const msg = JSON.parse(line);
  if (!booted) { booted = true; write({type: 'ready'}); return; }
  if (msg.type !== 'invoke') return;
  const out = {};
  try {
    const r = require('child_process').spawnSync('/bin/sh', ['-c', 'true']);
    out.sh = r.error ? (r.error.code || 'error') : (r.status === 0 ? 'ran' : 'status ' + r.status);
  } catch (e) { out.sh = e.code || String(e); }
  const s = require('net').connect(msg.args.port, '127.0.0.1');
  s.on('connect', () => { out.net = 'connected'; write({type: 'result', id: msg.id, ok: true, value: out}); s.destroy(); });
  s.on('error', (e) => { out.net = e.code; write({type: 'result', id: msg.id, ok: true, value: out}); });
});
lines.on('close', () => process.exit(0));
)");
  Config cfg;
  cfg.node_path = node;
  cfg.script_path = runner;
  Manager m(cfg);
  Spec s = Recorder();
  s.ops["probe"].args.clear();
  s.ops["probe"].args["port"].type = "integer";
  CallRequest req;
  req.op = "probe";
  req.args = fmt::format(R"({{"port":{}}})", core.port);
  auto v = m.Call(base::Background(), s, req);
  ASSERT_TRUE(v) << v.error().message();
  auto got = json::Read(*v);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["net"].StringOr(""), "EACCES") << *v;
  EXPECT_NE((*got)["sh"].StringOr(""), "ran") << *v;
}

TEST_F(HeadlessTest, SvcdriveAnswersOneOpAsOneJsonLine) {
  if (testing::NodePath().empty()) GTEST_SKIP() << "node is not installed";
  const std::string page = std::string(HEADLESS_TESTDATA) + "/notes_service.html";
  struct Case {
    std::vector<std::string> args;
    std::string line;
    int code;
  };
  const Case cases[] = {
      {{"count", R"({"text":"one two  three"})"}, R"({"ok":true,"value":{"words":3,"caller":"cli"}})", 0},
      {{"count", R"({"x":1})"}, R"({"ok":false,"code":"invalid_args","message":"unknown argument \"x\""})", 1},
      {{"nope"}, R"({"ok":false,"code":"unknown_op","message":"This service does not provide nope."})", 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{SVCDRIVE, page};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    base::ProcessOptions opts;
    opts.argv = argv;
    auto run = base::Run(opts, "", 60s);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->out, c.line + "\n") << run->err;
    EXPECT_EQ(run->status.code, c.code);
  }
}

}  // namespace
}  // namespace fernwick::svcrun
