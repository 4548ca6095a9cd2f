#include "core/system/log/stderr_sink.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

#include "lib/base/opened_file.h"

namespace fernwick::logging {
namespace {

// The most of a begun line that is kept for later.
constexpr size_t kMaxRest = 1 << 20;

// write(2) with SIGPIPE held back for this thread: a reader that went away
// gives EPIPE instead of ending the process. A SIGPIPE raised by this write
// is consumed so that it is not delivered later.
ssize_t WriteNoSigpipe(int fd, const char* data, size_t n) {
  sigset_t pipe_set, old_set, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  ssize_t r = write(fd, data, n);
  int saved = errno;
  if (r < 0 && saved == EPIPE && !was_pending) {
    timespec zero{};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = saved;
  return r;
}

}  // namespace

StderrSink::StderrSink() {
  struct stat st;
  if (fstat(STDERR_FILENO, &st) != 0) return;
  if (S_ISREG(st.st_mode)) {
    const int flags = fcntl(STDERR_FILENO, F_GETFL);
    if (flags >= 0 && (flags & O_APPEND)) kind_ = Kind::kAppendFile;
  } else if (S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3) {
    kind_ = Kind::kDiscard;  // /dev/null
  } else if (S_ISSOCK(st.st_mode)) {
    kind_ = Kind::kSocket;
  } else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
    int fd = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
      kind_ = Kind::kNonBlockingFd;
      fd_ = fd;
    } else {
      kind_ = Kind::kPollFirst;
    }
  }
}

StderrSink::~StderrSink() {
  if (kind_ == Kind::kNonBlockingFd) close(fd_);
}

StderrSink& StderrSink::Process() {
  static StderrSink* sink = new StderrSink();  // lives until exit
  return *sink;
}

size_t StderrSink::WriteSome(std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t r;
    switch (kind_) {
      case Kind::kSocket:
        r = send(fd_, p, left, MSG_DONTWAIT | MSG_NOSIGNAL);
        break;
      case Kind::kPollFirst: {
        pollfd pfd{fd_, POLLOUT, 0};
        if (poll(&pfd, 1, 0) != 1 || !(pfd.revents & POLLOUT)) return data.size() - left;
        r = WriteNoSigpipe(fd_, p, left);
        break;
      }
      case Kind::kNonBlockingFd:
        r = WriteNoSigpipe(fd_, p, left);
        break;
      case Kind::kAppendFile:
        r = base::AppendCall(fd_, std::string_view(p, left));
        break;
      default:
        r = write(fd_, p, left);
        break;
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      break;  // EAGAIN (nobody drains it), EPIPE, anything else
    }
    p += r;
    left -= static_cast<size_t>(r);
  }
  return data.size() - left;
}

bool StderrSink::Write(std::string_view data) {
  if (kind_ == Kind::kDiscard) return true;
  // A regular file takes a line whole but when it is full: lines go out
  // side by side while no rest of an earlier one waits.
  size_t done = 0;
  if ((kind_ == Kind::kDirect || kind_ == Kind::kAppendFile) && !has_rest_.load(std::memory_order_acquire)) {
    done = WriteSome(data);
    if (done == data.size()) return true;
    if (done == 0) return false;
  }
  // Every other sink writes to the same standard error: one at a time.
  static std::mutex mu;
  std::lock_guard lock(mu);
  if (done > 0) {
    KeepRestLocked(data.substr(done));
    return false;
  }
  if (!rest_.empty()) {
    size_t n = WriteSome(rest_);
    rest_.erase(0, n);
    if (!rest_.empty()) return false;  // still full: this line is dropped whole
    has_rest_.store(false, std::memory_order_release);
  }
  size_t n = WriteSome(data);
  if (n > 0 && n < data.size()) KeepRestLocked(data.substr(n));
  return n == data.size();
}

void StderrSink::KeepRestLocked(std::string_view rest) {
  if (rest_.size() + rest.size() <= kMaxRest) {
    rest_.append(rest);
  } else {
    rest_ = "\n";  // too much to keep: the line ends here
  }
  has_rest_.store(true, std::memory_order_release);
}

}  // namespace fernwick::logging
