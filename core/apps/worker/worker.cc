#include "core/apps/worker/worker.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "core/apps/worker/line_reader.h"
#include "core/apps/worker/runs.h"
#include "core/system/stray_sweep/procsweep.h"
#include "lib/base/large_buffers.h"
#include "lib/base/process.h"
#include "lib/base/thread_set.h"
#include "lib/base/wait_group.h"

namespace fernwick::appworker {
namespace {

constexpr size_t kMaxCopyViews = 64;

// Whole result lines, one write each, never interleaved.
class Output {
 public:
  void Send(const Result& r) {
    std::string line = EncodeResult(r);
    line += '\n';
    std::lock_guard lk(mu_);
    (void)base::WritePipeAll(1, line, "appworker: write");
  }

 private:
  std::mutex mu_;
};

// The ids accepted lately, against repeats.
class RememberedIDs {
 public:
  // False when id was seen among the last kRememberedIDs; else remembers it.
  bool Accept(const std::string& id) {
    if (set_.contains(id)) return false;
    set_.insert(id);
    order_.push_back(id);
    if (order_.size() > kRememberedIDs) {
      set_.erase(order_.front());
      order_.pop_front();
    }
    return true;
  }

 private:
  std::unordered_set<std::string> set_;
  std::deque<std::string> order_;
};

// The signal listener: on the first of SIGTERM, SIGINT and SIGHUP it runs
// on_signal (which ends the process). The signals are blocked in every
// thread, so only this one takes them.
class SignalListener {
 public:
  explicit SignalListener(std::function<void()> on_signal) : on_signal_(std::move(on_signal)) {
    thread_ = std::thread([this] { Loop(); });
  }
  ~SignalListener() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Loop() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
    timespec tick{0, 100 * 1000 * 1000};
    while (!stop_) {
      if (::sigtimedwait(&set, nullptr, &tick) > 0) {
        on_signal_();
        return;
      }
    }
  }
  std::function<void()> on_signal_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

int Main(Role role, const FileServices& given) {
  // Streamed output moves through buffers of a MiB or more per chunk: they
  // are reused instead of being mapped and faulted in afresh each time.
  base::KeepLargeBuffers();
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  // Orphans of the runs become the worker's children, so none slips out of
  // the sweep's sight into a session of its own.
  (void)procsweep::BecomeSubreaper();
  FileServices services = role == Role::kApp ? given : FileServices{};
  procsweep::Sweeper sweeper = role == Role::kApp ? procsweep::ForWorker() : procsweep::ForPageWorker();
  std::optional<procsweep::Pipe> session;
  if (role == Role::kPage) session = procsweep::Inherited(3, "session");

  Output out;
  auto send = [&out](const Result& r) { out.Send(r); };
  base::Context ctx = base::WithCancel(base::Background());
  RunTable runs(send, sweeper, session ? &*session : nullptr);
  std::once_flag shut;
  auto shutdown = [&] { std::call_once(shut, [&] { runs.Shutdown(); }); };
  SignalListener signals([&] {
    ctx.Cancel();
    shutdown();
    std::_Exit(0);
  });

  base::WaitGroup copying;
  base::ThreadSet copy_threads(kMaxCopyViews);
  RememberedIDs ids;
  LineReader reader(0, kMaxLineBytes);
  base::Status ended = base::Ok();
  for (;;) {
    auto line = reader.Next();
    if (!line) {
      ended = std::unexpected(line.error());
      break;
    }
    auto op = DecodeOp(*line);
    if (!op || op->id.empty() || op->id.size() > kMaxIDBytes) continue;
    Result answer;
    answer.id = op->id;
    answer.done = true;
    if (!ids.Accept(op->id)) {
      answer.code = std::string(kInvalid);
      send(answer);
      continue;
    }
    if (op->op == "exec") {
      runs.Exec(op->id, op->exec);
    } else if (op->op == "fs" && op->fs) {
      if (op->fs->call == "copy-view") {
        copying.Add(1);
        FSOp fs = *op->fs;
        bool started = copy_threads.Go([&, fs, answer]() mutable {
          FSAnswer a = PerformFS(ctx, fs, services);
          answer.value = a.value;
          answer.code = a.code;
          send(answer);
          copying.Done();
        });
        if (!started) {
          copying.Done();
          answer.code = std::string(kIOError);
          send(answer);
        }
        continue;
      }
      FSAnswer a = PerformFS(ctx, *op->fs, services);
      answer.value = a.value;
      answer.code = a.code;
      send(answer);
    } else if (op->op == "kill") {
      runs.Kill(op->id, op->kill);
    } else if (op->op == "stop-all") {
      runs.StopAll(EndReason(op->kill ? op->kill->end : ""));
      send(answer);
    } else {
      answer.code = std::string(kInvalid);
      send(answer);
    }
  }
  bool clean = ended.error().Is(base::kEOF);
  if (!clean) ctx.Cancel();
  shutdown();
  copying.Wait();
  copy_threads.Close();
  return clean ? 0 : 1;
}

}  // namespace fernwick::appworker
