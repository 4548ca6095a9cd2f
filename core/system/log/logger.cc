#include "core/system/log/logger.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/system/log/file_reaper.h"
#include "core/system/log/line_queue.h"
#include "core/system/log/stderr_line.h"
#include "lib/base/opened_file.h"
#include "lib/base/time_format.h"
#include "core/system/log/stderr_sink.h"

namespace fernwick::logging {
namespace {

constexpr int kOpenFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
constexpr mode_t kLogMode = 0600;
constexpr std::string_view kRenameFailed = "log rotation rename failed: {}";
constexpr std::string_view kReopenFailed = "log rotation failed, falling back to stderr: {}";

// One write of the whole line; true when every byte went out. A file the
// logger opened itself (for appending) is appended to without the
// descriptor's position lock; standard output is written as it is.
bool WriteAll(int fd, std::string_view line, bool appending) {
  while (true) {
    ssize_t r = appending ? base::AppendCall(fd, line) : write(fd, line.data(), line.size());
    if (r < 0 && errno == EINTR) continue;
    return r == static_cast<ssize_t>(line.size());
  }
}

}  // namespace

std::string LogStamp(std::chrono::system_clock::time_point t) { return base::FormatLogStamp(t); }

Logger::Logger(int fd, std::string path, int64_t written, bool owns_file, bool tee_stderr)
    : fd_(fd), path_(std::move(path)), written_(written), owns_file_(owns_file), tee_stderr_(tee_stderr) {
  if (tee_stderr_) stderr_ = std::make_unique<StderrSink>();
  if (owns_file_) reaper_ = std::make_unique<FileReaper>();
  // Its thread starts with the first line.
  soon_ = std::make_unique<LineQueue>([this](std::string_view lines) { PutLines(lines); }, kMaxSoonBytes);
}

Logger::~Logger() {
  Close();
  // The writer thread goes before what its sink uses.
  soon_.reset();
}

base::Result<std::unique_ptr<Logger>> Logger::Open(const std::string& path, bool tee) {
  int fd = open(path.c_str(), kOpenFlags, kLogMode);
  if (fd < 0) return base::FailErrno(fmt::format("logging: open {}", path), errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    return base::FailErrno(fmt::format("logging: stat {}", path), err);
  }
  return std::unique_ptr<Logger>(new Logger(fd, path, st.st_size, true, tee));
}

base::Result<std::unique_ptr<Logger>> Logger::New(const std::string& path) { return Open(path, false); }

base::Result<std::unique_ptr<Logger>> Logger::NewDualWrite(const std::string& path) {
  return Open(path, true);
}

std::unique_ptr<Logger> Logger::NewStdout() {
  return std::unique_ptr<Logger>(new Logger(STDOUT_FILENO, "", 0, false, false));
}

namespace {

// "STAMP message\n" for now.
std::string StampedLine(std::string_view message) {
  std::string line = LogStamp(std::chrono::system_clock::now());
  line.reserve(line.size() + message.size() + 2);
  line.push_back(' ');
  line.append(message);
  line.push_back('\n');
  return line;
}

}  // namespace

void Logger::Print(std::string_view message) { Put(StampedLine(message)); }

void Logger::PrintSoon(std::string_view message) { soon_->Push(StampedLine(message)); }

void Logger::Flush() { soon_->Flush(); }

void Logger::PutLines(std::string_view lines) {
  // The line that brings the file to the rotation size is the last one
  // written to it before the rotation, as when lines come one by one.
  while (!lines.empty()) {
    std::string_view part = lines;
    const int64_t room = kRotateBytes - written_.load();
    if (static_cast<int64_t>(part.size()) >= room) {
      const size_t end = part.find('\n', room > 0 ? static_cast<size_t>(room - 1) : 0);
      if (end != std::string_view::npos) part = part.substr(0, end + 1);
    }
    Put(part);
    lines.remove_prefix(part.size());
  }
}

void Logger::Put(std::string_view line) {
  {
    // Lines are written side by side: a write to a file opened for
    // appending lands whole at its end, so only a rotation or a close waits
    // for the writes under way.
    std::shared_lock lock(mu_);
    if (fd_ < 0) return;
    if (tee_stderr_ && fd_ != STDERR_FILENO) stderr_->Write(line);
    // After a failed reopen the log is standard error itself, written through
    // the same non-blocking sink as the copy.
    bool ok = fd_ == STDERR_FILENO ? StderrSink::Process().Write(line) : WriteAll(fd_, line, owns_file_);
    if (!ok) return;
    const int64_t total = written_.fetch_add(static_cast<int64_t>(line.size())) + static_cast<int64_t>(line.size());
    if (!owns_file_ || total < kRotateBytes) return;
  }
  std::unique_lock lock(mu_);
  // Another line may have rotated the file meanwhile.
  if (fd_ >= 0 && owns_file_ && written_.load() >= kRotateBytes) RotateLocked();
}

void Logger::RotateLocked() {
  close(fd_);
  fd_ = -1;
  std::string old = path_ + ".1";
  // The older copy the rename replaces is held open, so that freeing its
  // blocks waits for its last close on the reaper's thread, not in the
  // rename here while every line waits for the lock.
  const int older = open(old.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (rename(path_.c_str(), old.c_str()) != 0) {
    StderrLine(fmt::format(fmt::runtime(kRenameFailed),
                           fmt::format("rename {} {}: {}", path_, old, strerror(errno))));
  }
  int fd = open(path_.c_str(), kOpenFlags, kLogMode);
  if (fd < 0) {
    StderrLine(fmt::format(fmt::runtime(kReopenFailed), fmt::format("open {}: {}", path_, strerror(errno))));
    fd_ = STDERR_FILENO;
    owns_file_ = false;
  } else {
    fd_ = fd;
  }
  written_ = 0;
  reaper_->Close(older);
}

void Logger::Close() {
  Flush();
  std::lock_guard lock(mu_);
  if (owns_file_ && fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace fernwick::logging
