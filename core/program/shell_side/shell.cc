#include "core/program/shell_side/shell.h"
#include "core/program/trusted/shared_folders.h"
#include "core/program/sync/history.h"

#include "core/program/cli/version.h"
#include "core/program/trusted/relink.h"
#include "core/program/trusted/trusted_folders.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/shell/planner/refusals.h"
#include "core/shell/state/core_state.h"
#include "core/system/config/config.h"
#include "core/pages/session/paths.h"
#include "core/shell/shell_api/bootstrap.h"
#include "lib/base/dirs.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/http/listener.h"
#include "lib/http/server.h"
#include "lib/http/url.h"

namespace fernwick::desktop {

using flows::FolderRelinkPreview;
using flows::FolderWarnings;
using flows::TrustedAround;
using flows::TrustedFolderFacts;
using hoststate::App;

namespace fp = base::filepath;
namespace {

using namespace std::chrono_literals;

class Backend final : public shellapi::Backend {
 public:
  explicit Backend(App& a) : a_(a) {}
  std::optional<shellapi::Outcome> Answer(const std::string& id) override { return a_.rt->core->Answer(id); }
  std::pair<shellapi::Preview, std::optional<shellapi::Refusal>> Check(const shellapi::Action& action) override {
    auto effects = appcore::Plan(action, a_.rt->core->Facts());
    if (!effects) {
      shellapi::Refusal r = effects.error();
      if (r.text.empty()) r.text = appcore::RefusalMessage(r, a_.rt->core->OS());
      return {{}, r};
    }
    std::pair<shellapi::Preview, std::optional<shellapi::Refusal>> out{{}, std::nullopt};
    if (action.type == "folder.trust" && !effects->empty()) out = TrustPreview(a_, effects->front().path);
    if (action.type == "folder.relink" && !effects->empty()) {
      out = FolderRelinkPreview(a_, effects->front().folder_id, effects->front().path);
    }
    // What keeps the folder in step with others, for the switch the app offers.
    if (!out.second && !out.first.path.empty()) out.first.shared_service = flows::SharedService(a_, out.first.path);
    return out;
  }
  shellapi::Outcome Do(const base::Context& ctx, const shellapi::Action& action) override {
    // The private listener answers from READY on, before the served folders
    // and the live-room service's runner are made: an action waits, as the
    // loopback listener's requests do, until the start lets requests through.
    // A quit does not: it needs nothing the rest of the start makes, and the
    // app waits for its answer only so long. It is answered at once; the
    // shutdown it asks for runs as soon as the start has ended.
    if (action.type != "host.quit" && !a_.rt->held.Wait(ctx)) {
      return {a_.rt->core->Snapshot(), appcore::Refuse("failed", a_.rt->core->OS())};
    }
    return a_.rt->core->Do(ctx, corestate::kCallerShell, action);
  }
  shellapi::SnapshotView Snapshot() override { return a_.rt->core->Snapshot(); }
  shellapi::Cancel Subscribe(std::shared_ptr<shellapi::Inbox> inbox) override {
    return a_.rt->core->Subscribe(std::move(inbox));
  }
  std::optional<std::string> FolderHistory(const std::string& id, const std::string& cursor) override {
    return hostsync::FolderHistory(a_, id, cursor);
  }
  std::optional<shellapi::Cancel> SubscribeNotices(std::shared_ptr<shellapi::Inbox> inbox) override {
    notices::Hub& hub = a_.rt->notices;
    uint64_t id = hub.Subscribe([inbox](const shellapi::Notice& n) { return inbox->PutNotice(n); });
    return [&hub, id] { hub.Unsubscribe(id); };
  }

