#include "core/apps/channel/server.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/apps/channel/link.h"

namespace fernwick::pageapps {

Server::Server() {
  ep_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  bool ready = ep_ >= 0 && wake_ >= 0;
  if (ready) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    ready = ::epoll_ctl(ep_, EPOLL_CTL_ADD, wake_, &ev) == 0;
  }
  if (ready) {
    try {
      loop_ = std::thread([this] { Loop(); });
      loop_id_ = loop_.get_id();
    } catch (const std::system_error&) {
      ready = false;
    }
  }
  if (!ready) {
    // Without its loop the server serves nothing: every connection is
    // closed unanswered.
    std::lock_guard lock(mu_);
    stopping_ = loop_ended_ = true;
  }
}

Server::~Server() {
  Stop();
  if (ep_ >= 0) ::close(ep_);
  if (wake_ >= 0) ::close(wake_);
}

void Server::Log(const std::string& line) {
  if (log) log(line);
}

void Server::Stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  // The pool ends first: the answers of its last tasks reach the loop, which
  // then closes every connection.
  pool_.Close();
  Wake();
  if (loop_.joinable() && std::this_thread::get_id() != loop_id_) loop_.join();
}

void Server::Wake() {
  if (woken_.exchange(true)) return;
  uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
}

bool Server::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    if (loop_ended_) return false;
    posts_.push_back(std::move(fn));
  }
  Wake();
  return true;
}

bool Server::Add(LinkPtr link) {
  {
    std::lock_guard lock(mu_);
    if (stopping_ || count_ >= kMaxWindowConns) {
      link->conn->Close();
      return false;
    }
    count_++;
  }
  if (!Post([this, link] { Open(link); })) {
    count_--;
    link->conn->Close();
    return false;
  }
  return true;
}

void Server::Serve(int listen_fd) {
  Post([this, listen_fd] {
    if (listen_fd_ >= 0) return;
    int flags = ::fcntl(listen_fd, F_GETFL);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 1;
    if (flags < 0 || ::fcntl(listen_fd, F_SETFL, flags | O_NONBLOCK) != 0 ||
        ::epoll_ctl(ep_, EPOLL_CTL_ADD, listen_fd, &ev) != 0) {
      Log(base::Error::FromErrno("pageapps: cannot accept windows", errno).message());
      return;
    }
    listen_fd_ = listen_fd;
  });
}

bool Server::Accepted(int fd) {
  auto conn = Conn::Socket(fd);
  if (!conn) return false;
  return Add(std::make_shared<Link>(*conn, false));
}

bool Server::ServeChild(std::shared_ptr<Conn> conn, const std::string& id, const std::string& secret,
                        std::function<void()> ended) {
  auto link = std::make_shared<Link>(std::move(conn), true);
  link->child_id = id;
  link->child_secret = secret;
  link->ended = std::move(ended);
  return Add(link);
}

void Server::ServeChild(std::shared_ptr<Conn> conn, const std::string& id, const std::string& secret) {
  auto over = std::make_shared<Link>(nullptr, true);  // only its done flag is used
  if (!ServeChild(std::move(conn), id, secret, [over] { over->MarkDone(); })) return;
  over->WaitDone(std::nullopt);
}

void Server::ExpectChild(const std::string& id, const std::string& secret) {
  std::lock_guard lock(mu_);
  child_secrets_[id] = secret;
}

void Server::ForgetChild(const std::string& id, const std::string& secret) {
  std::lock_guard lock(mu_);
  auto it = child_secrets_.find(id);
  if (it != child_secrets_.end() && it->second == secret) child_secrets_.erase(it);
}

Server::LinkPtr Server::Find(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = conns_.find(id);
  return it == conns_.end() ? nullptr : it->second;
}

