// A running copy of the desktop app for the hand-off's tests: owns the
// bundle id on the session bus and writes each hand-off it takes to its
// standard output ("open <path>..." or "open" alone, "openApp <id>").
// "--uid N" takes hand-offs of user N only (a foreign caller); "--lock
// PATH" holds the core's lock there with its own pid, as a copy that runs
// its core itself does; "--ignore-term" stays through SIGTERM. Prints
// "ready" once it owns the name.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>

#include "app/update/bus_update_now.h"
#include "lib/base/clock.h"

namespace {
volatile std::sig_atomic_t stopping = 0;
}  // namespace

int main(int argc, char** argv) {
  using namespace fernwick::app;
  uint32_t uid = ::getuid();
  bool ignoreTerm = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--uid" && i + 1 < argc) uid = static_cast<uint32_t>(std::stoul(argv[++i]));
    if (a == "--ignore-term") ignoreTerm = true;
    if (a == "--lock" && i + 1 < argc) {
      const std::string path = argv[++i];
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) return 3;
      const std::string pid = std::to_string(::getpid()) + "\n";
      if (::ftruncate(fd, 0) != 0 || ::write(fd, pid.data(), pid.size()) < 0) return 3;
    }
  }
  if (ignoreTerm) {
    std::signal(SIGTERM, SIG_IGN);
  } else {
    std::signal(SIGTERM, [](int) { stopping = 1; });
  }
  loop::Loop loop(base::SystemClock());
  update::AppCalls calls;
  calls.open = [](const std::vector<std::string>& paths) {
    std::cerr << "open";
    for (const auto& p : paths) std::cerr << " " << p;
    std::cerr << std::endl;
  };
  calls.openApp = [](const std::string& id) { std::cerr << "openApp " << id << std::endl; };
  auto listener = update::BusUpdateNowListener::Start(
      loop, FERNWICK_APP_BUNDLE_ID, "/nowhere", [](const std::string&) { return std::string("starting"); }, uid,
      calls);
  if (!listener) {
    std::cerr << listener.error().message() << "\n";
    return 1;
  }
  std::cerr << "ready" << std::endl;
  while (!stopping) loop.RunUntil([] { return stopping != 0; }, std::chrono::milliseconds(50));
  return 0;
}
