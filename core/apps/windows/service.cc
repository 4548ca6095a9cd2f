#include "core/apps/windows/service.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/apps/channel/socket_path.h"
#include "core/apps/launcher_paths/linux_paths.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::pageapps {

namespace {

// How long an open waits for the app's closing window child to end.
constexpr std::chrono::seconds kEndingWait{3};

}  // namespace

struct WindowService::Child {
  std::mutex mu;  // held while the process is killed or waited for
  base::Process process;
  std::shared_ptr<Conn> conn;     // its channel, once served
  std::atomic<bool> asked{false};  // EndChildren asked it to end
  std::atomic<bool> ending{false};  // its channel is over
  std::mutex done_mu;
  std::condition_variable done_cv;
  bool done = false;  // guarded by done_mu
  int code = -1;      // guarded by done_mu: the exit status, -1 for a signal

  void Ended(int status) {
    {
      std::lock_guard lock(done_mu);
      done = true;
      code = status;
    }
    done_cv.notify_all();
  }
  // Whether it ended by the deadline, and its exit status then.
  std::pair<bool, int> WaitEnded(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(done_mu);
    done_cv.wait_until(lock, until, [this] { return done; });
    return {done, code};
  }
};

base::Result<std::unique_ptr<WindowService>> WindowService::Start(const std::string& config, Lookup lookup,
                                                                  Logger log,
                                                                  std::function<Launch(const Record&)> resolve,
                                                                  std::function<Launch(const Record&, const std::string&)> locate,
                                                                  Bridge bridge, std::function<void(const Record&)> reseal,
                                                                  std::function<void(const Record&, const std::string&)> open_url,
                                                                  std::function<void(const Record&)> reveal) {
  std::string path = SocketPath(config);
  auto fd = Listen(path);
  if (!fd) return std::unexpected(fd.error());
  return std::unique_ptr<WindowService>(new WindowService(path, *fd, std::move(lookup), std::move(log), std::move(resolve),
                                                            std::move(locate), std::move(bridge), std::move(reseal),
                                                            std::move(open_url), std::move(reveal)));
}

WindowService::WindowService(std::string path, int fd, Lookup lookup, Logger log,
                             std::function<Launch(const Record&)> resolve,
                             std::function<Launch(const Record&, const std::string&)> locate, Bridge bridge,
                             std::function<void(const Record&)> reseal,
                             std::function<void(const Record&, const std::string&)> open_url,
                             std::function<void(const Record&)> reveal)
    : path_(std::move(path)), listen_fd_(fd), log_(std::move(log)) {
  server_.lookup = std::move(lookup);
  server_.log = log_;
  // Without launch resolution every trusted hello is refused "failed".
  server_.resolve = std::move(resolve);
  if (!server_.resolve) server_.resolve = [](const Record&) { return Launch::Refuse("failed"); };
  server_.locate = std::move(locate);
  server_.reseal = std::move(reseal);
  server_.open_url = std::move(open_url);
  server_.reveal = std::move(reveal);
  if (bridge) {
    server_.bridge = [bridge = std::move(bridge)](const Record& r, int64_t pid, SendFn send) {
      return bridge(pid, std::move(send), r);
    };
  }
  server_.Serve(listen_fd_);
}

WindowService::~WindowService() {
  server_.Stop();
  child_threads_.Close();
  ::close(listen_fd_);
  (void)base::Remove(path_);
}

