// A running core of a benchmark's own: fresh folders under /tmp (home/notes,
// the configuration base with its apps folder, the desktop entries' folder),
// a config.json with a free port, an xdg-open stand-in on the PATH that
// records each address it is given, and the program run with --no-tray;
// stopped and its folders removed at the end. The benchmark writes its
// files into the folders before Start.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "lib/base/process.h"

namespace fernwick::bench {

// A TCP port on 127.0.0.1 that was free a moment ago.
inline int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Sends GET / to the loopback port; true once an HTTP answer began, false
// when the port did not accept the connection.
inline bool AnswersHTTP(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return false;
  }
  std::string req = fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", port);
  bool ok = ::write(fd, req.data(), req.size()) == static_cast<ssize_t>(req.size());
  char buf[9];
  size_t got = 0;
  while (ok && got < sizeof buf) {
    ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return got == sizeof buf && std::string(buf, sizeof buf) == "HTTP/1.1 ";
}

// The bytes of a file; empty when it cannot be read.
inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The host and the path of an http:// address.
struct HostPath {
  std::string host, path;
};
inline HostPath SplitAddress(const std::string& url) {
  auto at = url.find("//") + 2;
  auto slash = url.find('/', at);
  return {url.substr(at, slash - at), url.substr(slash)};
}

class BenchCore {
 public:
  // Folders under /tmp/fernwick-bench-<name>-XXXXXX; program is the
  // fernwick to run.
  BenchCore(const std::string& name, std::string program) : program_(std::move(program)) {
    std::string tmpl = "/tmp/fernwick-bench-" + name + "-XXXXXX";
    root = ::mkdtemp(tmpl.data());
    home = root + "/home";
    base = root + "/cfg";
    entries = home + "/.local/share/applications";
    opened_ = root + "/opened.log";
    namespace fs = std::filesystem;
    fs::create_directories(home + "/notes");
    fs::create_directories(base + "/fernwick/apps");
    fs::create_directories(root + "/bin");
    fs::create_directories(entries);
    port = FreePort();
    std::ofstream(base + "/fernwick/config.json") << fmt::format(R"({{"startOnLogin":false,"port":{}}})", port);
    std::ofstream(root + "/bin/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened_ << "'\n";
    fs::permissions(root + "/bin/xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    env_ = {{"HOME", home},
            {"FERNWICK_CONFIG_BASE", base},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
            {"PATH", root + "/bin:" + (path ? path : "/usr/bin:/bin")}};
  }
  ~BenchCore() {
    if (proc_) {
      (void)proc_->Signal(SIGTERM);
      (void)proc_->WaitFor(std::chrono::seconds(20));
    }
    std::filesystem::remove_all(root);
  }
  BenchCore(const BenchCore&) = delete;
  BenchCore& operator=(const BenchCore&) = delete;

  // Sets one variable of the core's environment (before Start).
  void SetEnv(const std::string& name, std::string value) { env_[name] = std::move(value); }
  const std::map<std::string, std::string>& env() const { return env_; }

  // Starts the core; true once its log says it is waiting (at most 20 s).
  bool Start() {
    base::ProcessOptions o;
    o.argv = {program_, "--no-tray"};
    o.env = env_;
    o.in = o.out = o.err = base::Stdio::kNull;
    auto p = base::Process::Start(o);
    if (!p) return false;
    proc_ = std::move(*p);
    for (int i = 0; i < 400; ++i) {
      if (Slurp(base + "/fernwick/fernwick.log").find("waiting for signal") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Hands file over to the running core (`fernwick FILE`) and answers the
  // address it opens for it; empty when none came within 20 s.
  std::string Open(const std::string& file) {
    const size_t before = Slurp(opened_).size();
    base::ProcessOptions o;
    o.argv = {program_, file};
    o.env = env_;
    o.in = o.out = o.err = base::Stdio::kNull;
    auto p = base::Process::Start(o);
    if (!p) return "";
    (void)p->Wait();
    for (int i = 0; i < 400; ++i) {
      const std::string got = Slurp(opened_);
      const size_t eol = got.find('\n', before);
      if (eol != std::string::npos) return got.substr(before, eol - before);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }

  std::string root, home, base, entries;
  int port = 0;

 private:
  std::string program_, opened_;
  std::optional<base::Process> proc_;
  std::map<std::string, std::string> env_;
};

}  // namespace fernwick::bench
