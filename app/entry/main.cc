// fernwick-app: the desktop app's one executable. Its first argument picks
// the role: the core's command line (the process becomes the fernwick
// beside it), update-now, --unregister, or the app itself, which hands its
// files to a copy of the same install that already runs or else runs the
// app: the delegate's launch, the core beside it, and Qt's event loop until
// a termination request (SIGINT, SIGTERM, the session's end) is granted.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>

#include "app/appmodel/app_identity.h"
#include "app/delegate/app_alerts.h"
#include "app/delegate/app_delegate.h"
#include "app/delegate/candidate_home.h"
#include "app/delegate/hand_off.h"
#include "app/delegate/host_exec.h"
#include "app/entry/qt_session.h"
#include "app/hostclient/core_path.h"
#include "app/launch/app_defaults.h"
#include "app/launch/launch_arguments.h"
#include "app/launch/login_item.h"
#include "app/update/bus_update_now.h"
#include "lib/base/clock.h"
#include "lib/base/descriptor_table.h"
#include "lib/base/file_util.h"

namespace {

using namespace fernwick::app;

int signalPipe[2] = {-1, -1};

void onSignal(int) {
  const char b = 1;
  (void)!::write(signalPipe[1], &b, 1);
}

// SIGINT and SIGTERM become a byte on a pipe that the event loop reads.
bool catchSignals() {
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  return ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

// Serves loop on this thread until settled() holds after a round or a
// signal waits on the pipe (left there for the Qt part): posts wake an
// eventfd, the next timer bounds the wait. The eventfd stays open for the
// process's life: a thread may still hold the hook when it is cleared.
void ServeBeforeQt(loop::Loop& loop, int signalFd, const std::function<bool()>& settled) {
  static const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return;
  loop.SetWake([] {
    const uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
  });
  for (;;) {
    loop.RunDue();
    if (settled()) break;
    int timeout = -1;
    if (auto next = loop.NextDue()) {
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - loop.Now()).count();
      timeout = static_cast<int>(std::clamp<int64_t>(ms, 0, 1 << 30));
    }
    pollfd fds[2] = {{wake, POLLIN, 0}, {signalFd, POLLIN, 0}};
    if (::poll(fds, 2, timeout) < 0 && errno != EINTR) break;
    if (fds[1].revents) break;
    uint64_t n = 0;
    (void)!::read(wake, &n, sizeof n);
  }
  loop.SetWake({});
}

// Loads the Qt part beside the app and runs it; 1 when it cannot be loaded.
int runQt(entry::QtSession& qt, const std::string& folder) {
  const std::string module = folder + "/" + entry::kQtModule;
  void* qtPart = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto run = qtPart ? reinterpret_cast<entry::QtRunFunction>(::dlsym(qtPart, entry::kQtRun)) : nullptr;
  if (!run) {
    std::cerr << "fernwick: cannot load " << module << ": " << ::dlerror() << "\n";
    return 1;
  }
  return run(&qt);
}

// An older copy that runs its core itself would not quit: the alert, then
// the end with 0 (also at a termination request).
int legacyAlert(int argc, char** argv, const std::string& folder) {
  if (!catchSignals()) return 0;
  loop::Loop loop(base::SystemClock());
  entry::QtSession qt;
  delegate::AppAlerts alerts([] { return std::string(); }, [] {});
  if (const char* t = std::getenv("FERNWICK_APP_TRACE")) {
    alerts.onShow = [file = std::string(t)](const alerts::Alert& a) {
      (void)base::AppendFile(file, alerts::AlertTraceLine(a) + "\n");
    };
  }
  alerts.legacyStillRunning([&qt] {
    if (qt.exit) qt.exit(0);
  });
  qt.argc = argc;
  qt.argv = argv;
  qt.loop = qtloop::HooksOf(loop);
  qt.signalFd = signalPipe[0];
  qt.requestQuit = [&qt] {
    if (qt.exit) qt.exit(0);
  };
  qt.alertWindows = [&alerts](alerts::AlertWindows* windows) { alerts.attach(windows); };
  runQt(qt, folder);
  return 0;
}

int runApp(int argc, char** argv, const std::vector<std::string>& arguments, const launch::LaunchRole::app& role) {
  const std::vector<std::string>& open = role.open;
  const auto identity = appmodel::AppIdentity::of(appmodel::AppIdentity::builtBundleID());
  const std::string busName = appmodel::AppIdentity::builtBundleID();
  const std::string folder = appmodel::AppIdentity::bundlePath().value_or("");
  auto core = hostclient::CorePathBesideApp();
  if (!core) {
    std::cerr << "fernwick: cannot run fernwick: " << core.error().message() << "\n";
    return 127;
  }
  const std::optional<std::string> candidateBase =
      identity.usesCandidateHome() ? delegate::CandidateHome::namedConfigBase() : std::nullopt;
  switch (delegate::HandOff(delegate::OtherRunning(busName), busName, delegate::CoreLockPath(candidateBase), open,
                            role.openApp, std::cerr)) {
    case delegate::HandOffOutcome::carryOn: break;
    case delegate::HandOffOutcome::handedOver: return 0;
    case delegate::HandOffOutcome::legacyStayed: return legacyAlert(argc, argv, folder);
  }

  // The delegate's launch runs before Qt is loaded: nothing of Qt comes
  // before the core's start.
  loop::Loop loop(base::SystemClock());
  delegate::DelegateSetup setup;
  setup.arguments = arguments;
  setup.corePath = *core;
  setup.bundlePath = folder;
  setup.identity = identity;
  setup.busName = busName;
  setup.version = FERNWICK_APP_VERSION;
  entry::QtSession qt;
  setup.openURL = [&qt](const std::string& url) {
    if (qt.openURL) return qt.openURL(url);
    qt.urlsBefore.push_back(url);
  };
  setup.notice = [&qt](const model::HostNotice& n) {
    if (qt.notice) return qt.notice(n);
    if (qt.noticesBefore.size() == entry::QtSession::kNoticesBefore) qt.noticesBefore.erase(qt.noticesBefore.begin());
    qt.noticesBefore.push_back(n);
  };
  setup.exit = [](int status) { std::_Exit(status); };
  setup.reopen = [&qt] {
    if (qt.reopen) qt.reopen();
  };
  if (const char* t = std::getenv("FERNWICK_APP_TRACE")) setup.traceFile = t;

  std::shared_ptr<delegate::AppDelegate> app_delegate;
  auto end = [&qt] {
    if (qt.exit) return qt.exit(0);
    qt.exitBefore = 0;
  };
  auto requestQuit = [&, end] {
    if (!app_delegate) return;
    switch (app_delegate->shouldTerminate([end](bool ends) {
      if (ends) end();
    })) {
      case delegate::AppDelegate::TerminateReply::now: end(); break;
      case delegate::AppDelegate::TerminateReply::cancel:
      case delegate::AppDelegate::TerminateReply::later: break;
    }
  };
  // The alerts' quit comes back through the event loop, never from inside
  // the delegate's own handlers.
  setup.requestQuit = [&] { loop.Post(requestQuit); };
  app_delegate = delegate::AppDelegate::Make(loop, std::move(setup));
  app_delegate->setWindowsFlush([&qt](std::function<void(bool)> done) {
    if (!qt.flushWindows) return done(true);
    qt.flushWindows(std::move(done));
  });
  qt.alertWindows = [&](alerts::AlertWindows* windows) {
    if (app_delegate && app_delegate->alerts()) app_delegate->alerts()->attach(windows);
  };

  // Signals that arrive before the event loop runs wait on the pipe.
  if (!catchSignals()) {
    std::cerr << "fernwick: cannot catch signals\n";
    return 1;
  }
  // Files as the app holds them: absolute paths.
  std::vector<std::string> files;
  for (const auto& p : open) files.push_back(std::filesystem::absolute(p).lexically_normal().string());
  app_delegate->openFiles(files);
  if (role.openApp) app_delegate->openInstalledApp(*role.openApp);
  if (auto status = app_delegate->didFinishLaunching()) return *status;
  // The launch's start of the core runs now, and this thread serves the loop
  // until the core has answered; Qt loads after that, so that the core's
  // ready line and first snapshot wait for no part of Qt (loading it takes
  // the dynamic loader's lock, which the loopback client's first use needs
  // too).
  loop.RunDue();
  ServeBeforeQt(loop, signalPipe[0], [&] { return app_delegate->hostAnswered(); });
  qt.argc = argc;
  qt.argv = argv;
  qt.loop = qtloop::HooksOf(loop);
  qt.signalFd = signalPipe[0];
  qt.requestQuit = requestQuit;
  qt.model = app_delegate->model();
  qt.defaultsPath = launch::AppDefaults::DefaultPath(busName);
  const auto persona = delegate::CandidateHome::profile(arguments);
  qt.showWelcome = launch::LaunchArguments::shouldShowWelcome(
      launch::AppDefaults(qt.defaultsPath).boolean("welcomeDone"), launch::LaunchArguments::isLoginItemLaunch(arguments),
      !open.empty(), arguments, !persona || persona->has_value());
  const int status = runQt(qt, folder);
  app_delegate.reset();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: Qt and the core's supervision open more descriptors
  // than a new process's table holds.
  base::GrowDescriptorTable(1024);
  std::vector<std::string> arguments(argv, argv + argc);
  const auto role = launch::LaunchArguments::role(arguments, [](const std::string& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
  });
  return std::visit(
      [&](const auto& r) -> int {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, launch::LaunchRole::updateNow>) {
          return update::RunUpdateNow(r.arguments, appmodel::AppIdentity::builtBundleID());
        } else if constexpr (std::is_same_v<R, launch::LaunchRole::unregister>) {
          // The product drops its own autostart entry; the core does the rest.
          if (!appmodel::AppIdentity::of(appmodel::AppIdentity::builtBundleID()).usesCandidateHome()) {
            const std::string self = appmodel::AppIdentity::bundlePath().value_or("") + "/fernwick-app";
            (void)launch::XdgAutostartItem(launch::AutostartFolder(), self).unregisterItem();
          }
          delegate::BecomeCore(arguments);
        } else if constexpr (std::is_same_v<R, launch::LaunchRole::host>) {
          delegate::BecomeCore(arguments);
        } else {
          return runApp(argc, argv, arguments, r);
        }
      },
      role.value);
}
