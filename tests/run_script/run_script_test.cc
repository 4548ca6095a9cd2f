// scripts/run as a person meets it, in a terminal and with no terminal,
// while another program holds the default port: as soon as Fernwick
// listens the script says where (the port it really took), the dashboard
// answers there, each opened file's address follows, and Ctrl-C (SIGINT)
// stops it with status 0 and a last line that says so.
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "lib/base/process.h"
#include "tests/host/dashboard_client.h"
#include "tests/host/host_process.h"

namespace fernwick::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kScript = std::string(FW_SOURCE_DIR) + "/scripts/run";

// Another program's listener on 127.0.0.1:port for the life of the value.
class HeldPort {
 public:
  explicit HeldPort(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Connections closed earlier on this port may linger in TIME_WAIT; they
    // do not keep a listener off it.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    held_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 1) == 0;
  }
  ~HeldPort() { ::close(fd_); }
  // False when the port was taken before (by a program that may let go).
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// The lines read from one descriptor as they come, each with its time.
class Transcript {
 public:
  explicit Transcript(int fd) : fd_(fd), reader_([this] { Read(); }) {}
  ~Transcript() {
    stop_ = true;
    reader_.join();
  }

  // Waits for a line that matches re (capturing its first group into
  // group); the line's time, or nothing.
  std::optional<Clock::time_point> WaitFor(const RE2& re, std::string* group = nullptr,
                                           Clock::duration limit = 30s) {
    std::unique_lock lk(mu_);
    size_t seen = 0;
    const auto until = Clock::now() + limit;
    for (;;) {
      for (; seen < lines_.size(); ++seen) {
        bool hit = group ? RE2::PartialMatch(lines_[seen].text, re, group) : RE2::PartialMatch(lines_[seen].text, re);
        if (hit) return lines_[seen].at;
      }
      if (ended_ || Clock::now() >= until) return std::nullopt;
      cv_.wait_until(lk, until);
    }
  }
  // Waits for the end of the output; every line read.
  std::vector<std::string> Lines(Clock::duration limit = 30s) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, limit, [this] { return ended_; });
    std::vector<std::string> out;
    for (const auto& l : lines_) out.push_back(l.text);
    return out;
  }
  std::string Text() {
    std::string all;
    for (const auto& l : Lines(0s)) all += l + "\n";
    return all;
  }

 private:
  struct Line {
    std::string text;
    Clock::time_point at;
  };
  void Read() {
    std::string partial;
    char buf[4096];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;  // the end, or EIO once the terminal's last user left
      partial.append(buf, static_cast<size_t>(n));
      std::lock_guard lk(mu_);
      for (size_t nl; (nl = partial.find('\n')) != std::string::npos; partial.erase(0, nl + 1)) {
        std::string line = partial.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.pop_back();  // a terminal's line ends
        lines_.push_back({std::move(line), Clock::now()});
      }
      cv_.notify_all();
    }
    std::lock_guard lk(mu_);
    if (!partial.empty()) lines_.push_back({partial, Clock::now()});
    ended_ = true;
    cv_.notify_all();
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Line> lines_;
  bool ended_ = false;
  std::thread reader_;
};

std::vector<std::string> RunArgs(const std::vector<std::string>& files) {
  std::vector<std::string> argv = {"/bin/bash", kScript, "--program", FERNWICK_BIN};
  argv.insert(argv.end(), files.begin(), files.end());
  return argv;
}

// The script under a terminal of its own (as a person's shell runs it).
class InTerminal {
 public:
  InTerminal(const HostFolders& f, const std::vector<std::string>& files) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> args = RunArgs(files), env;
    for (const auto& [k, v] : f.Env()) env.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      signal(SIGINT, SIG_DFL);
      signal(SIGPIPE, SIG_DFL);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    transcript_.emplace(master_);
  }
  ~InTerminal() {
    if (pid_ > 0 && code_ == kRunning) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    transcript_.reset();
    if (master_ >= 0) ::close(master_);
  }
  bool started() const { return pid_ > 0; }
  Transcript& out() { return *transcript_; }
  // Ctrl-C typed at the terminal.
  void Interrupt() { ASSERT_EQ(::write(master_, "\x03", 1), 1); }
  // The exit code once it ended (-1 on a signal or after limit).
  int Wait(Clock::duration limit = 30s) {
    const auto until = Clock::now() + limit;
    while (code_ == kRunning && Clock::now() < until) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        code_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    return code_ == kRunning ? -1 : code_;
  }

 private:
  static constexpr int kRunning = -1000;
  int master_ = -1;
  pid_t pid_ = -1;
  int code_ = kRunning;
  std::optional<Transcript> transcript_;
};

