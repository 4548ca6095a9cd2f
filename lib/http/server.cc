#include "lib/http/server.h"

#include "lib/http/server_impl.h"
#include "lib/http/worker_pool.h"

namespace http {

Server::Server(ServerOptions opts) : impl_(std::make_shared<Impl>(std::move(opts))) {}

Server::~Server() {
  Close();
  std::vector<std::thread> threads;
  {
    std::lock_guard lk(impl_->mu);
    threads.swap(impl_->accept_threads);
  }
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

void Server::Serve(std::shared_ptr<Listener> l) {
  std::lock_guard lk(impl_->mu);
  if (impl_->shutting_down) {
    l->Close();
    return;
  }
  impl_->listeners.push_back(l);
  impl_->accept_threads.emplace_back([impl = impl_, l] { impl->AcceptLoop(l); });
}

void Server::Impl::AcceptLoop(std::shared_ptr<Listener> l) {
  for (;;) {
    {
      std::unique_lock lk(mu);
      cv.wait(lk, [&] { return shutting_down || conns.size() < opts.max_connections; });
      if (shutting_down) return;
    }
    auto c = l->Accept();
    if (!c) {
      // Passing shortages are retried by the listener; what reaches here ends it.
      if (c.error().Is(base::kClosed)) return;
      if (opts.serve_error) {
        opts.serve_error(l->Addr(), c.error());
      } else {
        Log(fmt::format("http: accept on {}: {}", l->Addr(), c.error().message()));
      }
      return;
    }
    // Counted here, before a worker takes it, so that the cap is exact.
    uint64_t id;
    {
      std::lock_guard lk(mu);
      id = ++next_id;
      if (!shutting_down) conns[id] = Entry{c->get(), true};
    }
    if (!Tracked(id)) continue;  // stopping: the connection closes unread
    RunOnWorker([self = shared_from_this(), id, conn = std::move(*c)]() mutable { ServeConn(self, id, std::move(conn)); });
  }
}

bool Server::Impl::Tracked(uint64_t id) {
  std::lock_guard lk(mu);
  return conns.count(id) > 0;
}

void Server::Impl::Untrack(uint64_t id) {
  std::lock_guard lk(mu);
  conns.erase(id);
  cv.notify_all();
}

bool Server::Impl::SetIdle(uint64_t id, bool idle) {
  std::lock_guard lk(mu);
  auto it = conns.find(id);
  if (it == conns.end()) return false;
  if (idle && shutting_down) return false;
  it->second.idle = idle;
  return true;
}

base::Status Server::Shutdown(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::shared_ptr<Listener>> ls;
  std::vector<std::thread> threads;
  {
    std::lock_guard lk(impl_->mu);
    impl_->shutting_down = true;
    ls = impl_->listeners;
    threads.swap(impl_->accept_threads);
    impl_->cv.notify_all();
  }
  for (auto& l : ls) l->Close();
  for (auto& t : threads)
    if (t.joinable()) t.join();
  std::unique_lock lk(impl_->mu);
  for (;;) {
    // Idle connections end now; busy ones end after their current answer.
    for (auto& [id, e] : impl_->conns)
      if (e.idle) e.conn->Shutdown();
    if (impl_->conns.empty()) return base::Ok();
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    impl_->cv.wait_until(lk, std::min(deadline, now + std::chrono::milliseconds(50)));
  }
  size_t left = impl_->conns.size();
  for (auto& [id, e] : impl_->conns) e.conn->Shutdown();
  lk.unlock();
  impl_->ctx.Cancel();
  return base::Fail(fmt::format("http: shutdown deadline passed with {} connections still open", left),
                    base::kTimeout);
}

void Server::Close() { (void)Shutdown(std::chrono::steady_clock::now()); }

size_t Server::open_connections() const {
  std::lock_guard lk(impl_->mu);
  return impl_->conns.size();
}

}  // namespace http
