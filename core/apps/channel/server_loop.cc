// The Server's loop: epoll over every connection, the listening socket and
// the wake descriptor (edge-triggered for connections), with the deadlines
// in a min-heap.
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/apps/channel/link.h"
#include "core/apps/channel/server.h"

namespace fernwick::pageapps {

namespace {
constexpr uint64_t kWakeKey = 0, kListenKey = 1;
// Reads on one connection before the others get their turn.
constexpr int kReadsPerTurn = 16;
}  // namespace

namespace {
// The Server whose loop runs on this thread, if any.
thread_local const Server* loop_server = nullptr;
}  // namespace

int Server::IdleFd() {
  const Server* s = loop_server;
  if (s == nullptr || s->handling_ == nullptr || s->handling_->Holds()) return -1;
  if (s->others_waiting_ || !s->ready_.empty()) return -1;
  // A connection is often due a write with nothing queued (a socket that
  // came readable is writable too): only bytes waiting count.
  for (uint64_t key : s->to_write_) {
    auto it = s->links_.find(key);
    if (it == s->links_.end()) continue;
    std::lock_guard lock(it->second->out_mu);
    if (it->second->out_at < it->second->out.size()) return -1;
  }
  return s->ep_;
}

void Server::Loop() {
  loop_server = this;
  epoll_event events[64];
  for (;;) {
    int n = ::epoll_wait(ep_, events, 64, Timeout(Clock::now()));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; i++) {
      uint64_t key = events[i].data.u64;
      uint32_t got = events[i].events;
      if (key == kWakeKey) {
        uint64_t count;
        (void)!::read(wake_, &count, sizeof count);
        woken_ = false;
        continue;
      }
      if (key == kListenKey) {
        Accept();
        continue;
      }
      auto it = links_.find(key >> 1);
      if (it == links_.end()) continue;
      const LinkPtr& link = it->second;
      bool write_side = (key & 1) != 0 || link->conn->is_socket();
      if ((key & 1) == 0 && (got & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) != 0) {
        link->readable = true;
        ready_.push_back(link->key);
      }
      if (write_side && (got & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0) WriteSoon(*link);
    }
    std::vector<std::function<void()>> posts;
    std::vector<std::weak_ptr<Link>> dirty;
    bool stopping;
    {
      std::lock_guard lock(mu_);
      posts.swap(posts_);
      dirty.swap(dirty_);
      stopping = stopping_;
    }
    for (auto& fn : posts) fn();
    for (auto& weak : dirty) {
      if (auto link = weak.lock()) {
        {
          std::lock_guard lock(link->out_mu);
          link->dirty = false;
        }
        WriteSoon(*link);
      }
    }
    if (stopping) break;
    std::vector<uint64_t> turn;
    turn.swap(ready_);
    // others_after[i]: another connection comes after turn[i] in this turn
    // (one may be in it twice, read ready and resumed). One pass from the end.
    std::vector<bool> others_after(turn.size(), false);
    for (size_t i = turn.size(); i-- > 1;)
      others_after[i - 1] = turn[i] != turn[i - 1] || others_after[i];
    for (size_t i = 0; i < turn.size(); ++i) {
      auto it = links_.find(turn[i]);
      if (it == links_.end()) continue;
      LinkPtr link = it->second;  // Finish drops the map's
      others_waiting_ = others_after[i];
      Pump(link);
    }
    others_waiting_ = false;
    std::vector<uint64_t> writes;
    writes.swap(to_write_);
    for (uint64_t key : writes) {
      auto it = links_.find(key);
      if (it == links_.end()) continue;
      LinkPtr link = it->second;
      Write(link);
    }
    Expire(Clock::now());
  }
  // Stop closed the pool first, so what was posted last is here; after
  // loop_ended_ nothing more can be.
  std::vector<std::function<void()>> posts;
  {
    std::lock_guard lock(mu_);
    loop_ended_ = true;
    posts.swap(posts_);
  }
  for (auto& fn : posts) fn();
  std::vector<LinkPtr> all;
  for (auto& [key, link] : links_) all.push_back(link);
  for (auto& link : all) Finish(link);
  if (listen_fd_ >= 0) ::epoll_ctl(ep_, EPOLL_CTL_DEL, listen_fd_, nullptr);
}

void Server::Accept() {
  for (int i = 0; i < 64; i++) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      auto conn = Conn::Socket(fd);
      if (!conn) continue;
      if (count_ >= kMaxWindowConns) {
        (*conn)->Close();
        continue;
      }
      count_++;
      Open(std::make_shared<Link>(*conn, false));
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    Log(base::Error::FromErrno("pageapps: no longer accepting windows", errno).message());
    ::epoll_ctl(ep_, EPOLL_CTL_DEL, listen_fd_, nullptr);
    listen_fd_ = -1;
    return;
  }
}

