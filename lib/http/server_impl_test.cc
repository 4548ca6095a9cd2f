// The connection cap: connections past it wait in the listen queue while
// the server's handlers are held, and many coming at once, on one listener
// or several, never pass it. And a connection a poller takes from its
// slot's ready queue is its own, whichever poller queued it.
#include "lib/http/server_impl.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/http/dial.h"
#include "lib/http/server.h"

namespace http {
namespace {

// Handlers that wait until released, counting how many run at once.
class HeldHandlers {
 public:
  void Run() {
    std::unique_lock lk(mu_);
    ++running_;
    most_ = std::max(most_, running_);
    cv_.notify_all();
    cv_.wait(lk, [&] { return released_; });
    --running_;
  }
  bool UntilRunning(int n) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, std::chrono::seconds(10), [&] { return running_ >= n; });
  }
  void Release() {
    std::lock_guard lk(mu_);
    released_ = true;
    cv_.notify_all();
  }
  int most() {
    std::lock_guard lk(mu_);
    return most_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int running_ = 0, most_ = 0;
  bool released_ = false;
};

std::unique_ptr<Conn> Ask(int port) {
  auto c = DialTCP("127.0.0.1", port, base::Background(), {});
  EXPECT_TRUE(c.has_value());
  if (!c) return nullptr;
  EXPECT_TRUE((*c)->Write("GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"));
  return std::move(*c);
}

// The whole answer up to the server's close.
std::string Answer(Conn& c) {
  c.SetReadDeadline(Conn::TimePoint::clock::now() + std::chrono::seconds(10));
  std::string out;
  char buf[4096];
  for (;;) {
    auto n = c.Read(buf, sizeof buf);
    if (!n || *n == 0) return out;
    out.append(buf, *n);
  }
}

TEST(ServerAcceptTest, AtTheCapTheRestWaitQueuedUntilRoomAndAreAllServed) {
  // A cap of three: with three handlers held (and with four slots, a
  // worker free to serve more) no connection past the cap is taken; once
  // the held ones end, every queued one is served.
  for (size_t slots : {1u, 4u}) {
    SCOPED_TRACE(fmt::format("{} slots", slots));
    auto l = ListenTCP("127.0.0.1", 0);
    ASSERT_TRUE(l.has_value());
    const int port = ListenerPort(**l);
    HeldHandlers held;
    ServerOptions o;
    o.poll_slots = slots;
    o.max_connections = 3;
    Server* self = nullptr;
    size_t most_open = 0;
    std::mutex mu;
    o.handler = [&](ResponseWriter& w, Request& r) {
      {
        std::lock_guard lk(mu);
        most_open = std::max(most_open, self->open_connections());
      }
      if (r.path() == "/") held.Run();
      (void)w.Write("ok");
    };
    Server server(o);
    self = &server;
    server.Serve(*l);
    std::vector<std::unique_ptr<Conn>> first;
    for (int i = 0; i < 3; ++i) first.push_back(Ask(port));
    ASSERT_TRUE(held.UntilRunning(3));
    std::vector<std::unique_ptr<Conn>> queued;
    for (int i = 0; i < 6; ++i) queued.push_back(Ask(port));
    // A server past its cap would take them and start their handlers
    // while these wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.open_connections(), 3u);
    held.Release();
    for (auto* group : {&first, &queued})
      for (auto& c : *group) {
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(Answer(*c).ends_with("\r\n\r\nok"));
      }
    EXPECT_EQ(held.most(), 3);
    EXPECT_LE(most_open, 3u);
    EXPECT_TRUE(server.Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
  }
}

TEST(ServerAcceptTest, SeveralListenersTogetherStayWithinTheCap) {
  // A cap of one over two listeners: each accept thread looked for room
  // while none was open and waits for a connection. The first one's
  // connection takes the place; the second one's, taken by its own thread,
  // waits unserved until that one closes.
  auto a = ListenTCP("127.0.0.1", 0);
  auto b = ListenTCP("127.0.0.1", 0);
  ASSERT_TRUE(a.has_value() && b.has_value());
  HeldHandlers held;
  ServerOptions o;
  o.poll_slots = 2;
  o.max_connections = 1;
  o.handler = [&](ResponseWriter& w, Request&) {
    held.Run();
    (void)w.Write("ok");
  };
  Server server(o);
  server.Serve(*a);
  server.Serve(*b);
  auto first = Ask(ListenerPort(**a));
  ASSERT_TRUE(held.UntilRunning(1));
  auto second = Ask(ListenerPort(**b));
  // A server past its cap would start the second one's handler meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server.open_connections(), 1u);
  held.Release();
  for (auto* c : {&first, &second}) {
    ASSERT_NE(*c, nullptr);
    EXPECT_TRUE(Answer(**c).ends_with("\r\n\r\nok"));
  }
  EXPECT_EQ(held.most(), 1);
  EXPECT_TRUE(server.Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
}

TEST(ServerAcceptTest, ConnectionsComingAtOnceStayWithinTheCap) {
  // Many clients asking at once, each with a new connection, over four
  // slots: the handlers never see more open than the cap, and every one is
  // answered.
  auto l = ListenTCP("127.0.0.1", 0);
  ASSERT_TRUE(l.has_value());
  const int port = ListenerPort(**l);
  ServerOptions o;
  o.poll_slots = 4;
  o.max_connections = 5;
  Server* self = nullptr;
  std::atomic<size_t> most_open{0};
  o.handler = [&](ResponseWriter& w, Request&) {
    size_t now = self->open_connections();
    size_t seen = most_open.load();
    while (now > seen && !most_open.compare_exchange_weak(seen, now)) {
    }
    (void)w.Write("ok");
  };
  Server server(o);
  self = &server;
  server.Serve(*l);
  constexpr int kClients = 12, kEach = 40;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&] {
      for (int k = 0; k < kEach; ++k) {
        auto c = Ask(port);
        if (c && Answer(*c).ends_with("\r\n\r\nok")) answered.fetch_add(1);
      }
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered.load(), kClients * kEach);
  EXPECT_LE(most_open.load(), 5u);
  EXPECT_TRUE(server.Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
}

TEST(ServerPoolTest, AConnectionQueuedByAnotherPollerIsServedAsTheTakersOwn) {
  // A poller that gives its slot up (its handler became a stream) leaves
  // the connections it had taken in the slot's ready queue for the next
  // one. Here the connection is queued under the name of a worker that
  // no longer polls: the worker that serves it must count as its own, so
  // that when its handler becomes a stream that worker leaves the slot to
  // another and counts as streaming.
  ServerOptions o;
  o.poll_slots = 1;
  std::mutex mu;
  std::condition_variable cv;
  bool checked = false, released = false, streaming = false, kept_slot = true;
  std::shared_ptr<ServerImpl> impl;
  o.handler = [&](ResponseWriter& w, Request&) {
    (void)w.Write("data: x\n\n");
    (void)w.Flush();
    {
      std::lock_guard lk(impl->mu);
      for (auto& [id, worker] : impl->workers) {
        if (worker.thread.get_id() != std::this_thread::get_id()) continue;
        streaming = worker.streaming;
        std::lock_guard sl(impl->slots[0]->mu);
        kept_slot = impl->slots[0]->poller == id;
      }
    }
    std::unique_lock lk(mu);
    checked = true;
    cv.notify_all();
    cv.wait(lk, [&] { return released; });
  };
  impl = std::make_shared<ServerImpl>(o);
  auto l = ListenTCP("127.0.0.1", 0);
  ASSERT_TRUE(l.has_value());
  auto client = DialTCP("127.0.0.1", ListenerPort(**l), base::Background(), {});
  ASSERT_TRUE(client.has_value());
  auto taken = (*l)->Accept();
  ASSERT_TRUE(taken.has_value());
  ASSERT_TRUE(impl->Adopt(std::move(*taken)));
  ServerImpl::Slot& s = *impl->slots[0];
  {
    // The request comes while the connection is moved to the ready queue:
    // its event, when the poller sees it, finds it held.
    std::lock_guard sl(s.mu);
    ASSERT_EQ(s.conns.size(), 1u);
    ServerImpl::ConnState& c = *s.conns.begin()->second;
    ASSERT_TRUE((*client)->Write("GET / HTTP/1.1\r\nHost: t\r\n\r\n"));
    impl->UnparkLocked(c);
    c.state = ServerImpl::State::kHeld;
    c.worker = 999999;  // no such worker
    ++s.held;
    s.ready.push_back(s.conns.begin()->second);
  }
  uint64_t one = 1;
  ASSERT_EQ(::write(s.kick_fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(10), [&] { return checked; }));
    EXPECT_TRUE(streaming);
    EXPECT_FALSE(kept_slot);
    released = true;
    cv.notify_all();
  }
  (*client)->Close();
  // The pool stops as a server's shutdown ends it, once the worker has
  // seen the close (nothing tells the server's condition while it is not
  // stopping).
  for (int i = 0; i < 10000; ++i) {
    {
      std::lock_guard lk(impl->mu);
      if (impl->HeldLocked() == 0) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  {
    std::lock_guard lk(impl->mu);
    EXPECT_EQ(impl->HeldLocked(), 0u);
    impl->shutting_down = true;
  }
  impl->StopWorkers();
}

}  // namespace
}  // namespace http
