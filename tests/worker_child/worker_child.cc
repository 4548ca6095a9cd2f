#include "tests/worker_child/worker_child.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/random_bytes.h"
#include "lib/json/writer.h"

extern char** environ;

namespace fernwick::testing {

WorkerChild::WorkerChild(const std::string& role, const std::map<std::string, std::string>& env, bool marker) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) all[k] = v;
  base::ProcessOptions opts;
  opts.argv = {FERNWICK_BIN, role};
  opts.env = all;
  opts.in = base::Stdio::kPipe;
  opts.out = base::Stdio::kPipe;
  opts.err = base::Stdio::kPipe;
  int fds[2] = {-1, -1};
  if (marker) {
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    opts.extra_fds = {fds[1]};
    marker_read_ = fds[0];
  }
  auto p = base::Process::Start(opts);
  if (fds[1] >= 0) ::close(fds[1]);
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().message());
  if (p) proc_ = std::move(*p);
  // Standard error is read at the end: keep its pipe from filling up.
  if (proc_.stderr_fd() >= 0) ::fcntl(proc_.stderr_fd(), F_SETPIPE_SZ, 1 << 20);
}

WorkerChild::~WorkerChild() {
  if (marker_read_ >= 0) ::close(marker_read_);
  if (!proc_.Exited() && proc_.pid() > 0) {
    proc_.CloseStdin();
    (void)proc_.Signal(SIGKILL);
    (void)proc_.Wait();
  }
}

void WorkerChild::Write(const std::string& text) { (void)proc_.WriteStdin(text); }

std::optional<std::string> WorkerChild::Line(std::chrono::milliseconds d) {
  auto until = std::chrono::steady_clock::now() + d;
  for (;;) {
    size_t nl = buf_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      return line;
    }
    if (out_ended_) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{proc_.stdout_fd(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[1 << 16];
    ssize_t n = ::read(proc_.stdout_fd(), chunk, sizeof chunk);
    if (n <= 0) {
      out_ended_ = true;
      continue;
    }
    buf_.append(chunk, static_cast<size_t>(n));
  }
}

std::vector<std::string> WorkerChild::Until(const std::string& id) {
  std::vector<std::string> lines;
  std::string prefix = "{\"id\":" + Quote(id);
  while (auto line = Line()) {
    lines.push_back(*line);
    if (line->starts_with(prefix + ",") && line->find("\"done\":true") != std::string::npos) break;
  }
  return lines;
}

std::string WorkerChild::Ask(const std::string& line) {
  Send(line);
  return Line().value_or("<no answer>");
}

int WorkerChild::Finish(std::vector<std::string>* rest) {
  proc_.CloseStdin();
  while (auto line = Line()) {
    if (rest) rest->push_back(*line);
  }
  auto e = proc_.ReadStderrAll();
  if (e) err_ += *e;
  auto st = proc_.Wait();
  if (!st) return -1;
  return st->signal ? 128 + st->signal : st->code;
}

std::string Quote(const std::string& s) { return *json::Write(json::Value(s)); }

std::string FSLine(const std::string& id, const std::string& call, const std::string& root, const std::string& path,
                   const std::string& deny, bool full, const std::string& data_b64) {
  std::string fs = "{\"call\":" + Quote(call);
  if (!root.empty()) fs += ",\"root\":" + Quote(root);
  fs += ",\"path\":" + Quote(path);
  if (!data_b64.empty()) fs += ",\"data\":" + Quote(data_b64);
  if (!deny.empty()) fs += ",\"deny\":" + Quote(deny);
  if (full) fs += ",\"full\":true";
  return "{\"id\":" + Quote(id) + ",\"op\":\"fs\",\"fs\":" + fs + "}}";
}

std::string ExecLine(const std::string& id, const std::string& script, const std::string& extra) {
  return R"({"id":")" + id + R"(","op":"exec","exec":{"argv":["sh","-c",)" + Quote(script) +
         R"(],"dir":"/tmp","env":["PATH=/usr/bin:/bin"])" + extra + "}}";
}

TempDir::TempDir() {
  auto d = base::MakeTempDir("fw-worker-");
  EXPECT_TRUE(d.has_value());
  path_ = d ? *d : "/nonexistent";
}

TempDir::~TempDir() { (void)base::RemoveAll(path_); }

std::vector<pid_t> ProcessesWith(const std::string& text) {
  std::vector<pid_t> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    char* end;
    long pid = std::strtol(e->d_name, &end, 10);
    if (*end || pid <= 1) continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/cmdline");
    std::stringstream ss;
    ss << f.rdbuf();
    std::string cmd = ss.str();
    for (char& c : cmd)
      if (c == '\0') c = ' ';
    // A zombie has an empty command line: it is gone already.
    if (!cmd.empty() && cmd.find(text) != std::string::npos) out.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(d);
  return out;
}

std::string Nonce() {
  std::string hex = base::HexEncode(base::RandomBytes(4));
  unsigned long v = std::stoul(hex, nullptr, 16) % 1000000;
  return std::to_string(v);
}

}  // namespace fernwick::testing