base::Result<base::Process> WindowService::StartChild(const Record& record, const std::string& activation_token) {
  auto self = base::ReadLink("/proc/self/exe");
  std::vector<std::string> argv;
  const char* fake = std::getenv("FERNWICK_APP_WINDOW");
  if (fake != nullptr && fake[0] != '\0') {
    argv = {fake, "--app-window", record.id};
  } else if (!self) {
    return std::unexpected(self.error());
  } else if (std::string launcher = base::filepath::Join(base::filepath::Dir(*self), std::string(kLauncherProgram));
             ::access(launcher.c_str(), X_OK) == 0) {
    argv = {launcher, "--app-window", record.id};
  } else {
    // The core's own window role.
    argv = {*self, "--app-window", record.id};
  }
  std::vector<std::string> env;
  for (const char* name : {"PATH", "HOME", "LANG", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                           "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY", "XDG_DATA_HOME", "XDG_DATA_DIRS",
                           "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    if (const char* v = std::getenv(name); v != nullptr) env.push_back(fmt::format("{}={}", name, v));
  }
  if (!activation_token.empty()) env.push_back("XDG_ACTIVATION_TOKEN=" + activation_token);
  env.push_back("FERNWICK_APP_SOCKET=" + path_);
  env.push_back(fmt::format("FERNWICK_APP_OWNER={}", ::geteuid()));
  if (self) {
    env.push_back("FERNWICK_APP_HOST=" + base::filepath::Join(base::filepath::Dir(*self), "fernwick-app"));
    env.push_back("FERNWICK_APP_CORE=" + HostProgram(*self));
  }
  base::ProcessOptions opts;
  opts.argv = std::move(argv);
  opts.env_entries = std::move(env);
  opts.in = base::Stdio::kPipe;
  opts.out = base::Stdio::kPipe;
  opts.err = base::Stdio::kInherit;
  return base::Process::Start(opts);
}

base::Status WindowService::Open(const Record& record, const std::string& activation_token) {
  if (server_.Focus(record.id, "")) return {};
  std::shared_ptr<Child> old;
  {
    std::lock_guard lock(mu_);
    auto it = children_.find(record.id);
    if (it != children_.end()) {
      if (!it->second->ending.load() && !it->second->asked.load()) return {};  // its window is on its way
      old = it->second;
    }
  }
  // A window that is closing has a moment to end before the next one starts.
  if (old && !old->WaitEnded(std::chrono::steady_clock::now() + kEndingWait).first)
    return std::unexpected(base::Error("pageapps: app still open"));
  auto started = StartChild(record, activation_token);
  if (!started) return std::unexpected(started.error());
  auto child = std::make_shared<Child>();
  child->process = std::move(*started);
  std::string secret = base::RandomHex(32);
  if (auto st = child->process.WriteStdin(secret + "\n"); !st) {
    (void)child->process.KillGroup();
    return std::unexpected(st.error());
  }
  int r = ::dup(child->process.stdout_fd()), w = ::dup(child->process.stdin_fd());
  child->process.CloseStdout();
  child->process.CloseStdin();
  if (r < 0 || w < 0) {
    if (r >= 0) ::close(r);
    if (w >= 0) ::close(w);
    (void)child->process.KillGroup();
    return std::unexpected(base::Error::FromErrno("pageapps: window child", errno));
  }
  auto conn = Conn::Pipes(r, w, [child] {
    std::lock_guard lock(child->mu);
    (void)child->process.KillGroup();
  });
  if (!conn) {
    (void)child->process.KillGroup();
    return std::unexpected(conn.error());
  }
  child->conn = *conn;
  {
    std::lock_guard lock(mu_);
    children_[record.id] = child;
  }
  server_.ExpectChild(record.id, secret);
  std::string id = record.id;
  std::shared_ptr<Conn> c = *conn;
  // Once the connection is over the child has 3 s to end before it is
  // killed and reaped, on a thread of its own for that wait only (with no
  // thread to spare it is killed at once).
  auto reap = [this, child, id, secret](std::chrono::seconds grace) {
    int code = -1;
    {
      std::lock_guard lock(child->mu);
      auto ended = child->process.WaitFor(grace);
      std::optional<base::ExitStatus> status;
      if (ended && *ended) {
        status = **ended;
      } else {
        (void)child->process.KillGroup();
        if (auto waited = child->process.Wait()) status = *waited;
      }
      if (status && status->signal == 0) code = status->code;
    }
    server_.ForgetChild(id, secret);
    std::function<void(const std::string&, int)> exited;
    {
      std::lock_guard lock(mu_);
      auto it = children_.find(id);
      if (it != children_.end() && it->second == child) children_.erase(it);
      exited = exited_;
    }
    child->Ended(code);
    if (exited) exited(id, code);
  };
  bool going = server_.ServeChild(c, id, secret, [this, reap, child] {
    child->ending = true;
    if (!child_threads_.Go([reap] { reap(std::chrono::seconds(3)); })) reap(std::chrono::seconds(0));
  });
  if (!going) {
    server_.ForgetChild(id, secret);
    {
      std::lock_guard lock(mu_);
      children_.erase(id);
    }
    std::lock_guard lock(child->mu);
    (void)child->process.KillGroup();
    return std::unexpected(base::Error("pageapps: too many app windows"));
  }
  return {};
}

}  // namespace fernwick::pageapps

namespace fernwick::pageapps {

void WindowService::OnChildExit(std::function<void(const std::string& id, int code)> exited) {
  std::lock_guard lock(mu_);
  exited_ = std::move(exited);
}

void WindowService::OnUninstall(std::function<base::Status(const Record&)> uninstall) {
  server_.uninstall = std::move(uninstall);
}

std::vector<std::string> WindowService::EndChildren(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::vector<std::pair<std::string, std::shared_ptr<Child>>> asked;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, child] : children_)
      if (!child->asked.exchange(true)) asked.emplace_back(id, child);
  }
  for (const auto& [id, child] : asked)
    if (child->conn) (void)server_.EndConn(child->conn);
  std::vector<std::string> clean;
  for (const auto& [id, child] : asked) {
    auto [done, code] = child->WaitEnded(until);
    if (done && code == 0) clean.push_back(id);
  }
  return clean;
}

bool WindowService::WaitChild(const std::string& id, std::chrono::milliseconds limit) {
  std::shared_ptr<Child> child;
  {
    std::lock_guard lock(mu_);
    auto it = children_.find(id);
    if (it == children_.end()) return true;
    child = it->second;
  }
  return child->WaitEnded(std::chrono::steady_clock::now() + limit).first;
}

}  // namespace fernwick::pageapps
