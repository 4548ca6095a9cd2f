#include "tests/wirecli/wire_proc.h"

#include <signal.h>
#include <unistd.h>

namespace fernwick::testing {

namespace {

void ReadLines(int fd, std::mutex& mu, std::condition_variable& cv, std::vector<std::string>& lines) {
  std::string partial;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    partial.append(buf, static_cast<size_t>(n));
    std::lock_guard lk(mu);
    for (size_t nl; (nl = partial.find('\n')) != std::string::npos;) {
      lines.push_back(partial.substr(0, nl));
      partial.erase(0, nl + 1);
    }
    cv.notify_all();
  }
  std::lock_guard lk(mu);
  if (!partial.empty()) lines.push_back(partial);
  cv.notify_all();
}

}  // namespace

std::string FernwickBin() { return FERNWICK_BIN; }

std::unique_ptr<WireProc> WireProc::Start(std::vector<std::string> argv, std::map<std::string, std::string> env,
                                          const std::string& input) {
  base::ProcessOptions o;
  o.argv = std::move(argv);
  o.env = std::move(env);
  o.in = base::Stdio::kPipe;
  auto p = base::Process::Start(o);
  if (!p) abort();
  std::unique_ptr<WireProc> w(new WireProc());
  w->proc_ = std::move(*p);
  if (!input.empty()) (void)w->proc_.WriteStdin(input);
  w->proc_.CloseStdin();
  WireProc* self = w.get();
  w->out_reader_ = std::thread([self] { ReadLines(self->proc_.stdout_fd(), self->mu_, self->cv_, self->out_); });
  w->err_reader_ = std::thread([self] { ReadLines(self->proc_.stderr_fd(), self->mu_, self->cv_, self->err_); });
  return w;
}

WireProc::~WireProc() {
  if (!proc_.Exited()) Stop(SIGKILL);
}

std::optional<std::string> WireProc::WaitLine(const std::vector<std::string>& lines, const std::string& text,
                                              std::chrono::seconds limit) {
  std::unique_lock lk(mu_);
  std::optional<std::string> found;
  cv_.wait_for(lk, limit, [&] {
    for (const auto& l : lines) {
      if (l.find(text) != std::string::npos) {
        found = l;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<std::string> WireProc::WaitOut(const std::string& text, std::chrono::seconds limit) {
  return WaitLine(out_, text, limit);
}
std::optional<std::string> WireProc::WaitErr(const std::string& text, std::chrono::seconds limit) {
  return WaitLine(err_, text, limit);
}

bool WireProc::WaitErrCount(const std::string& text, int count, std::chrono::seconds limit) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, limit, [&] {
    int n = 0;
    for (const auto& l : err_) n += l.find(text) != std::string::npos;
    return n >= count;
  });
}

std::vector<std::string> WireProc::Out() {
  std::lock_guard lk(mu_);
  return out_;
}
std::vector<std::string> WireProc::Err() {
  std::lock_guard lk(mu_);
  return err_;
}

int WireProc::Stop(int sig) {
  (void)proc_.Signal(sig);
  return Wait();
}

int WireProc::Wait(std::chrono::seconds limit) {
  auto st = proc_.WaitFor(limit);
  if (!st || !*st) {
    (void)proc_.Signal(SIGKILL);
    st = proc_.WaitFor(std::chrono::seconds(10));
  }
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  if (!st || !*st) return -1;
  return (*st)->signal ? -1 : (*st)->code;
}

}  // namespace fernwick::testing
