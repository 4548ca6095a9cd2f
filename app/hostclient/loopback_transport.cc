#include "app/hostclient/loopback_transport.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace fernwick::app::hostclient {

// What a transfer's thread shares with the loop: its cancellation and the
// stream bytes handed over but not yet taken.
struct LoopbackTransport::Flow {
  base::Context ctx = base::WithCancel(base::Background());
  std::mutex mu;
  std::condition_variable cv;
  size_t in_flight = 0;

  void Taken(size_t n) {
    std::lock_guard lk(mu);
    in_flight -= n;
    cv.notify_all();
  }
  // Waits until n more bytes may be handed over; false once cancelled.
  bool Reserve(size_t n, size_t limit) {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return in_flight == 0 || in_flight + n <= limit || ctx.Done(); });
    if (ctx.Done()) return false;
    in_flight += n;
    return true;
  }
  void Cancel() {
    ctx.Cancel();
    std::lock_guard lk(mu);
    cv.notify_all();
  }
};

LoopbackTransport::LoopbackTransport(loop::Loop& loop, Limits limits)
    : loop_(loop), limits_(limits), request_threads_(limits.requests), stream_threads_(limits.streams) {}

LoopbackTransport::~LoopbackTransport() {
  alive_.reset();
  for (auto& [id, flow] : flows_) flow->Cancel();
  request_threads_.Close();
  stream_threads_.Close();
}

void LoopbackTransport::Send(LoopbackRequest req, std::function<void(std::optional<LoopbackAnswer>)> done) {
  const uint64_t id = next_id_++;
  auto flow = std::make_shared<Flow>();
  req.http.context = flow->ctx;
  pending_[id] = std::move(done);
  flows_[id] = flow;
  std::weak_ptr<int> alive = alive_;
  const size_t maxBody = limits_.maxBody;
  auto post = [this, alive, id](std::optional<LoopbackAnswer> answer) {
    loop_.Post([this, alive, id, answer = std::move(answer)]() mutable {
      if (alive.lock()) Finish(id, std::move(answer));
    });
  };
  bool started = request_threads_.Go([this, req = std::move(req), post, maxBody]() mutable {
    req.http.body = req.body;
    auto resp = client_.Do(req.http);
    if (!resp) return post(std::nullopt);
    auto body = (*resp)->ReadBody(maxBody + 1);
    if (!body || body->size() > maxBody) return post(std::nullopt);
    post(LoopbackAnswer{(*resp)->status, std::move(*body)});
  });
  if (!started) post(std::nullopt);
}

void LoopbackTransport::Finish(uint64_t id, std::optional<LoopbackAnswer> answer) {
  flows_.erase(id);
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  auto done = std::move(it->second);
  pending_.erase(it);
  // The last use of this object: done may drop the owner of the transport.
  done(std::move(answer));
}

uint64_t LoopbackTransport::Open(LoopbackRequest req) {
  const uint64_t id = next_id_++;
  auto flow = std::make_shared<Flow>();
  req.http.context = flow->ctx;
  flows_[id] = flow;
  std::weak_ptr<int> alive = alive_;
  auto end = [this, alive, id] {
    loop_.Post([this, alive, id] {
      if (!alive.lock()) return;
      flows_.erase(id);
      auto cb = onEnd;  // the call may drop the transport's owner
      if (cb) cb(id);
    });
  };
  const size_t limit = limits_.maxInFlight;
  bool started = stream_threads_.Go([this, req = std::move(req), flow, alive, id, end, limit]() mutable {
    req.http.body = req.body;
    auto resp = client_.Do(req.http);
    if (!resp) return end();
    loop_.Post([this, alive, id, status = (*resp)->status] {
      if (!alive.lock()) return;
      auto cb = onHead;  // the call may drop the transport's owner
      if (cb) cb(id, status);
    });
    char buf[16384];
    for (;;) {
      auto n = (*resp)->body().Read(buf, sizeof buf);
      if (!n || *n == 0) break;
      if (!flow->Reserve(*n, limit)) break;
      loop_.Post([this, alive, id, flow, bytes = std::string(buf, *n)]() mutable {
        flow->Taken(bytes.size());
        if (!alive.lock()) return;
        auto cb = onData;  // the call may drop the transport's owner
        if (cb) cb(id, std::move(bytes));
      });
    }
    end();
  });
  if (!started) end();
  return id;
}

void LoopbackTransport::Cancel(uint64_t id) {
  auto it = flows_.find(id);
  if (it != flows_.end()) it->second->Cancel();
}

}  // namespace fernwick::app::hostclient