 private:
  App& a_;
};

}  // namespace

std::pair<shellapi::Preview, std::optional<shellapi::Refusal>> TrustPreview(App& a, const std::string& path) {
  const std::string& os = a.rt->core->OS();
  const std::string& home = a.rt->home;
  auto real = fp::EvalSymlinks(path);
  std::string canonical = real ? fp::Clean(*real) : "";
  auto [inside, ok] = server::session::ContainWithinHome(home, canonical);
  bool hidden = false;
  if (ok) {
    auto rel = fp::Rel(home, inside);
    for (const std::string& part : base::Split(rel ? *rel : "", "/")) hidden = hidden || base::HasPrefix(part, ".");
  }
  if (!real || (!ok && canonical != home) || hidden) return {{}, appcore::Refuse("cannot-trust", os)};
  if (!ok) inside = home;
  shellapi::Preview p;
  p.path = inside;
  p.name = fp::Base(inside);
  p.warnings = FolderWarnings(a, inside);
  // Warned exactly when trusting it needs "inside-trusted" acknowledged.
  if (auto outer = TrustedAround(a, inside)) {
    std::string around = fp::Base(*outer);
    p.warnings.push_back({"inside-trusted",
                          "This folder is inside " + around +
                              ". Its HTML files get a new address, and what they stored in your browser stays at the old "
                              "address.",
                          {around}});
  }
  return {p, std::nullopt};
}

Shell::Shell(App& a, std::string secret) : app_(a), secret_(std::move(secret)) {}

std::shared_ptr<Shell> Shell::Arm(App& a, std::string secret) {
  std::shared_ptr<Shell> s(new Shell(a, std::move(secret)));
  s->stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  pid_t parent = ::getppid();
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, parent, 0));
  if (pidfd < 0 || s->stop_fd_ < 0) {
    if (::getppid() != parent) std::_Exit(3);
    if (pidfd >= 0) ::close(pidfd);
    return s;  // no parent watch
  }
  s->starting_ = true;
  s->parent_ = std::thread([raw = s.get(), pidfd] { raw->WatchParent(pidfd); });
  return s;
}

void Shell::WatchParent(int pidfd) {
  pollfd fds[2] = {{pidfd, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) continue;
    break;
  }
  bool parent_gone = fds[0].revents != 0;
  ::close(pidfd);
  // The app died before READY: end at once, without a FAILED line.
  if (parent_gone && starting_.load()) std::_Exit(3);
}

base::Status Shell::Start() {
  App& a = app_;
  auto listener = http::ListenTCP("127.0.0.1", 0);
  if (!listener) return base::Fail("Could not bind the desktop app's private listener: " + listener.error().message());
  int port = http::ListenerPort(**listener);
  backend_ = std::make_unique<Backend>(a);
  api_ = std::make_unique<shellapi::Server>(*backend_, secret_, port, done_);
  secret_.assign(secret_.size(), '\0');
  secret_.clear();
  http::ServerOptions opts;
  opts.handler = api_->Handler();
  opts.read_header_timeout = 10s;
  opts.log = [&a](std::string_view line) { a.Log(line); };
  server_ = std::make_unique<http::Server>(std::move(opts));
  server_->Serve(*listener);

  shellapi::Ready ready;
  ready.shell = fmt::format("http://127.0.0.1:{}", port);
  ready.port = a.rt->port.load();
  ready.epoch = a.rt->core->Epoch();
  ready.pid = static_cast<int>(::getpid());
  ready.version = client::kVersion;
  if (auto st = shellapi::WriteLine(1, shellapi::ReadyLine(ready)); !st) {
    a.Logf("Could not tell the desktop app the private listener is ready: {}", st.error().message());
  }
  a.Logf("Serving the desktop app at {}", ready.shell);
  if (stop_fd_ >= 0) stdin_ = std::thread([this] { WatchStdin(); });
  // Start-up is over: the app's end is now noticed through standard input.
  starting_ = false;
  return base::Ok();
}

void Shell::WatchStdin() {
  char buf[4096];
  pollfd fds[2] = {{0, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents) return;  // stopped by Close
    if (fds[0].revents == 0) continue;
    ssize_t got = ::read(0, buf, sizeof buf);  // what the app writes is not looked at
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got > 0) continue;
    break;
  }
  app_.Log("The desktop app closed stdin; shutting down");
  // The main thread runs the one shutdown on this signal and ends with 0.
  ::kill(::getpid(), SIGTERM);
}

void Shell::EndStreams() { done_.Cancel(); }

void Shell::Close() {
  std::call_once(close_once_, [this] {
    EndStreams();
    if (server_) {
      if (auto st = server_->Shutdown(std::chrono::steady_clock::now() + 2s); !st) server_->Close();
    }
    if (stop_fd_ >= 0) {
      uint64_t one = 1;
      (void)!::write(stop_fd_, &one, sizeof one);
    }
    if (stdin_.joinable()) stdin_.join();
    if (parent_.joinable()) parent_.join();
  });
}

Shell::~Shell() {
  Close();
  server_.reset();
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

}  // namespace fernwick::desktop
