#include "core/apps/headless/runtime.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <chrono>

#include "core/system/sandbox/bwrap.h"
#include "core/system/sandbox/program_files.h"
#include "core/system/sandbox/seccomp_filter.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"

namespace fernwick::svcrun {

namespace {

// A descriptor closed when it goes out of scope.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

// How long bubblewrap may take to make the sandbox and name the process.
constexpr int kInfoWaitMs = 20000;
// The longest info object read.
constexpr size_t kMaxInfo = 4096;

// The info object bubblewrap writes on fd: read until it closes, or until
// a whole object came.
base::Result<std::string> ReadInfo(int fd) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kInfoWaitMs);
  while (got.size() < kMaxInfo) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return base::Fail("sandbox: bubblewrap did not name the runtime's process in time");
    struct pollfd p = {fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::FailErrno("sandbox: wait for bubblewrap", errno);
    if (n == 0) continue;
    char buf[1024];
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return base::FailErrno("sandbox: read bubblewrap's info", errno);
    if (r == 0) break;
    got.append(buf, static_cast<size_t>(r));
    if (json::Read(got)) break;
  }
  return got;
}

base::Status SetLimit(pid_t pid, int resource, rlim_t value, const char* what) {
  struct rlimit lim = {value, value};
  if (::prlimit(pid, static_cast<__rlimit_resource>(resource), &lim, nullptr) != 0) {
    return base::FailErrno(std::string("sandbox: limit the runtime's ") + what, errno);
  }
  return base::Ok();
}

std::vector<std::pair<std::string, std::string>> Env() {
  std::vector<std::pair<std::string, std::string>> env;
  for (const auto& kv : kRuntimeEnv) env.emplace_back(kv[0], kv[1]);
  return env;
}

std::vector<std::string> EnvEntries() {
  std::vector<std::string> out;
  for (const auto& kv : kRuntimeEnv) out.push_back(std::string(kv[0]) + "=" + std::string(kv[1]));
  return out;
}

}  // namespace

base::Result<std::string> PermissionFlag(std::string_view version) {
  std::string v = base::TrimSpace(version);
  if (v.starts_with("v")) v.erase(0, 1);
  int major = -1, minor = -1;
  const char* p = v.data();
  const char* end = v.data() + v.size();
  auto r = std::from_chars(p, end, major);
  if (r.ec == std::errc() && r.ptr < end && *r.ptr == '.') r = std::from_chars(r.ptr + 1, end, minor);
  if (r.ec != std::errc() || major < 0 || minor < 0) {
    return base::Fail("the script runtime answered no version: " + base::TrimSpace(version));
  }
  if (major > 22 || (major == 22 && minor >= 13)) return std::string("--permission");
  if (major >= 20) return std::string("--experimental-permission");
  if (major >= 18) return std::string();
  return base::Fail("the script runtime is version " + base::TrimSpace(version) + "; version 18 or later is needed");
}

std::vector<std::string> RuntimeArgs(const std::string& flag, const std::string& script) {
  std::vector<std::string> args;
  if (!flag.empty()) args.insert(args.end(), {flag, "--allow-fs-read=" + script});
  args.insert(args.end(), {"--no-addons", "--disallow-code-generation-from-strings", script});
  return args;
}

std::string Launcher::ResolvedScript() const {
  auto real = base::filepath::EvalSymlinks(script_);
  if (real && base::filepath::IsAbs(*real)) return *real;
  if (auto abs = base::filepath::Abs(script_)) return *abs;
  return script_;
}

std::vector<std::string> Launcher::LastArgv() const {
  std::lock_guard lk(mu_);
  return last_argv_;
}

base::Result<std::vector<std::string>> Launcher::Argv(const Prepared& p, const std::vector<std::string>& runtime_args,
                                                      const std::string& script, int seccomp_fd) {
  sandbox::Confinement c;
  c.bwrap = p.bwrap;
  c.read_only = p.files;
  if (!script.empty()) c.read_only.push_back(script);
  c.env = Env();
  c.dir = script.empty() ? std::string("/") : base::filepath::Dir(script);
  c.seccomp_fd = seccomp_fd;
  if (seccomp_fd >= 0 && !script.empty()) {  // the runtime's start, not its version
    c.info_fd = seccomp_fd + 1;
    c.block_fd = seccomp_fd + 2;
  }
  c.argv = {node_};
  c.argv.insert(c.argv.end(), runtime_args.begin(), runtime_args.end());
  return sandbox::BwrapArgv(c);
}