// What both runs show, up to the dashboard answering at the address
// printed; the port it names.
int ExpectAddressOnceListening(Transcript& out, const HeldPort& held) {
  std::string listened, shown;
  auto listening = out.WaitFor(RE2(R"(Z Listening on port (\d+) )"), &listened);
  EXPECT_TRUE(listening) << out.Text();
  auto said = out.WaitFor(RE2(R"(^Fernwick is running\. Its dashboard: http://fernwick\.localhost:(\d+)/$)"), &shown);
  EXPECT_TRUE(said) << out.Text();
  if (!listening || !said) return 0;
  // Printed as the line came, not when the program ends (a generous bound
  // for a loaded machine).
  EXPECT_LT(*said - *listening, 5s);
  EXPECT_EQ(shown, listened);
  if (held.held()) {
    EXPECT_NE(shown, "1212");
  }
  const int port = std::stoi(shown);
  DashboardClient dash(port);
  EXPECT_TRUE(dash.Admit()) << "no dashboard at port " << port;
  return port;
}

void ExpectStoppedLast(Transcript& out) {
  std::vector<std::string> lines = out.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Fernwick stopped.") << out.Text();
  bool shut = false;
  for (const auto& l : lines) shut = shut || l.find("Z Shutting down...") != std::string::npos;
  EXPECT_TRUE(shut) << out.Text();
}

// The environment of the program the script runs in these folders (found
// by its home), as NAME=value lines; "" when it is not found.
std::string ProgramEnv(const HostFolders& f) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string dir = entry.path().string();
    std::ifstream cmd(dir + "/cmdline");
    std::string argv0;
    std::getline(cmd, argv0, '\0');
    if (argv0 != FERNWICK_BIN) continue;
    std::ifstream env(dir + "/environ");
    std::string all, var;
    while (std::getline(env, var, '\0')) all += var + "\n";
    if (all.find("HOME=" + f.home + "\n") != std::string::npos) return all;
  }
  return "";
}

TEST(RunScript, InATerminalItSaysWhereFernwickIsAndCtrlCStopsIt) {
  HeldPort held(1212);
  HostFolders f;
  RecordOpens(f);
  const std::string doc = f.home + "/notes.html";
  std::ofstream(doc) << "<!doctype html><p>notes</p>";
  InTerminal run(f, {doc});
  ASSERT_TRUE(run.started());
  const int port = ExpectAddressOnceListening(run.out(), held);
  EXPECT_TRUE(run.out().WaitFor(RE2("^There is no display here: open that address in a browser on this computer\\.$")));
  std::string at;
  EXPECT_TRUE(run.out().WaitFor(RE2(R"(^notes\.html is at (http://\S+)$)"), &at)) << run.out().Text();
  EXPECT_TRUE(at.ends_with(fmt::format(".localhost:{}/notes.html", port))) << at;
  // Background services run on node from the PATH with the tree's runner.
  if (auto node = base::LookPath("node")) {
    const std::string env = ProgramEnv(f);
    EXPECT_NE(env.find("FERNWICK_SVC_NODE=" + *node + "\n"), std::string::npos) << env;
    EXPECT_NE(env.find("FERNWICK_SVC_SCRIPT=" + std::string(FW_SOURCE_DIR) + "/core/apps/headless/svc.cjs\n"),
              std::string::npos)
        << env;
  }
  run.Interrupt();
  EXPECT_EQ(run.Wait(), 0) << run.out().Text();
  ExpectStoppedLast(run.out());
}

TEST(RunScript, WithNoTerminalItSaysWhereFernwickIsOpensTheDashboardAndSigintStopsIt) {
  HeldPort held(1212);
  HostFolders f;
  const std::string opens = RecordOpens(f);
  f.extra_env["DISPLAY"] = ":404";  // the browser is the recording xdg-open
  base::ProcessOptions o;
  o.argv = RunArgs({});
  o.env = f.Env();
  o.err_to_out = true;
  auto proc = base::Process::Start(o);
  ASSERT_TRUE(proc) << proc.error().message();
  int code = -1;
  {
    Transcript out(proc->stdout_fd());
    const int port = ExpectAddressOnceListening(out, held);
    EXPECT_TRUE(out.WaitFor(RE2("^It opens in your browser now\\.$")));
    // The program asked the browser for the dashboard's entry.
    const std::string entry = fmt::format("http://fernwick.localhost:{}/", port);
    bool opened = false;
    for (auto until = Clock::now() + 20s; !opened && Clock::now() < until; std::this_thread::sleep_for(50ms)) {
      for (const auto& line : FileLines(opens)) opened = opened || line.starts_with(entry);
    }
    EXPECT_TRUE(opened) << "no open of " << entry;
    ASSERT_TRUE(proc->Signal(SIGINT));  // to the script alone, as kill -INT does
    auto st = proc->WaitFor(30s);
    ASSERT_TRUE(st && *st) << out.Text();
    code = (*st)->signal ? -1 : (*st)->code;
    ExpectStoppedLast(out);
  }
  EXPECT_EQ(code, 0);
}

