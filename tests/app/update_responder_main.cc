// A running desktop app for update-now's tests: owns the bundle id on the
// session bus and answers with the update coordination of version 2.0.3,
// whose updater has not started (a fake driver). "silent" never lets the
// answer be decided; "--uid N" answers only user N (a foreign caller).
// Prints "ready" once it owns the name; runs until SIGTERM.
#include <csignal>
#include <iostream>
#include <unistd.h>

#include "app/update/bus_update_now.h"
#include "app/update/update_coordinator.h"
#include "lib/base/clock.h"

namespace {

using namespace fernwick::app;

volatile std::sig_atomic_t stopping = 0;

struct NoCore : hostclient::HostCommands {
  void fail(hostclient::HostCommandDone d) { d(std::unexpected(hostclient::HostCommandError::noAnswer("", 1))); }
  void info(hostclient::HostCommandDone d) override { fail(std::move(d)); }
  void status(hostclient::HostCommandDone d) override { fail(std::move(d)); }
  void confirm(hostclient::HostCommandDone d) override { fail(std::move(d)); }
  void prepare(const std::string&, int32_t, bool, bool, hostclient::HostCommandDone d) override { fail(std::move(d)); }
  void abort(const std::string&, hostclient::HostCommandDone d) override { fail(std::move(d)); }
};

struct NoAlerts : update::UpdatePresenter {
  void askAboutUnsaved(const std::vector<std::string>&, std::function<void(update::QuitChoice)> d) override {
    d(update::QuitChoice::cancel);
  }
  void askAboutRunningWork(std::function<void(bool)> d) override { d(false); }
  void updateNotStarted() override {}
  void restartFailed() override {}
  void checkEnded(update::UpdateCheckResult) override {}
};

}  // namespace

int main(int argc, char** argv) {
  bool silent = false;
  uint32_t uid = ::getuid();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "silent") silent = true;
    if (a == "--uid" && i + 1 < argc) uid = static_cast<uint32_t>(std::stoul(argv[++i]));
  }
  std::signal(SIGTERM, [](int) { stopping = 1; });
  loop::Loop loop(base::SystemClock());
  NoCore core;
  NoAlerts alerts;
  update::UpdateCoordinator updates(loop, nullptr, core, alerts, ::getpid(), "2.0.3");
  auto listener = update::BusUpdateNowListener::Start(
      loop, FERNWICK_APP_BUNDLE_ID, update::ProgramFolderOf(::getpid()).value_or(""),
      [&](const std::string& v) { return updates.updateNow(v); }, uid);
  if (!listener) {
    std::cerr << listener.error().message() << "\n";
    return 1;
  }
  std::cout << "ready" << std::endl;
  while (!stopping) {
    if (silent) {
      ::usleep(20000);
      continue;
    }
    loop.RunUntil([] { return stopping != 0; }, std::chrono::milliseconds(50));
  }
  return 0;
}