base::Result<Launcher::Prepared> Launcher::Prepare() {
  {
    std::lock_guard lk(mu_);
    if (prepared_) return *prepared_;
  }
  Prepared p;
  p.bwrap = TRY(sandbox::FindBwrap());
  std::string program = node_;
  if (program.find('/') == std::string::npos) program = TRY(base::LookPath(program));
  p.files = TRY(sandbox::ProgramFiles(program));
  const int filter = TRY(sandbox::SeccompFilterFd());
  FdCloser closer{filter};
  base::ProcessOptions opts;
  opts.program = p.bwrap;
  opts.argv = TRY(Argv(p, {"--version"}, "", 3));
  opts.env_entries = EnvEntries();
  opts.extra_fds = {filter};
  opts.capture_limit = 64 * 1024;
  auto run = TRY(base::Run(opts, "", std::chrono::seconds(20)));
  if (run.timed_out) return base::Fail("the script runtime did not tell its version in time");
  if (!run.status.ok()) {
    std::string why = base::TrimSpace(run.err);
    if (why.empty()) why = base::TrimSpace(run.out);
    if (why.empty()) why = run.status.ToString();
    return base::Fail(why);
  }
  p.flag = TRY(PermissionFlag(run.out));
  std::lock_guard lk(mu_);
  if (!prepared_) prepared_ = p;
  return *prepared_;
}

base::Status Launcher::Release(int info, int block) {
  const std::string text = TRY(ReadInfo(info));
  auto obj = json::Read(text);
  const json::Value* pid = obj ? obj->Find("child-pid") : nullptr;
  auto n = pid ? pid->AsInt() : base::Result<int64_t>(base::Fail(""));
  if (!n || *n <= 1) {
    return base::Fail("sandbox: bubblewrap did not name the runtime's process: " + base::TrimSpace(text));
  }
  // The named process is bubblewrap's own child, waiting on block; its id
  // cannot pass to another process meanwhile, as bubblewrap, our child not
  // yet reaped, has not reaped it either.
  const auto child = static_cast<pid_t>(*n);
  TRY(SetLimit(child, RLIMIT_AS, static_cast<rlim_t>(limits_.memory_bytes), "memory"));
  TRY(SetLimit(child, RLIMIT_NOFILE, static_cast<rlim_t>(limits_.open_files), "open files"));
  TRY(SetLimit(child, RLIMIT_CORE, 0, "core files"));
  if (::write(block, "1", 1) != 1) return base::FailErrno("sandbox: let the runtime run", errno);
  return base::Ok();
}

base::Result<base::Process> Launcher::Start() {
  const Prepared p = TRY(Prepare());
  const std::string script = ResolvedScript();
  const int filter = TRY(sandbox::SeccompFilterFd());
  FdCloser closer{filter};
  int info[2], block[2];
  if (::pipe2(info, O_CLOEXEC) != 0) return base::FailErrno("sandbox: pipe", errno);
  FdCloser info_r{info[0]}, info_w{info[1]};
  if (::pipe2(block, O_CLOEXEC) != 0) return base::FailErrno("sandbox: pipe", errno);
  FdCloser block_r{block[0]}, block_w{block[1]};
  base::ProcessOptions opts;
  opts.program = p.bwrap;
  opts.argv = TRY(Argv(p, RuntimeArgs(p.flag, script), script, 3));
  opts.env_entries = EnvEntries();
  opts.extra_fds = {filter, info[1], block[0]};
  opts.in = base::Stdio::kPipe;
  opts.out = base::Stdio::kPipe;
  opts.err = base::Stdio::kInherit;
  {
    std::lock_guard lk(mu_);
    last_argv_ = opts.argv;
  }
  auto proc = TRY(spawner_.Run([&] { return base::Process::Start(opts); }));
  // Only bubblewrap holds these ends now: its end of the info pipe closing
  // tells that it ended.
  ::close(std::exchange(info_w.fd, -1));
  ::close(std::exchange(block_r.fd, -1));
  if (auto st = Release(info_r.fd, block_w.fd); !st) {
    proc.KillGroup(SIGKILL);
    return std::unexpected(st.error());
  }
  return proc;
}

}  // namespace fernwick::svcrun