void Server::Open(const LinkPtr& link) {
  link->key = next_key_++;
  links_[link->key] = link;
  Conn& c = *link->conn;
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET | (c.is_socket() ? EPOLLOUT : 0u);
  ev.data.u64 = link->key << 1;
  bool ok = ::epoll_ctl(ep_, EPOLL_CTL_ADD, c.read_fd(), &ev) == 0;
  if (ok && !c.is_socket()) {
    ev.events = EPOLLOUT | EPOLLET;
    ev.data.u64 = (link->key << 1) | 1;
    ok = ::epoll_ctl(ep_, EPOLL_CTL_ADD, c.write_fd(), &ev) == 0;
  }
  if (c.is_socket()) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(c.read_fd(), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) {
      link->peer_uid = cred.uid;
      link->peer_known = true;
    }
  }
  if (!ok) return Finish(link);
  link->read_deadline = Clock::now() + (link->from_child ? child_hello_limit : hello_limit);
  Arm(*link);
  ready_.push_back(link->key);
}

void Server::Pump(const LinkPtr& link) {
  for (int reads = 0; link->readable && link->Reading() && !link->busy && !link->paused; reads++) {
    if (reads == kReadsPerTurn) {
      ready_.push_back(link->key);
      break;
    }
    size_t max = link->state == Link::State::kHello ? kHelloBuffer : kMaxFrame;
    auto got = link->in.Fill(*link->conn, max);
    if (got == LineBuffer::Got::kNothing) {
      link->readable = false;
    } else if (got != LineBuffer::Got::kBytes) {
      End(link);
      break;
    }
    Lines(link);
    // The answers to what was just read go out before the next read, so
    // the window takes them in while the loop decodes what follows.
    Write(link);
  }
}

void Server::Ask(const LinkPtr& link, std::function<std::function<void()>()> work) {
  link->busy = true;
  uint64_t ask = ++link->asks;
  bool queued = pool_.Go([this, link, ask, work = std::move(work)] {
    auto then = work();
    Post([this, link, ask, then = std::move(then)] {
      if (then) then();
      // What then did may have asked again (a launch asks for its session):
      // reading waits for that answer too.
      if (link->asks == ask) Resume(link);
    });
  });
  if (!queued) Finish(link);
}

void Server::Resume(const LinkPtr& link) {
  link->busy = false;
  if (link->state == Link::State::kDone) return;
  // The lines already read come first.
  Lines(link);
  ready_.push_back(link->key);
}

void Server::Reply(const LinkPtr& link, const std::string& line) {
  std::lock_guard lock(link->out_mu);
  if (link->out_at == link->out.size()) {
    link->out.clear();
    link->out_at = 0;
  }
  link->out += line;
  WriteSoon(*link);
}

void Server::WriteSoon(Link& link) {
  if (link.write_due) return;
  link.write_due = true;
  to_write_.push_back(link.key);
}

