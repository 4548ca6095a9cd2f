// The worker's reading task: the runtime's lines, then the reaping of its
// process.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/apps/headless/fetch_broker.h"
#include "core/apps/headless/line_reader.h"
#include "core/apps/headless/texts.h"
#include "core/apps/headless/worker.h"

namespace fernwick::svcrun {

using namespace std::chrono_literals;

namespace {

// Waits until fd is readable or ms pass (-1: no limit); true when readable.
bool PollIn(int fd, int ms) {
  if (fd < 0) return true;
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    int n = poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n != 0;
  }
}

}  // namespace

std::optional<base::Error> Worker::HandleLines(LineReader& reader) {
  std::optional<base::Error> end;
  for (;;) {
    auto got = reader.Take();
    if (!got) break;
    if (!*got) {
      end = got->error();
      break;
    }
    if ((*got)->empty()) continue;
    if (auto m = DecodeLine(**got)) Handle(*m);
  }
  if (!held_.empty()) PassHeldProgress();
  return end;
}

void Worker::PassHeldProgress() {
  for (const std::shared_ptr<CallEntry>& c : std::exchange(held_, {})) {
    std::vector<std::string> data;
    {
      std::lock_guard lk(mu_);
      if (c->done) continue;  // answered: its caller takes them along
      data.swap(c->held);
    }
    for (const std::string& d : data) {
      if (c->progress) c->progress(d);
    }
  }
}

void Worker::ReadLoop() {
  ReadTurn& turn = *turn_;
  bool too_large = false;
  for (;;) {
    turn.TaskTake();
    LineReader& reader = turn.reader();
    if (!reader.Ready()) reader.Fill();
    auto end = HandleLines(reader);
    turn.Give();
    if (end) {
      too_large = end->Is(base::kTooLarge);
      break;
    }
  }
  if (too_large) {
    std::lock_guard lk(mu_);
    too_large_ = true;
    last_error_ = std::string(kReplyTooLargeText);
    KillTreeLocked();
  }
  Reap();
}

void Worker::Reap() {
  // The process is reaped under mu_, so that a kill never reaches a
  // process id taken by another process meanwhile.
  const int exit_fd = proc_.exit_fd();
  if (!PollIn(exit_fd, 2000)) {
    // Its output ended but it runs on: it is not going to answer anything.
    KillTree();
    PollIn(exit_fd, -1);
  }
  std::map<std::string, std::shared_ptr<CallEntry>> calls;
  std::string stopping;
  bool too_large;
  {
    std::lock_guard lk(mu_);
    const auto status = proc_.Wait();
    exited_ = true;
    calls.swap(calls_);
    power_.clear();  // running power calls end on their own; their replies go nowhere
    stopping = stopping_;
    too_large = too_large_;
    if (idle_ != 0) host_->timers().Cancel(idle_);
    idle_ = 0;
    if (stopping.empty()) {
      status_ = kStopped;
      // The runtime aborts when it cannot have more memory (bubblewrap
      // passes the end on as 128 + the signal).
      if (last_error_.empty() && status && status->code == 128 + SIGABRT) last_error_ = std::string(kOutOfMemoryText);
      if (last_error_.empty()) last_error_ = std::string(kCrashedText);
    }
  }
  if (stopping.empty()) {
    host_->Log(fmt::format("svcrun: {} stopped unexpectedly", spec_.name));
    // The crash is counted before anyone waiting learns of the end, so a
    // caller that tries again meets the service's new record.
    host_->Crashed(shared_from_this());
  }
  base::Error err = too_large               ? ServiceError(kTooLarge, kReplyTooLargeText)
                    : !stopping.empty()     ? ServiceError(stopping, kStoppedText)
                                            : ServiceError(kServiceCrashed, kCrashedText);
  for (auto& [id, c] : calls) {
    bool deliver;
    {
      std::lock_guard lk(mu_);
      deliver = !c->done;
      c->done = true;
    }
    if (deliver) c->result.Put(std::unexpected(err));
  }
  read_done_.Raise();
  ready_.Raise();
}

void Worker::Deliver(const std::string& id, base::Result<std::string> r) {
  std::shared_ptr<CallEntry> c;
  {
    std::lock_guard lk(mu_);
    auto it = calls_.find(id);
    if (it == calls_.end() || it->second->done) return;
    c = it->second;
    c->done = true;
  }
  c->result.Put(std::move(r));
}

void Worker::Handle(Message& m) {
  if (m.type == "ready") {
    {
      std::lock_guard lk(mu_);
      if (status_ != kStarting) return;
      status_ = kRunning;
    }
    ready_.Raise();
    host_->NotifyState(spec_.id);
  } else if (m.type == "result") {
    if (m.ok) {
      Deliver(m.id, m.value.empty() ? std::string("null") : std::move(m.value));
    } else {
      Deliver(m.id, std::unexpected(ServiceError(m.code.empty() ? kServiceFailed : std::string_view(m.code), m.message)));
    }
  } else if (m.type == "progress") {
    std::function<void(std::string_view)> fn;
    {
      std::lock_guard lk(mu_);
      auto it = calls_.find(m.id);
      if (it == calls_.end() || it->second->done) return;
      CallEntry& c = *it->second;
      if (c.hold) {
        if (c.held.empty()) held_.push_back(it->second);
        c.held.push_back(std::move(m.data));
        return;
      }
      fn = c.progress;
    }
    if (fn) fn(m.data);
  } else if (m.type == "boot_error") {
    Failed(ServiceError(kServiceFailed, std::string(kLoadFailedPrefix) + m.message));
    {
      std::lock_guard lk(mu_);
      if (stopping_.empty()) stopping_ = std::string(kServiceFailed);
    }
    CloseInput();
  } else if (m.type == "power_call") {
    PowerCallStart(m);
  } else if (m.type == "power_cancel") {
    std::optional<base::Context> ctx;
    {
      std::lock_guard lk(mu_);
      auto it = power_.find(m.id);
      if (it == power_.end()) return;
      ctx = it->second.ctx;
      power_.erase(it);
    }
    ctx->Cancel();
  }
}

