// What the desktop app's black-box tests share: a copy of the app in a
// folder of the test's own beside a "fernwick" the test decides, on a
// session bus of the test's own with Qt's offscreen platform, a recording
// browser and the app's trace; and the real core behind a "fernwick" that
// waits for the test's go-ahead.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "lib/json/reader.h"
#include "tests/host/host_process.h"

namespace fernwick::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The file's bytes; what was read before an error (a process of /proc that
// ended meanwhile) or nothing.
inline std::string Read(const std::string& path) {
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

inline size_t Count(const std::string& text, const std::string& pattern) {
  size_t n = 0;
  re2::StringPiece in(text);
  while (RE2::FindAndConsume(&in, pattern)) ++n;
  return n;
}

// Waits for what it needs, looking again every 20 ms, at most limit.
inline bool Until(const std::function<bool()>& pred, std::chrono::seconds limit = 60s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

inline std::string Str(const json::Value& v, const char* key) { return std::string(v[key].StringOr("")); }

inline void WriteScript(const std::string& path, const std::string& text) {
  std::ofstream(path) << "#!/bin/sh\n" << text;
  fs::permissions(path, fs::perms::owner_all);
}

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    opens = RecordOpens(folders);
    trace = folders.root + "/trace";
    app = folders.root + "/app";
    fs::create_directories(app);
    fs::copy_file(FERNWICK_APP_BIN, app + "/fernwick-app");
    // The app's Qt part lies beside it, as in an install.
    fs::copy_file(fs::path(FERNWICK_APP_BIN).parent_path() / "fernwick-app-qt.so", app + "/fernwick-app-qt.so");
    folders.program = app + "/fernwick-app";
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(bus, nullptr) << "runs under dbus-run-session";
    folders.extra_env["DBUS_SESSION_BUS_ADDRESS"] = bus;
    folders.extra_env["QT_QPA_PLATFORM"] = "offscreen";
    folders.extra_env["FERNWICK_APP_TRACE"] = trace;
    // The configuration base is the candidate home's own (an empty value
    // counts as unset).
    folders.extra_env["FERNWICK_CONFIG_BASE"] = "";
    UseHome(folders.root + "/H");
  }
  void UseHome(const std::string& h) {
    home = h;
    folders.extra_env["FERNWICK_CANDIDATE_HOME"] = home;
  }
  std::string State() const { return Read(home + "/candidate-state.json"); }

  HostFolders folders;
  std::string opens, trace, app, home;
};

// The real core behind a "fernwick" that waits for the test's go-ahead, so
// that the app's state before the core runs can be seen.
class LiveAppEntry : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    go = folders.root + "/go";
    WriteScript(app + "/fernwick", "while [ ! -e '" + go + "' ]; do sleep 0.02; done\nexec '" +
                                       std::string(FERNWICK_BIN) + "' \"$@\"\n");
  }
  void Go() { std::ofstream(go) << ""; }
  // The app runs on the test's display (its own Xvfb) with the xcb platform;
  // false without a display.
  bool UseDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    folders.extra_env["QT_QPA_PLATFORM"] = "xcb";
    folders.extra_env["DISPLAY"] = display;
    if (const char* auth = std::getenv("XAUTHORITY")) folders.extra_env["XAUTHORITY"] = auth;
    return true;
  }
  // The core's settings in the candidate home: a port of its own, no login
  // start, no updates; the port.
  int WriteSettings() {
    const int port = FreePort();
    fs::create_directories(home + "/c/fernwick");
    std::ofstream(home + "/c/fernwick/config.json")
        << fmt::format(R"({{"startOnLogin": false, "port": {}, "updates": "off"}})", port) << "\n";
    return port;
  }

  // The state file's record, once it says state.
  json::Value WaitForState(const std::string& state, const std::function<bool(const json::Value&)>& also = {}) {
    json::Value got;
    EXPECT_TRUE(Until([&] {
      auto v = json::Read(State());
      if (!v || (*v)["state"].StringOr("") != state) return false;
      got = *v;
      return !also || also(got);
    })) << state << ": " << State();
    return got;
  }
  // The core the app runs: its child with --shell-stdin.
  static std::optional<pid_t> CoreOf(pid_t app) {
    for (const auto& e : fs::directory_iterator("/proc")) {
      const std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = Read(e.path().string() + "/stat");
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      int ppid = 0;
      char st = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &st, &ppid) != 2 || ppid != app) continue;
      std::string cmd = Read(e.path().string() + "/cmdline");
      if (cmd.find("--shell-stdin") != std::string::npos) return std::stoi(name);
    }
    return std::nullopt;
  }
  static bool Gone(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

  std::string go;
};

}  // namespace fernwick::testing