// The cores an app runs: processes of argv0 with --shell-stdin whose HOME is
// f's.
std::vector<pid_t> CoresOf(const std::string& argv0, const HostFolders& f) {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmd(entry.path().string() + "/cmdline");
    std::string first, second;
    std::getline(cmd, first, '\0');
    std::getline(cmd, second, '\0');
    if (first != argv0 || second != "--shell-stdin") continue;
    std::ifstream env(entry.path().string() + "/environ");
    std::string var;
    while (std::getline(env, var, '\0'))
      if (var == "HOME=" + f.home) out.push_back(std::stoi(name));
  }
  return out;
}

// --app runs the desktop app in a candidate home kept in the state folder,
// over the person's own home: the dashboard's address has the home's port,
// and SIGINT ends the app and its core. Without a display it says so.
TEST(RunScript, WithTheAppItRunsTheAppInAKeptCandidateHome) {
  HostFolders f;
  RecordOpens(f);
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(bus, nullptr) << "runs under dbus-run-session";
  f.extra_env["DBUS_SESSION_BUS_ADDRESS"] = bus;
  f.extra_env["XDG_STATE_HOME"] = f.root + "/state";
  f.extra_env["FERNWICK_CONFIG_BASE"] = "";  // the candidate home's own
  f.extra_env["QT_QPA_PLATFORM"] = "offscreen";
  f.extra_env["DISPLAY"] = ":404";
  const std::string home = f.root + "/state/fernwick-candidate";
  const std::string core = std::filesystem::path(FERNWICK_APP_BIN).parent_path().string() + "/fernwick";
  base::ProcessOptions o;
  o.argv = {"/bin/bash", kScript, "--program", FERNWICK_APP_BIN, "--app"};
  o.env = f.Env();
  o.err_to_out = true;
  auto proc = base::Process::Start(o);
  ASSERT_TRUE(proc) << proc.error().message();
  int code = -1;
  {
    Transcript out(proc->stdout_fd());
    std::string port;
    ASSERT_TRUE(out.WaitFor(RE2(R"(^Fernwick is running\. Its dashboard: http://fernwick\.localhost:(\d+)/$)"), &port))
        << out.Text();
    std::ifstream record(home + "/c/fernwick/config.json");
    std::string settings((std::istreambuf_iterator<char>(record)), {});
    EXPECT_EQ(settings, fmt::format(R"({{"startOnLogin": true, "port": {}, "updates": "off"}})", port) + "\n");
    // The core listens before it tells the app that it is ready; the quit
    // goes through it once the app holds its first snapshot (an epoch).
    bool running = false;
    for (auto until = Clock::now() + 30s; !running && Clock::now() < until; std::this_thread::sleep_for(20ms)) {
      std::ifstream state(home + "/candidate-state.json");
      const std::string text((std::istreambuf_iterator<char>(state)), {});
      running = text.find(R"("state":"running")") != std::string::npos && text.find(R"("epoch":"")") == std::string::npos &&
                text.find(R"("epoch":)") != std::string::npos;
    }
    ASSERT_TRUE(running);
    const std::vector<pid_t> cores = CoresOf(core, f);
    EXPECT_EQ(cores.size(), 1u);
    ASSERT_TRUE(proc->Signal(SIGINT));
    auto st = proc->WaitFor(30s);
    ASSERT_TRUE(st && *st) << out.Text();
    code = (*st)->signal ? -1 : (*st)->code;
    ExpectStoppedLast(out);
    for (pid_t pid : cores) {
      bool gone = false;
      for (auto until = Clock::now() + 20s; !gone && Clock::now() < until; std::this_thread::sleep_for(20ms))
        gone = !std::filesystem::exists("/proc/" + std::to_string(pid));
      EXPECT_TRUE(gone) << pid;
    }
  }
  EXPECT_EQ(code, 0);

  f.extra_env.erase("DISPLAY");
  o.env = f.Env();
  o.err_to_out = false;
  auto r = base::Run(o, "", 30s);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status.code, 2);
  EXPECT_TRUE(RE2::PartialMatch(r->err, R"(^scripts/run --app: there is no display here)")) << r->err;
}

}  // namespace
}  // namespace fernwick::testing
