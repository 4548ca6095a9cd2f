#include "tests/host/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "core/program/front/retired_ports.h"
#include "lib/http/listener.h"

namespace fernwick::testing {
namespace fs = std::filesystem;

static std::string Slurp(const std::string& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

HostFolders::HostFolders() {
  char tmpl[] = "/tmp/fernwick-host-XXXXXX";
  root = mkdtemp(tmpl);
  home = root + "/home";
  base = root + "/cfg";
  config_dir = base + "/fernwick";
  fs::create_directories(home);
  fs::create_directories(base);
}

HostFolders::~HostFolders() {
  // What a test ran in process (a web engine's profile, say) may still be
  // writing into the folders for a moment after its end: removing is tried
  // again, and never throws out of here.
  std::error_code ec;
  for (int attempt = 0; attempt < 50; ++attempt) {
    fs::remove_all(root, ec);
    if (!ec) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void HostFolders::WriteConfig(const std::string& json) const {
  fs::create_directories(config_dir);
  std::ofstream(config_dir + "/config.json") << json;
}

std::string HostFolders::Program() const { return program.empty() ? std::string(FERNWICK_BIN) : program; }

std::string HostFolders::InstallProgram() {
  const std::string dir = root + "/opt/fernwick/bin";
  fs::create_directories(dir);
  program = dir + "/fernwick";
  std::error_code ec;
  fs::create_hard_link(FERNWICK_BIN, program, ec);
  if (ec) fs::copy_file(FERNWICK_BIN, program, fs::copy_options::overwrite_existing);
  return program;
}

std::string HostFolders::ReadConfig() const { return Slurp(config_dir + "/config.json"); }
std::string HostFolders::ReadLog() const { return Slurp(config_dir + "/fernwick.log"); }

std::map<std::string, std::string> HostFolders::Env() const {
  const char* path = std::getenv("PATH");
  std::map<std::string, std::string> env = {{"HOME", home},
                                            {"FERNWICK_CONFIG_BASE", base},
                                            {"XDG_DATA_HOME", home + "/.local/share"},
                                            {"PATH", path ? path : "/usr/bin:/bin"},
                                            // The dialogs a host shows (zenity) would otherwise start a
                                            // session bus of their own for the display, and the
                                            // accessibility bus on it, before showing anything: four
                                            // more processes to wait for on a loaded machine. Tests that
                                            // need a bus name theirs.
                                            {"NO_AT_BRIDGE", "1"},
                                            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                                            // (And their settings stay in memory: no dconf-service
                                            // started for them outlives the test.)
                                            {"GSETTINGS_BACKEND", "memory"}};
  for (const auto& [k, v] : extra_env) env[k] = v;
  return env;
}

std::unique_ptr<HostProcess> HostProcess::Start(const HostFolders& folders, std::vector<std::string> args) {
  base::ProcessOptions o;
  o.argv = {folders.Program()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = folders.Env();
  o.in = base::Stdio::kNull;
  o.out = base::Stdio::kPipe;
  o.err = base::Stdio::kPipe;
  auto p = base::Process::Start(o);
  if (!p) abort();
  std::unique_ptr<HostProcess> h(new HostProcess());
  h->proc_ = std::move(*p);
  HostProcess* self = h.get();
  h->reader_ = std::thread([self] {
    int err_fd = self->proc_.stderr_fd();
    int out_fd = self->proc_.stdout_fd();
    std::string partial;
    char buf[4096];
    // Standard output is small (a line or two): read it after standard error ends.
    for (;;) {
      ssize_t n = ::read(err_fd, buf, sizeof buf);
      if (n <= 0) break;
      partial.append(buf, static_cast<size_t>(n));
      size_t nl;
      std::lock_guard lk(self->mu_);
      while ((nl = partial.find('\n')) != std::string::npos) {
        self->lines_.push_back(partial.substr(0, nl));
        partial.erase(0, nl + 1);
      }
      self->cv_.notify_all();
    }
    std::string out;
    for (;;) {
      ssize_t n = ::read(out_fd, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    std::lock_guard lk(self->mu_);
    if (!partial.empty()) self->lines_.push_back(partial);
    self->out_ = out;
    self->cv_.notify_all();
  });
  return h;
}

HostProcess::~HostProcess() {
  if (!proc_.Exited()) {
    (void)proc_.Signal(SIGKILL);
    (void)proc_.Wait();
  }
  if (reader_.joinable()) reader_.join();
}

std::optional<std::string> HostProcess::WaitForLine(const std::string& text, std::chrono::seconds limit) {
  std::unique_lock lk(mu_);
  size_t seen = 0;
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (; seen < lines_.size(); seen++) {
      if (lines_[seen].find(text) != std::string::npos) return lines_[seen];
    }
    if (cv_.wait_until(lk, until) == std::cv_status::timeout) return std::nullopt;
  }
}

std::vector<std::string> HostProcess::Lines() {
  std::lock_guard lk(mu_);
  return lines_;
}

namespace {

// A program asked to end may first finish what it has in hand (a save's
// flushes, its versions) and on a machine whose disk is busy with other work
// that takes a while: the wait is for the end, bounded only against a hang,
// well inside CTest's timeout.
constexpr std::chrono::seconds kStopBound{240};

// What each thread of process pid is doing, a line each: its name, state and
// the kernel function it waits in.
std::string ThreadStates(pid_t pid) {
  std::string out;
  std::error_code ec;
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& t : fs::directory_iterator(task, ec)) {
    // "tid (name) state ...": the name may hold spaces and parentheses.
    const std::string stat = Slurp(t.path().string() + "/stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= stat.size()) continue;
    out += fmt::format("  {} {} {} {}\n", t.path().filename().string(), stat.substr(open + 1, close - open - 1),
                       stat[close + 2], Slurp(t.path().string() + "/wchan"));
  }
  return out;
}

}  // namespace

int HostProcess::Stop(int sig) {
  (void)proc_.Signal(sig);
  const int code = Wait(kStopBound);
  if (code == -1 && !proc_.Exited()) {
    std::vector<std::string> lines = Lines();
    if (lines.size() > 20) lines.erase(lines.begin(), lines.end() - 20);
    std::string last;
    for (const std::string& l : lines) last += "  " + l + "\n";
    std::fprintf(stderr, "fernwick (pid %d) had not ended %lld s after signal %d. Its threads:\n%sIts last lines:\n%s",
                 static_cast<int>(pid()), static_cast<long long>(kStopBound.count()), sig,
                 ThreadStates(pid()).c_str(), last.c_str());
  }
  return code;
}

int HostProcess::Wait(std::chrono::seconds limit) {
  auto st = proc_.WaitFor(limit);
  if (!st || !*st) return -1;
  if (reader_.joinable()) reader_.join();
  return (*st)->signal ? -1 : (*st)->code;
}

std::string HostProcess::Stdout() {
  std::lock_guard lk(mu_);
  return out_;
}

RunOutput RunFernwick(const HostFolders& folders, std::vector<std::string> args) {
  base::ProcessOptions o;
  o.argv = {folders.Program()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = folders.Env();
  auto r = base::Run(o, "", std::chrono::seconds(30));
  RunOutput out;
  if (!r) return out;
  out.code = r->status.signal ? -1 : r->status.code;
  out.out = r->out;
  out.err = r->err;
  return out;
}

void UntilTakingCommands(const HostFolders& folders) {
  while (RunFernwick(folders, {"update-status"}).out == "starting\n") std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::string RecordOpens(HostFolders& folders) {
  std::string bin = folders.root + "/bin";
  std::string log = folders.root + "/opened.log";
  fs::create_directories(bin);
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log << "'\n";
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  // A browser of the test's own is the desktop's https default, so that the
  // app hands core pages to it (xdg-open) rather than showing them itself.
  // Its entry and the defaults naming it lie in a system folder of the
  // test's own, ahead of the system's, so the home stays as the test made it.
  std::ofstream(bin + "/testbrowser") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log << "'\n";
  fs::permissions(bin + "/testbrowser", fs::perms::owner_all);
  const std::string data = folders.root + "/desktop", config = folders.root + "/desktop-config";
  fs::create_directories(data + "/applications");
  fs::create_directories(config);
  std::ofstream(data + "/applications/testbrowser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" << bin
      << "/testbrowser %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n";
  std::ofstream(config + "/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=testbrowser.desktop\n"
         "x-scheme-handler/http=testbrowser.desktop\n";
  auto ahead = [&folders](const std::string& name, const std::string& dir, const char* fallback) {
    const char* env = std::getenv(name.c_str());
    const std::string now = folders.extra_env.count(name) ? folders.extra_env[name] : (env && *env ? env : fallback);
    if (now.rfind(dir + ":", 0) != 0) folders.extra_env[name] = dir + ":" + now;
  };
  ahead("XDG_DATA_DIRS", data, "/usr/local/share:/usr/share");
  ahead("XDG_CONFIG_DIRS", config, "/etc/xdg");
  const char* path = std::getenv("PATH");
  std::string now = folders.extra_env.count("PATH") ? folders.extra_env["PATH"] : (path ? path : "/usr/bin:/bin");
  if (now.rfind(bin + ":", 0) != 0) folders.extra_env["PATH"] = bin + ":" + now;
  return log;
}

std::string RecordNotices(HostFolders& folders) {
  std::string bin = folders.root + "/bin";
  std::string log = folders.root + "/notices.log";
  fs::create_directories(bin);
  std::ofstream(bin + "/notify-send") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << log
                                      << "'\n";
  fs::permissions(bin + "/notify-send", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  std::string now = folders.extra_env.count("PATH") ? folders.extra_env["PATH"] : (path ? path : "/usr/bin:/bin");
  if (now.rfind(bin + ":", 0) != 0) folders.extra_env["PATH"] = bin + ":" + now;
  folders.extra_env["DISPLAY"] = ":404";
  return log;
}

std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// This test process's band of ports: a lock file per band, held open until
// the process ends, so no two test processes running side by side share one.
// A band picked by the process id alone was shared now and then, and a port
// freed by a restarting core was taken by the other test's core meanwhile.
static int TestPortBand(int bands) {
  const char* dir_env = std::getenv("TMPDIR");
  const std::string dir = std::string(dir_env && *dir_env ? dir_env : "/tmp") + "/fernwick-test-ports";
  std::error_code ec;
  fs::create_directories(dir, ec);
  const int first = static_cast<int>(::getpid() % bands);
  for (int i = 0; i < bands; ++i) {
    const int band = (first + i) % bands;
    const std::string lock = dir + "/band-" + std::to_string(band);
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) break;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return band;  // held until exit
    ::close(fd);
  }
  return first;
}

int FreePort() {
  // A port the kernel hands out for port 0 (32768 and up) may go to another
  // program's listener between this probe and the core's own bind, so the
  // ports come from below that range, from a band of this test process's
  // own.
  constexpr int kFirst = 20000, kBands = 1000, kBandWidth = 12;
  static const int band = kFirst + TestPortBand(kBands) * kBandWidth;
  static std::atomic<int> next{0};
  // The core passes over a configured port that is a retired one and takes
  // 1212 or the next candidate instead, so those are never handed out here.
  for (int i = 0; i < kBandWidth; ++i) {
    const int port = band + next++ % kBandWidth;
    if (!host::RetiredPort(port) && http::ListenTCP("127.0.0.1", port)) return port;
  }
  // A band with no port free goes on to the rest of that range: a port of
  // the kernel's range (from port 0) went to another test's outgoing
  // connection while a core restarted on it, which then found it taken.
  static std::atomic<int> beyond{0};
  for (int i = 0; i < 200; ++i) {
    const int port = kFirst + (band - kFirst + kBandWidth + beyond++) % (kBands * kBandWidth);
    if (!host::RetiredPort(port) && http::ListenTCP("127.0.0.1", port)) return port;
  }
  auto l = http::ListenTCP("127.0.0.1", 0);
  return l ? http::ListenerPort(**l) : 0;
}

}  // namespace fernwick::testing
