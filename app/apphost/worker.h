// Worker: the window's own worker process, a copy of the core program run
// with the single argument "--app-worker", speaking one JSON object a line
// on its standard input and output. It is started in "/" with an
// environment of its own (PATH, HOME, TMPDIR and, when set here, the sweep
// test marker) and its error output discarded. One reader thread splits
// and decodes its output (at most 32 MiB waiting for a line end; beyond it
// the reader ends for good) and hands each object to the main thread; one
// writer thread writes the queued lines in order, and the close of the
// input after them. Everything but those two threads runs on the main
// thread. Deleting a Worker whose process runs kills it: stop() it and
// Release() it.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QProcess>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace fernwick::apphost {

// Output bytes the reader holds without a line end before it gives up.
inline constexpr size_t kWorkerPendingLimit = 32u << 20;
// Input bytes queued and not yet written before write() refuses more.
inline constexpr size_t kWorkerQueueLimit = 256u << 20;

class Worker : public QObject {
  Q_OBJECT

 public:
  using OnLine = std::function<void(QJsonObject)>;
  using OnExit = std::function<void()>;

  // A running worker of the program at path (absolute and executable for
  // this user), or none when it could not be started. on_line gets each
  // object the worker writes, in order; on_exit runs once after the process
  // has ended; both on the main thread.
  static std::unique_ptr<Worker> Start(const std::string& path, OnLine on_line, OnExit on_exit);
  ~Worker() override;

  // Queues one line (bytes without the line end): true when queued, false
  // when the process is no longer running (or too much waits already) and
  // nothing was queued.
  bool write(QByteArray line);
  // Closes the input after the lines queued, and sends SIGTERM at once when
  // the process runs. Does not wait.
  void stop();

  // The process id (0 when not running).
  qint64 pid() const;
  // Whether the process has ended, also before its end reached the main
  // thread (it is then looked at without being reaped).
  bool ended() const;

  // Lets go of a worker: its callbacks are not called any more, and it is
  // deleted once its process has ended (at once when it has).
  static void Release(std::unique_ptr<Worker> worker);

 private:
  Worker(OnLine on_line, OnExit on_exit);
  void ReadLoop(int fd);
  void WriteLoop(int fd);

  OnLine on_line_;
  OnExit on_exit_;
  QProcess process_;
  bool exited_ = false;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<QByteArray> queue_;  // guarded by mu_
  size_t queued_bytes_ = 0;       // guarded by mu_
  bool closing_ = false;          // guarded by mu_
  int wake_read_ = -1, wake_write_ = -1;  // ends the reader
  std::thread reader_, writer_;
};

}  // namespace fernwick::apphost