bool Server::Send(const LinkPtr& link, const pageapps::Frame& f) {
  bool on_loop = std::this_thread::get_id() == loop_id_;
  bool wake = false;
  bool accepted = true;
  {
    std::lock_guard lock(link->out_mu);
    if (!link->open || link->failed) return false;
    bool was_empty = link->out_at == link->out.size();
    if (was_empty) {
      link->out.clear();
      link->out_at = 0;
    }
    // Encoded straight onto what waits; taken back when it makes too much.
    size_t had = link->out.size();
    AppendFrame(&link->out, f);
    link->out += '\n';
    if (link->out.size() - link->out_at > kMaxQueued) {
      link->out.resize(had);
      if (!std::exchange(link->holding, false)) return false;
      // What was held goes out all the same.
      accepted = false;
    } else if (f.follows && !on_loop && (was_empty || link->holding)) {
      link->holding = true;
      return true;
    }
    const bool held = std::exchange(link->holding, false);
    // Writes what fits now; the loop writes the rest.
    auto write_now = [&] {
      while (link->out_at < link->out.size()) {
        ssize_t put = link->conn->Write(link->out.data() + link->out_at, link->out.size() - link->out_at);
        if (put <= 0) {
          if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) link->failed = true;
          break;
        }
        link->out_at += static_cast<size_t>(put);
      }
    };
    if (on_loop) {
      // Written once the lines in hand are handled, so that the replies to
      // them go out in one write; the reply to the link's last frame in hand
      // (a call answered while its reader waited for the answer) goes out at
      // once, before the call's own ending is tidied up.
      if (!f.follows && handling_ == &link->in && !link->in.Holds()) write_now();
    } else if (was_empty || (held && !link->dirty)) {
      // Nothing was queued: write what fits now, leave the rest to the loop.
      write_now();
      wake = link->out_at < link->out.size() || link->failed;
    } else {
      wake = true;
    }
    if (wake && link->dirty) wake = false;  // the loop already knows
    if (wake) link->dirty = true;
  }
  if (on_loop) {
    WriteSoon(*link);
  } else if (wake) {
    {
      std::lock_guard lock(mu_);
      dirty_.push_back(link);
    }
    Wake();
  }
  return accepted;
}

bool Server::Running(const std::string& id) { return Find(id) != nullptr; }

bool Server::Focus(const std::string& id, const std::string& message) {
  auto w = Find(id);
  if (!w) return false;
  pageapps::Frame f;
  f.type = "push";
  f.name = "focus";
  f.message = message;
  return Send(w, f);
}

bool Server::Revoked(const std::string& id, const std::vector<std::string>& powers) {
  auto w = Find(id);
  if (!w) return false;
  pageapps::Frame f;
  f.type = "push";
  f.name = "revoke";
  f.powers = powers;
  return Send(w, f);
}

bool Server::Moved(const std::string& id, const std::string& url_path, const std::string& file) {
  auto w = Find(id);
  if (!w) return false;
  pageapps::Frame f;
  f.type = "moved";
  f.path = url_path;
  f.file = file;
  return Send(w, f);
}

namespace {
pageapps::Frame Push(const char* name) {
  pageapps::Frame f;
  f.type = "push";
  f.name = name;
  return f;
}
}  // namespace

std::pair<bool, bool> Server::Flush(const std::string& id, Duration limit) {
  auto w = Find(id);
  if (!w) return {true, false};
  auto deadline = Clock::now() + limit;
  std::lock_guard one(w->flushing);
  {
    std::lock_guard lock(w->mu);
    w->flushed.reset();
  }
  if (!Send(w, Push("flush"))) return {false, true};
  std::unique_lock lock(w->mu);
  w->cv.wait_until(lock, deadline, [&] { return w->flushed.has_value() || w->done; });
  if (w->flushed) {
    bool saved = *w->flushed;
    w->flushed.reset();
    return {saved, true};
  }
  if (w->done) return {true, false};
  return {false, true};
}

std::map<std::string, bool> Server::FlushAll(Duration limit) {
  std::vector<std::pair<std::string, LinkPtr>> windows;
  {
    std::lock_guard lock(mu_);
    for (auto& [id, w] : conns_) windows.emplace_back(id, w);
  }
  // Every window is asked first, then their answers are awaited until the
  // one deadline: the waits overlap without a thread each.
  auto deadline = Clock::now() + limit;
  std::vector<std::unique_lock<std::mutex>> held;
  std::vector<bool> asked;
  for (auto& [id, w] : windows) {
    held.emplace_back(w->flushing);
    {
      std::lock_guard lock(w->mu);
      w->flushed.reset();
    }
    asked.push_back(Send(w, Push("flush")));
  }
  std::map<std::string, bool> out;
  for (size_t i = 0; i < windows.size(); i++) {
    auto& w = windows[i].second;
    if (!asked[i]) {
      out[windows[i].first] = false;
      continue;
    }
    std::unique_lock lock(w->mu);
    w->cv.wait_until(lock, deadline, [&] { return w->flushed.has_value() || w->done; });
    if (w->flushed) {
      out[windows[i].first] = *w->flushed;
      w->flushed.reset();
    } else if (!w->done) {
      out[windows[i].first] = false;
    }
  }
  return out;
}

bool Server::EndConn(std::shared_ptr<Conn> conn) {
  return Post([this, conn = std::move(conn)] {
    for (auto& [key, link] : links_) {
      if (link->conn != conn && link->adopted != conn) continue;
      LinkPtr held = link;  // Finish drops the map's
      Finish(held);
      return;
    }
  });
}

bool Server::Quit(const std::string& id, Duration limit) {
  auto w = Find(id);
  if (!w) return true;
  if (!Send(w, Push("quit"))) return false;
  return w->WaitDone(Clock::now() + limit);
}

}  // namespace fernwick::pageapps
