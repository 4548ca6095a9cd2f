#include "app/apphost/worker.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMetaObject>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace fernwick::apphost {

namespace {

constexpr char kWorkerArgument[] = "--app-worker";
constexpr char kWorkerPath[] = "/usr/bin:/bin:/usr/sbin:/sbin";
constexpr char kSweepMarker[] = "FERNWICK_SWEEP_TEST_MARKER";

constexpr int kPipeBytes = 1 << 20;

struct Pipe {
  int read = -1, write = -1;
  bool Make() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

void Close(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

QProcessEnvironment WorkerEnvironment() {
  QProcessEnvironment env;
  env.insert(QStringLiteral("PATH"), QLatin1String(kWorkerPath));
  env.insert(QStringLiteral("HOME"), QDir::homePath());
  env.insert(QStringLiteral("TMPDIR"), QDir::tempPath());
  const char* marker = std::getenv(kSweepMarker);
  if (marker != nullptr && marker[0] != '\0') env.insert(QLatin1String(kSweepMarker), QString::fromLocal8Bit(marker));
  return env;
}

}  // namespace

Worker::Worker(OnLine on_line, OnExit on_exit) : on_line_(std::move(on_line)), on_exit_(std::move(on_exit)) {}

std::unique_ptr<Worker> Worker::Start(const std::string& path, OnLine on_line, OnExit on_exit) {
  const QFileInfo file(QString::fromStdString(path));
  if (!path.starts_with('/') || !file.isFile() || !file.isExecutable()) return nullptr;
  Pipe input, output, wake;
  if (!input.Make()) return nullptr;
  if (!output.Make() || !wake.Make()) {
    for (int* fd : {&input.read, &input.write, &output.read, &output.write}) Close(*fd);
    return nullptr;
  }
  std::unique_ptr<Worker> w(new Worker(std::move(on_line), std::move(on_exit)));
  w->wake_read_ = wake.read;
  w->wake_write_ = wake.write;
  QProcess& p = w->process_;
  p.setProgram(file.filePath());
  p.setArguments({QLatin1String(kWorkerArgument)});
  p.setProcessEnvironment(WorkerEnvironment());
  p.setWorkingDirectory(QStringLiteral("/"));
  p.setStandardInputFile(QProcess::nullDevice());
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  // The pipes become the child's standard input and output (dup2 clears
  // their close-on-exec there).
  const int child_in = input.read, child_out = output.write;
  p.setChildProcessModifier([child_in, child_out] {
    ::dup2(child_in, 0);
    ::dup2(child_out, 1);
  });
  Worker* self = w.get();
  QObject::connect(&p, &QProcess::finished, self, [self] {
    self->exited_ = true;
    // The callback may let go of this worker.
    OnExit on_exit = std::exchange(self->on_exit_, nullptr);
    if (on_exit) on_exit();
  });
  p.start(QIODevice::NotOpen);
  const bool started = p.waitForStarted(-1);
  Close(input.read);
  Close(output.write);
  if (!started) {
    Close(input.write);
    Close(output.read);
    return nullptr;
  }
  const int in_fd = input.write, out_fd = output.read;
  // Room for a large operation's line in fewer turns of the two processes
  // (a pipe holds 64 KiB unless asked; a refusal leaves it so).
  (void)::fcntl(in_fd, F_SETPIPE_SZ, kPipeBytes);
  w->reader_ = std::thread([self, out_fd] { self->ReadLoop(out_fd); });
  w->writer_ = std::thread([self, in_fd] { self->WriteLoop(in_fd); });
  return w;
}

Worker::~Worker() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  cv_.notify_all();
  if (wake_write_ >= 0) (void)!::write(wake_write_, "x", 1);
  if (writer_.joinable()) writer_.join();
  if (reader_.joinable()) reader_.join();
  Close(wake_write_);
  Close(wake_read_);
}

void Worker::Release(std::unique_ptr<Worker> worker) {
  if (!worker) return;
  worker->on_line_ = nullptr;
  worker->on_exit_ = nullptr;
  Worker* w = worker.release();
  if (w->exited_ || w->process_.state() == QProcess::NotRunning) {
    w->deleteLater();
    return;
  }
  QObject::connect(&w->process_, &QProcess::finished, w, &QObject::deleteLater);
}

qint64 Worker::pid() const { return process_.state() == QProcess::Running ? process_.processId() : 0; }

bool Worker::ended() const {
  if (exited_ || process_.state() != QProcess::Running) return true;
  const auto pid = static_cast<pid_t>(process_.processId());
  siginfo_t info{};
  for (;;) {
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
    if (errno != EINTR) return errno == ECHILD;
  }
}

bool Worker::write(QByteArray line) {
  if (exited_ || process_.state() != QProcess::Running) return false;
  // The line feed goes on the line itself, not on a copy of it.
  line.append('\n');
  {
    std::lock_guard lock(mu_);
    if (closing_ || queued_bytes_ + static_cast<size_t>(line.size()) > kWorkerQueueLimit) return false;
    queued_bytes_ += static_cast<size_t>(line.size());
    queue_.push_back(std::move(line));
  }
  cv_.notify_one();
  return true;
}

void Worker::stop() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  cv_.notify_one();
  if (!exited_ && process_.state() == QProcess::Running) process_.terminate();
}

void Worker::WriteLoop(int fd) {
  // A worker that has ended fails a write with EPIPE, not with a signal to
  // this whole process: SIGPIPE stays blocked on this thread, and the one a
  // failed write raised is taken off it again.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  (void)::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  for (;;) {
    QByteArray line;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return !queue_.empty() || closing_; });
      if (queue_.empty()) break;
      line = std::move(queue_.front());
      queue_.pop_front();
      queued_bytes_ -= static_cast<size_t>(line.size());
    }
    // A worker that has just ended fails the write: ignored.
    if (!WriteAll(fd, line.constData(), static_cast<size_t>(line.size())) && errno == EPIPE) {
      const timespec now{};
      (void)::sigtimedwait(&pipe_signal, nullptr, &now);
    }
  }
  ::close(fd);
}

void Worker::ReadLoop(int fd) {
  QByteArray pending;
  char buf[65536];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || fds[1].revents != 0) break;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    pending.append(buf, n);
    if (static_cast<size_t>(pending.size()) > kWorkerPendingLimit) break;
    qsizetype start = 0;
    for (qsizetype end; (end = pending.indexOf('\n', start)) >= 0; start = end + 1) {
      QJsonParseError error;
      const QJsonDocument doc = QJsonDocument::fromJson(pending.sliced(start, end - start), &error);
      if (error.error != QJsonParseError::NoError || !doc.isObject()) continue;
      QMetaObject::invokeMethod(this, [this, o = doc.object()] {
        if (on_line_) on_line_(o);
      }, Qt::QueuedConnection);
    }
    pending.remove(0, start);
  }
  ::close(fd);
}

}  // namespace fernwick::apphost