void Server::Write(const LinkPtr& link) {
  link->write_due = false;
  if (link->state == Link::State::kDone) return;
  bool failed, left, moved = false;
  size_t waiting;
  {
    std::lock_guard lock(link->out_mu);
    while (!link->failed && link->out_at < link->out.size()) {
      ssize_t put = link->conn->Write(link->out.data() + link->out_at, link->out.size() - link->out_at);
      if (put > 0) {
        link->out_at += static_cast<size_t>(put);
        moved = true;
        continue;
      }
      if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) link->failed = true;
      break;
    }
    failed = link->failed;
    left = link->out_at < link->out.size();
    if (!left) {
      link->out.clear();
      link->out_at = 0;
      if (link->out.capacity() > (1u << 20)) std::string().swap(link->out);
    } else if (link->out_at >= 64 * 1024 && link->out_at > link->out.size() / 2) {
      link->out.erase(0, link->out_at);  // what was written goes before the queue grows on
      link->out_at = 0;
    }
    waiting = link->out.size() - link->out_at;
  }
  if (failed) return Finish(link);
  // A window that does not take in its answers is not read from until it does.
  if (waiting > kPauseReadingAt) {
    link->paused = true;
  } else if (link->paused) {
    link->paused = false;
    ready_.push_back(link->key);
  }
  if (!left) {
    link->write_deadline.reset();
    if (link->state == Link::State::kClosing) Finish(link);
    return;
  }
  if (moved || !link->write_deadline) {
    link->write_deadline = Clock::now() + write_limit;
    Arm(*link);
  }
}

void Server::End(const LinkPtr& link) {
  if (link->state == Link::State::kClosing || link->state == Link::State::kDone) return;
  link->state = Link::State::kClosing;
  link->read_deadline.reset();
  {
    std::lock_guard lock(link->out_mu);
    link->open = false;
  }
  WriteSoon(*link);
  if (!link->write_deadline) {
    link->write_deadline = Clock::now() + write_limit;
    Arm(*link);
  }
}

void Server::Finish(const LinkPtr& link) {
  if (link->state == Link::State::kDone) return;
  link->state = Link::State::kDone;
  {
    std::lock_guard lock(link->out_mu);
    link->open = false;
  }
  Conn& c = *link->conn;
  if (!c.closed()) {
    ::epoll_ctl(ep_, EPOLL_CTL_DEL, c.read_fd(), nullptr);
    if (!c.is_socket()) ::epoll_ctl(ep_, EPOLL_CTL_DEL, c.write_fd(), nullptr);
  }
  c.Close();
  if (link->registered) {
    std::lock_guard lock(mu_);
    auto it = conns_.find(link->hello.id);
    if (it != conns_.end() && it->second == link) conns_.erase(it);
  }
  if (link->session) {
    link->session->Close();
    link->session.reset();
  }
  if (link->registered && reseal && link->held && !(link->hello.v > 2 && link->held->loader > 0)) {
    Record r = *link->held;
    auto fn = reseal;
    if (!pool_.Go([fn, r] { fn(r); })) fn(r);  // the pool is closed or full: here, then
  }
  links_.erase(link->key);
  count_--;
  link->MarkDone();
  if (link->ended) {
    auto ended = std::move(link->ended);
    ended();
  }
}

void Server::Arm(Link& link) {
  std::optional<Clock::time_point> at = link.read_deadline;
  if (link.write_deadline && (!at || *link.write_deadline < *at)) at = link.write_deadline;
  if (!at || (link.queued && *link.queued <= *at)) return;
  link.queued = at;
  heap_.push_back({*at, link.key});
  std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
}

void Server::Expire(Clock::time_point now) {
  while (!heap_.empty() && heap_.front().at <= now) {
    Due due = heap_.front();
    std::pop_heap(heap_.begin(), heap_.end(), std::greater<>());
    heap_.pop_back();
    auto it = links_.find(due.key);
    if (it == links_.end() || it->second->queued != due.at) continue;  // stale
    LinkPtr link = it->second;
    link->queued.reset();
    bool passed = (link->read_deadline && *link->read_deadline <= now) ||
                  (link->write_deadline && *link->write_deadline <= now);
    if (!passed) {
      Arm(*link);
      continue;
    }
    link->conn->Expire();  // a child is killed
    Finish(link);
  }
  // Entries of ended connections and of deadlines moved earlier wait until
  // their time; rebuild when they outnumber the live ones.
  if (heap_.size() > 4 * links_.size() + 64) {
    heap_.clear();
    for (auto& [key, link] : links_) {
      link->queued.reset();
      Arm(*link);
    }
  }
}

int Server::Timeout(Clock::time_point now) const {
  if (!ready_.empty() || !to_write_.empty()) return 0;
  if (heap_.empty()) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(heap_.front().at - now).count();
  if (left <= 0) return 0;
  return left > 1'000'000 ? 1'000'000 : static_cast<int>(left);
}

}  // namespace fernwick::pageapps
