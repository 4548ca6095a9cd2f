#include "lib/http/server.h"

#include <system_error>

#include "lib/http/server_impl.h"

namespace http {

Server::Server(ServerOptions opts) : impl_(std::make_shared<ServerImpl>(std::move(opts))) {}

Server::~Server() { Close(); }

void Server::Serve(std::shared_ptr<Listener> l) {
  std::lock_guard lk(impl_->mu);
  if (impl_->shutting_down) {
    l->Close();
    return;
  }
  try {
    impl_->accept_threads.emplace_back([impl = impl_.get(), l] { impl->AcceptLoop(l); });
  } catch (const std::system_error& e) {
    impl_->Log(fmt::format("http: cannot serve {}: {}", l->Addr(), e.what()));
    l->Close();
    return;
  }
  impl_->listeners.push_back(l);
}

base::Status Server::Shutdown(std::chrono::steady_clock::time_point deadline) {
  ServerImpl& s = *impl_;
  std::vector<std::shared_ptr<Listener>> ls;
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<ServerImpl::ConnState>> idle;
  std::vector<base::Context> streams;
  {
    std::lock_guard lk(s.mu);
    s.shutting_down = true;
    ls = s.listeners;
    threads.swap(s.accept_threads);
    s.cv.notify_all();
  }
  for (auto& l : ls) l->Close();
  for (auto& t : threads) t.join();

  // Idle connections end now, before any wait; streams are told to end;
  // busy requests end after their current answer.
  size_t cut = 0;
  {
    std::lock_guard lk(s.mu);
    for (auto& sp : s.slots) {
      ServerImpl::Slot& slot = *sp;
      std::lock_guard sl(slot.mu);
      std::vector<uint64_t> parked;
      for (auto& [id, c] : slot.conns) {
        if (c->state == ServerImpl::State::kParked) {
          parked.push_back(id);
        } else if (c->streaming) {
          streams.push_back(c->request_ctx);
        }
      }
      for (uint64_t id : parked) idle.push_back(s.EraseFromSlotLocked(slot, id));
      slot.deadlines.clear();
    }
    for (auto& c : idle) s.Drop(*c, true);
  }
  for (auto& ctx : streams) ctx.Cancel();
  for (auto& c : idle) c->conn->Close();
  idle.clear();
  {
    std::unique_lock lk(s.mu);
    if (!s.cv.wait_until(lk, deadline, [&] { return s.HeldLocked() == 0; })) {
      cut = s.HeldLocked();
      for (auto& sp : s.slots) {
        std::lock_guard sl(sp->mu);
        for (auto& [id, c] : sp->conns) c->conn->Shutdown();
      }
    }
  }
  if (cut > 0) {
    // Handlers past the deadline: their contexts end, their reads and writes
    // fail, and they are waited for.
    s.ctx.Cancel();
    std::unique_lock lk(s.mu);
    s.cv.wait(lk, [&] { return s.HeldLocked() == 0; });
  }

  s.StopWorkers();
  if (cut == 0) return base::Ok();
  return base::Fail(fmt::format("http: shutdown deadline passed: {} requests cut", cut), base::kTimeout);
}

void Server::Close() { (void)Shutdown(std::chrono::steady_clock::now()); }

size_t Server::open_connections() const {
  std::lock_guard lk(impl_->mu);
  return impl_->open.load();
}

size_t Server::idle_connections() const {
  return impl_->IdleCount();
}

size_t Server::worker_threads() const {
  std::lock_guard lk(impl_->mu);
  return impl_->workers.size();
}

}  // namespace http
