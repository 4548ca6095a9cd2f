#include "tests/shell/shell_app.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "lib/json/reader.h"

namespace fernwick::testing {

json::Value JSON(const std::string& text) {
  auto v = json::Read(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
namespace {

// Reads fd until a line feed is in buf or limit passes; the line or nothing.
std::optional<std::string> ReadLineFrom(int fd, std::string& buf, std::chrono::steady_clock::time_point until) {
  for (;;) {
    if (auto nl = buf.find('\n'); nl != std::string::npos) {
      std::string line = buf.substr(0, nl);
      buf.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    char chunk[4096];
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    buf.append(chunk, static_cast<size_t>(got));
  }
}

}  // namespace

ShellApp::ShellApp(const HostFolders& folders, std::vector<std::string> extra_args) {
  base::ProcessOptions o;
  o.argv = {folders.program.empty() ? std::string(FERNWICK_BIN) : folders.program, "--shell-stdin"};
  o.argv.insert(o.argv.end(), extra_args.begin(), extra_args.end());
  o.env = folders.Env();
  o.in = base::Stdio::kPipe;
  o.out = base::Stdio::kPipe;
  o.err = base::Stdio::kPipe;
  auto p = base::Process::Start(o);
  if (!p) {
    // A machine short of processes refuses the start now and then: the test
    // fails with the reason (Boot is false) instead of ending unreported.
    start_error_ = p.error().message();
    err_done_ = true;
    return;
  }
  proc_ = std::move(*p);
  err_reader_ = std::thread([this] {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(proc_.stderr_fd(), buf, sizeof buf);
      std::lock_guard lk(mu_);
      if (n <= 0) {
        err_done_ = true;
        err_cv_.notify_all();
        break;
      }
      err_.append(buf, static_cast<size_t>(n));
    }
  });
}

ShellApp::~ShellApp() {
  if (proc_.pid() > 0 && Wait(std::chrono::seconds(0)) == -1) {
    ::kill(proc_.pid(), SIGKILL);
    Wait(std::chrono::seconds(20));
  }
  if (err_reader_.joinable()) err_reader_.join();
}

void ShellApp::Write(const std::string& bytes) { (void)proc_.WriteStdin(bytes); }
void ShellApp::CloseStdin() { proc_.CloseStdin(); }

std::string ShellApp::ReadLine(std::chrono::seconds limit) {
  return ReadLineFrom(proc_.stdout_fd(), out_, std::chrono::steady_clock::now() + limit).value_or("");
}

bool ShellApp::Boot() {
  if (!start_error_.empty()) {
    ready = "the core did not start: " + start_error_;
    return false;
  }
  Write(std::string("{\"v\":1,\"secret\":\"") + kSecret + "\"}\n");
  std::string line = ReadLine();
  if (line.rfind("READY ", 0) != 0) {
    ready = line;
    return false;
  }
  ready = line.substr(6);
  auto v = json::Read(ready);
  if (!v) return false;
  std::string shell = (*v)["shell"].string();
  shell_port = std::stoi(shell.substr(shell.rfind(':') + 1));
  port = static_cast<int>(*(*v)["port"].AsInt());
  epoch = (*v)["epoch"].string();
  return true;
}

int ShellApp::Wait(std::chrono::seconds limit) {
  if (exit_) return *exit_;
  if (!start_error_.empty()) return -1;
  auto st = proc_.WaitFor(limit);
  if (!st || !*st) return -1;
  exit_ = (*st)->code;
  return *exit_;
}

std::string ShellApp::Stderr() {
  std::unique_lock lk(mu_);
  // Once the core has ended, its last lines may still sit in the pipe: read
  // them to the end (bounded, in case something it started holds the pipe).
  if (exit_) err_cv_.wait_for(lk, std::chrono::seconds(10), [this] { return err_done_; });
  return err_;
}

RawAnswer ShellApp::Call(const std::string& method, const std::string& target, const std::string& body,
                         const std::string& extra, std::optional<std::string> host, std::optional<std::string> auth) {
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: " +
                    host.value_or("127.0.0.1:" + std::to_string(shell_port)) + "\r\nConnection: close\r\n";
  req += "Authorization: " + auth.value_or(std::string("Bearer ") + kSecret) + "\r\n";
  req += extra;
  if (method == "POST") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  return ParseAnswer(RawExchange(shell_port, req));
}

EventStream::EventStream(int port, const std::string& target) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nAuthorization: Bearer " + ShellApp::kSecret + "\r\n\r\n";
  (void)!::write(fd_, req.data(), req.size());
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto first = ReadLineFrom(fd_, buf_, until);
  if (first && first->size() > 12) status = std::atoi(first->c_str() + 9);
  // Skip the header.
  while (auto line = ReadLineFrom(fd_, buf_, until)) {
    if (*line == "\r" || line->empty()) break;
  }
}

EventStream::~EventStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::string EventStream::Next(std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  // Chunk sizes and chunk ends come as lines of their own; events begin "{".
  while (auto line = ReadLineFrom(fd_, buf_, until)) {
    if (!line->empty() && line->back() == '\r') line->pop_back();
    if (!line->empty() && line->front() == '{') return *line;
  }
  return "";
}

bool Eventually(const std::function<bool()>& check) {
  for (int i = 0; i < 400; i++) {
    if (check()) return true;
    usleep(50000);
  }
  return check();
}

}  // namespace fernwick::testing
