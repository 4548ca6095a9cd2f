#include "tests/apphost/scripted_window.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "lib/base/process.h"
#include "lib/json/reader.h"
#include "tests/app_sites/app_fixture.h"
#include "tests/host/host_process.h"

namespace fernwick::testing {

namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

const std::string kSecret(64, 'c');

// Whether fd has something to read within ms.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

void SendAll(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

}  // namespace

ScriptedWindow::ScriptedWindow(std::string dir, std::vector<std::string> env)
    : dir_(std::move(dir)), env_(std::move(env)) {
  home_ = dir_ + "/home";
  socket_ = dir_ + "/link";
  fs::create_directories(home_ + "/app");
}

ScriptedWindow::~ScriptedWindow() {
  page_.reset();
  stopping_ = true;
  if (window_.pid() > 0 && !window_.Exited()) {
    window_.Signal(SIGTERM);
    if (!window_.WaitFor(seconds(30)).value_or(std::nullopt)) window_.Signal(SIGKILL), (void)window_.Wait();
  }
  for (int fd : {http_fd_, unix_fd_, conn_.load()})
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  if (server_.joinable()) server_.join();
  if (link_.joinable()) link_.join();
  for (int fd : {http_fd_, unix_fd_, conn_.load()})
    if (fd >= 0) ::close(fd);
}

bool ScriptedWindow::Open(const std::string& html, const std::string& lead, std::string* why) {
  html_ = html;
  port_ = FreePort();
  debug_port_ = FreePort();
  http_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(http_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(static_cast<uint16_t>(port_));
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(http_fd_, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0 || ::listen(http_fd_, 16) != 0) {
    *why = "the page server could not listen";
    return false;
  }
  unix_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un un{};
  un.sun_family = AF_UNIX;
  std::memcpy(un.sun_path, socket_.data(), socket_.size());
  if (::bind(unix_fd_, reinterpret_cast<sockaddr*>(&un), sizeof un) != 0 || ::listen(unix_fd_, 4) != 0) {
    *why = "the launcher socket could not listen";
    return false;
  }
  server_ = std::thread([this] { Serve(); });
  link_ = std::thread([this] { Link(); });

  base::ProcessOptions o;
  o.argv = {APPHOST_DRIVER, APPHOST_LIB, "1", dir_ + "/seen", "keep"};
  o.env_entries = {"QT_QPA_PLATFORM=xcb", "HOME=" + home_, "XDG_RUNTIME_DIR=" + dir_,
                   "FERNWICK_APP_ID=0123456789abcdef", "FERNWICK_APP_NAME=Notes", "FERNWICK_APP_SOCKET=" + socket_,
                   fmt::format("FERNWICK_APP_OWNER={}", ::getuid()),
                   fmt::format("QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:{}", debug_port_),
                   "DRIVER_APP_JSON=" + home_ + "/app/app.json", "PATH=" + std::string(std::getenv("PATH"))};
  o.env_entries->insert(o.env_entries->end(), env_.begin(), env_.end());
  o.in = base::Stdio::kPipe;
  o.out = base::Stdio::kNull;
  o.err = base::Stdio::kNull;
  if (const char* keep = std::getenv("FW_TEST_WINDOW_LOG")) {
    o.argv = {"/bin/sh", "-c", "exec \"$@\" 2>>" + std::string(keep), "sh", APPHOST_DRIVER, APPHOST_LIB, "1",
              dir_ + "/seen", "keep"};
  }
  auto started = base::Process::Start(o);
  if (!started) {
    *why = "apphost_driver: " + started.error().message();
    return false;
  }
  window_ = std::move(*started);
  (void)window_.WriteStdin(kSecret + "\n");
  return Reconnect(lead, "typeof begin === 'function' && !!window.webkit") || (*why = "the page did not come", false);
}

bool ScriptedWindow::Reconnect(const std::string& lead, const std::string& expression) {
  page_.reset();
  std::string ws;
  Eventually(
      [&] {
        base::ProcessOptions curl;
        curl.argv = {"curl", "-s", fmt::format("http://127.0.0.1:{}/json/list", debug_port_)};
        auto r = base::Run(curl, "", seconds(30));
        const json::Value list = ParseJSON(r ? r->out : "");
        if (!list.IsArray()) return false;
        for (size_t i = 0; i < list.size(); i++)
          if (list[i]["type"].StringOr("") == "page" && list[i]["title"].StringOr("").starts_with(lead))
            ws = std::string(list[i]["webSocketDebuggerUrl"].StringOr(""));
        return !ws.empty();
      },
      seconds(180));
  if (ws.empty()) return false;
  page_ = DevToolsPage::Connect(ws);
  return page_ != nullptr && Until(expression);
}

json::Value ScriptedWindow::Eval(const std::string& expression) {
  return page_ ? page_->Evaluate(expression) : json::Value();
}

bool ScriptedWindow::Until(const std::string& expression) {
  return Eventually([&] { return page_ && page_->Evaluate("!!(" + expression + ")").BoolOr(false); }, seconds(120));
}

json::Value ScriptedWindow::Call(const std::string& message) {
  return Eval("window.webkit.messageHandlers.wisp.postMessage(" + message + ")");
}

bool ScriptedWindow::Push(const std::string& line) {
  const int fd = conn_.load();
  if (fd < 0) return false;
  SendAll(fd, line + "\n");
  return true;
}

bool ScriptedWindow::Ended(std::chrono::seconds limit) {
  return window_.pid() > 0 && window_.WaitFor(limit).value_or(std::nullopt).has_value();
}

std::vector<std::string> ScriptedWindow::Lines() {
  std::lock_guard lock(mu_);
  return lines_;
}

void ScriptedWindow::Serve() {
  while (!stopping_) {
    if (!Readable(http_fd_, 200)) continue;
    const int c = ::accept4(http_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && Readable(c, 5000)) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    const bool page = request.starts_with("GET /notes.html");
    const std::string body = page ? html_ : "";
    SendAll(c, fmt::format("HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
                           "Cache-Control: no-store\r\nConnection: close\r\n\r\n{}",
                           page ? "200 OK" : "404 Not Found", body.size(), body));
    ::close(c);
  }
}

void ScriptedWindow::Link() {
  while (!stopping_ && !Readable(unix_fd_, 200)) {
  }
  if (stopping_) return;
  const int c = ::accept4(unix_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return;
  conn_ = c;
  std::string line;
  char ch;
  bool hello = true;
  while (::read(c, &ch, 1) == 1) {
    if (ch != '\n') {
      line += ch;
      continue;
    }
    if (hello) {
      hello = false;
      SendAll(c, fmt::format(R"({{"type":"launch","url":"http://notes.localhost:{0}/notes.html",)"
                             R"("origin":"http://notes.localhost:{0}","title":"Notes","owner":"yours",)"
                             R"("window":{{"width":800,"height":600}}}})"
                             "\n",
                             port_));
    } else {
      const json::Value frame = ParseJSON(line);
      if (frame["type"].StringOr("") == "call")
        SendAll(c, fmt::format(R"({{"type":"reply","id":"{}","native":true}})" "\n", frame["id"].StringOr("")));
      std::lock_guard lock(mu_);
      lines_.push_back(line);
    }
    line.clear();
  }
}

}  // namespace fernwick::testing
