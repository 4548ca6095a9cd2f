#include "lib/base/pass_times.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace base {
namespace {

std::atomic<PassTime*> passes{nullptr};
thread_local TimedPass* innermost = nullptr;

int64_t ThreadNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// The file named when the process started, written at its end.
void WriteAtExit() {
  const char* path = std::getenv("FERNWICK_PASS_TIMES");
  if (!path || !*path) return;
  const std::string text = PassTimesText();
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace

PassTime::PassTime(const char* name) : name_(name) {
  static const bool once = [] {
    const char* path = std::getenv("FERNWICK_PASS_TIMES");
    if (path && *path) std::atexit(WriteAtExit);
    return true;
  }();
  (void)once;
  next_ = passes.load(std::memory_order_relaxed);
  while (!passes.compare_exchange_weak(next_, this, std::memory_order_release, std::memory_order_relaxed)) {
  }
}

TimedPass::TimedPass(PassTime& pass) : TimedPass(&pass) {}

TimedPass::TimedPass(PassTime* pass) : pass_(pass) {
  if (!pass_) return;
  outer_ = innermost;
  start_ = ThreadNs();
  innermost = this;
}

TimedPass::~TimedPass() {
  if (!pass_) return;
  const int64_t spent = ThreadNs() - start_;
  innermost = outer_;
  if (outer_) outer_->inner_ += spent;
  pass_->Add(spent - inner_);
}

std::string PassTimesText() {
  std::string out;
  for (const PassTime* p = passes.load(std::memory_order_acquire); p; p = p->next_) {
    if (p->calls() == 0) continue;
    out += p->name_;
    out += ' ' + std::to_string(p->calls()) + ' ' + std::to_string(p->ns()) + '\n';
  }
  return out;
}

}  // namespace base
