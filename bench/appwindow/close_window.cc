#include "bench/appwindow/close_window.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

#include "lib/base/strings.h"

namespace fernwick::bench {

namespace {

// Whether a process of group pgid is left (zombies included).
bool GroupLeft(pid_t pgid) {
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return false;
  bool left = false;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    // (Read with read(2): a process that ends meanwhile fails the read.)
    char buf[512];
    const int fd = ::open((std::string("/proc/") + e->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) continue;
    const std::string stat(buf, static_cast<size_t>(n));
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    char state = 0;
    int ppid = 0, group = 0;
    if (std::sscanf(stat.c_str() + end + 1, " %c %d %d", &state, &ppid, &group) == 3 && group == pgid) {
      left = true;
      break;
    }
  }
  ::closedir(d);
  return left;
}

// The output of an xdotool step on display, trimmed; "" when it failed.
std::string X(const std::string& display, const std::vector<std::string>& argv) {
  base::ProcessOptions o;
  o.argv = argv;
  o.env_entries = {"DISPLAY=" + display};
  auto r = base::Run(o, "", std::chrono::seconds(30));
  return r && r->status.ok() ? base::TrimSpace(r->out) : std::string();
}

}  // namespace

bool CloseWindow(const std::string& display, pid_t pid, base::Process* own,
                 const std::function<void(std::chrono::milliseconds)>& pump, int* forced) {
  auto ended = [&] {
    if (own != nullptr && !own->Exited()) (void)own->WaitFor(std::chrono::milliseconds(0));
    return own != nullptr ? own->Exited() : !std::filesystem::exists("/proc/" + std::to_string(pid));
  };
  auto wait = [&](auto done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) pump(std::chrono::milliseconds(20));
    return done();
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ended() && std::chrono::steady_clock::now() < until) {
    std::string window = X(display, {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
    window = window.substr(0, window.find('\n'));
    if (!window.empty()) {
      X(display, {"xdotool", "windowfocus", "--sync", window});
      X(display, {"xdotool", "key", "ctrl+w"});
    }
    wait(ended, std::chrono::milliseconds(2000));
  }
  auto gone = [&] { return ended() && !GroupLeft(pid); };
  if (wait(gone, std::chrono::milliseconds(30000))) return true;
  ++*forced;
  ::kill(-pid, SIGKILL);
  if (wait(gone, std::chrono::milliseconds(30000))) return true;
  fmt::print(stderr, "bench_appwindow: process group {} did not end\n", pid);
  return false;
}

}  // namespace fernwick::bench