namespace {

Message PowerReplyLine(const std::string& id, PowerReply reply) {
  Message out;
  out.type = "power_reply";
  out.id = id;
  if (reply.ok) {
    out.ok = true;
    out.value = std::move(reply.value);
  } else {
    out.code = reply.code.empty() ? std::string(kUnavailable) : std::move(reply.code);
    out.message = std::move(reply.message);
  }
  return out;
}

}  // namespace

void Worker::PowerCallStart(const Message& m) {
  base::Context ctx = base::WithCancel(base::Background());
  bool stopping, full = false;
  uint64_t serial = 0;
  {
    std::lock_guard lk(mu_);
    stopping = !stopping_.empty();
    if (!stopping) {
      // A repeated id of a power call still running is answered busy rather
      // than taking the running one's place.
      full = power_running_ >= host_->config().max_power_calls_per_service || power_.contains(m.id);
      if (!full) {
        serial = ++power_serial_;
        power_[m.id] = PowerEntry{ctx, serial};
        ++power_running_;
      }
    }
  }
  if (stopping) {
    ctx.Cancel();
    return;
  }
  const auto busy = [&] {
    SendLater(EncodeLine(PowerReplyLine(m.id, PowerReply{.code = std::string(kBusy), .message = std::string(kPowerBusyText)})));
  };
  if (full) {
    busy();
    return;
  }
  auto self = shared_from_this();
  auto task = [self, m, ctx, serial] {
    const Config& cfg = self->host_->config();
    PowerReply reply;
    reply.code = std::string(kUnavailable);
    if (m.power == "net" && m.method == "fetch") {
      reply = cfg.on_fetch ? cfg.on_fetch(ctx, self->spec_.id, m.args) : BrokerFetch(ctx, m.args);
    } else if (cfg.on_power_call) {
      PowerCall call{m.id, m.power, m.method, m.args, [self, id = m.id](std::string_view stream, std::string_view data) {
                       Message ev;
                       ev.type = "power_event";
                       ev.id = id;
                       ev.data = data.empty() ? std::string("null") : std::string(data);
                       ev.stream = std::string(stream);
                       (void)self->Send(EncodeLine(ev));
                     }};
      reply = cfg.on_power_call(ctx, self->spec_.id, call);
    }
    // Out of the table before the reply goes: a service that makes its next
    // call on the reply finds the room this one held.
    self->PowerCallEnded(m.id, serial);
    (void)self->Send(EncodeLine(PowerReplyLine(m.id, std::move(reply))));
    ctx.Cancel();
  };
  if (!host_->Track(TaskKind::kPower, std::move(task))) {
    ctx.Cancel();
    bool closed = host_->Closed();
    PowerCallEnded(m.id, serial);
    {
      std::lock_guard lk(mu_);
      closed = closed || !stopping_.empty();
    }
    // Every power call of all services at once: answered, never dropped
    // (after the manager closed nobody is left to answer).
    if (!closed) busy();
  }
}

void Worker::SendLater(std::string line) {
  bool start = false, flood = false;
  {
    std::lock_guard lk(later_mu_);
    if (later_.size() + line.size() > kMaxQueuedBytes) {
      flood = true;
    } else {
      later_ += line;
      start = !draining_;
      draining_ = true;
    }
  }
  if (flood) {
    std::lock_guard lk(mu_);
    if (last_error_.empty()) last_error_ = std::string(kPowerFloodText);
    KillTreeLocked();  // its output ends, and the reading task reaps it as a crash
    return;
  }
  if (!start) return;
  auto self = shared_from_this();
  if (!host_->Track(TaskKind::kChore, [self] { self->DrainLater(); })) {
    std::lock_guard lk(later_mu_);  // closing: nobody is left to read them
    later_.clear();
    draining_ = false;
  }
}

void Worker::DrainLater() {
  for (;;) {
    std::string lines;
    {
      std::lock_guard lk(later_mu_);
      if (later_.empty()) {
        draining_ = false;
        return;
      }
      lines.swap(later_);
    }
    (void)Send(lines);  // a runtime that stopped takes nothing; the lines go nowhere
  }
}

void Worker::PowerCallEnded(const std::string& id, uint64_t serial) {
  std::lock_guard lk(mu_);
  --power_running_;
  auto it = power_.find(id);
  if (it != power_.end() && it->second.serial == serial) power_.erase(it);
}

}  // namespace fernwick::svcrun
