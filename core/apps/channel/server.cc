#include "core/apps/channel/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/apps/channel/line_reader.h"
#include "core/apps/store/ids.h"
#include "lib/base/crypto.h"

namespace fernwick::pageapps {

namespace {
constexpr std::string_view kNotOurs = "pageapps: the connecting app is not the one Fernwick installed";
}

struct Server::Window {
  std::shared_ptr<Conn> conn;
  std::mutex write_mu;  // held for each line written
  // While the reading thread handles lines it already holds, what it sends
  // itself waits in pending (guarded by write_mu) and goes out in one write
  // before it reads again: a window that sends many frames at once gets its
  // answers in few writes.
  std::thread::id reader;
  std::string pending;
  std::mutex flushing;  // one flush at a time
  std::mutex mu;        // guards flushed and done
  std::condition_variable cv;
  std::optional<bool> flushed;
  bool done = false;

  void Finish() {
    std::lock_guard lock(mu);
    done = true;
    cv.notify_all();
  }
  // True when done came before the deadline.
  bool WaitDone(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mu);
    return cv.wait_until(lock, deadline, [&] { return done; });
  }
};

Server::Server() {
  int p[2];
  if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) == 0) {
    stop_r_ = p[0];
    stop_w_ = p[1];
  }
}

Server::~Server() {
  Stop();
  if (stop_r_ >= 0) ::close(stop_r_);
  if (stop_w_ >= 0) ::close(stop_w_);
}

void Server::Log(const std::string& line) {
  if (log) log(line);
}

void Server::Stop() {
  if (!stopped_.exchange(true)) {
    char b = 1;
    if (stop_w_ >= 0) (void)!::write(stop_w_, &b, 1);
  }
  std::vector<std::shared_ptr<Conn>> open;
  {
    std::lock_guard lock(mu_);
    for (auto& [k, c] : live_) open.push_back(c);
  }
  for (auto& c : open) c->Close();
  threads_.Close();
  side_tasks_.Close();
}

void Server::Serve(int listen_fd) {
  while (!stopped_) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop_r_, POLLIN, 0}};
    int n = ::poll(fds, stop_r_ >= 0 ? 2 : 1, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (stop_r_ >= 0 && fds[1].revents != 0)) return;
    if ((fds[0].revents & (POLLERR | POLLNVAL | POLLHUP)) != 0) return;
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      return;
    }
    Accepted(fd);
  }
}

bool Server::Accepted(int fd) {
  auto conn = Conn::Socket(fd);
  if (!conn) return false;
  std::shared_ptr<Conn> c = *conn;
  bool started = threads_.Go([this, c] {
    ServeConn(c, hello_limit, [this, c](const Hello& h, const Record&) { return VerifySocketPeer(*c, h); });
  });
  if (!started) c->Close();
  return started;
}

void Server::ServeChild(std::shared_ptr<Conn> conn, const std::string& id, const std::string& secret) {
  ServeConn(conn, child_hello_limit, [id, secret](const Hello& h, const Record&) -> base::Status {
    if (h.v == 3 && h.id == id && !secret.empty() && base::ConstantTimeEqual(h.secret, secret)) return {};
    return std::unexpected(base::Error(std::string(kNotOurs)));
  });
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

base::Status Server::VerifySocketPeer(Conn& conn, const Hello& hello) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(conn.socket_fd(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    return std::unexpected(base::Error(fmt::format("{}: SO_PEERCRED failed", kNotOurs)));
  }
  if (cred.uid != ::geteuid()) {
    return std::unexpected(base::Error(fmt::format("{}: the peer runs as uid {}", kNotOurs, cred.uid)));
  }
  std::string expected;
  {
    std::lock_guard lock(mu_);
    auto it = child_secrets_.find(hello.id);
    if (it != child_secrets_.end()) expected = it->second;
  }
  if (expected.empty() || !base::ConstantTimeEqual(hello.secret, expected)) {
    return std::unexpected(base::Error(fmt::format("{}: no window Fernwick started", kNotOurs)));
  }
  return {};
}

std::shared_ptr<Server::Window> Server::Find(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = conns_.find(id);
  return it == conns_.end() ? nullptr : it->second;
}

bool Server::SendLine(Window& w, const std::string& line) {
  constexpr size_t kMaxPending = 1 << 20;
  std::lock_guard lock(w.write_mu);
  if (w.reader == std::this_thread::get_id() && line.size() < kMaxPending) {
    w.pending += line;
    if (w.pending.size() < kMaxPending) return true;
    bool ok = w.conn->WriteAll(w.pending, std::chrono::steady_clock::now() + write_limit).has_value();
    w.pending.clear();
    return ok;
  }
  auto deadline = std::chrono::steady_clock::now() + write_limit;
  if (!w.pending.empty()) {
    bool ok = w.conn->WriteAll(w.pending, deadline).has_value();
    w.pending.clear();
    if (!ok) return false;
  }
  return w.conn->WriteAll(line, deadline).has_value();
}

bool Server::FlushPending(Window& w) {
  std::lock_guard lock(w.write_mu);
  if (w.pending.empty()) return true;
  bool ok = w.conn->WriteAll(w.pending, std::chrono::steady_clock::now() + write_limit).has_value();
  w.pending.clear();
  return ok;
}

bool Server::Send(Window& w, const Frame& f) { return SendLine(w, EncodeFrame(f) + "\n"); }

void Server::ServeConn(const std::shared_ptr<Conn>& conn, Duration limit, const Verifier& verify) {
  int live_key;
  {
    std::lock_guard lock(mu_);
    live_key = next_live_++;
    live_[live_key] = conn;
  }
  if (stopped_) conn->Close();
  auto window = std::make_shared<Window>();
  window->conn = conn;
  std::optional<Record> held;
  Hello hello;
  bool registered = false;
  std::shared_ptr<Session> session;
  auto now = [] { return std::chrono::steady_clock::now(); };
  auto reply = [&](const Launch& l) { return conn->WriteAll(EncodeLaunch(l) + "\n", now() + write_limit).has_value(); };

  auto finish = [&] {
    if (registered) {
      std::lock_guard lock(mu_);
      auto it = conns_.find(hello.id);
      if (it != conns_.end() && it->second == window) conns_.erase(it);
    }
    if (session) session->Close();
    if (registered && reseal && held && !(hello.v > 2 && held->loader > 0)) {
      Record r = *held;
      auto fn = reseal;
      side_tasks_.Go([fn, r] { fn(r); });
    }
    window->Finish();
    conn->Close();
    std::lock_guard lock(mu_);
    live_.erase(live_key);
  };

  conn->SetReadDeadline(now() + limit);
  LineReader reader(*conn);
  auto first = reader.Next(kHelloBuffer);
  if (!first) return finish();
  auto decoded = DecodeHello(*first);
  if (!decoded || decoded->type != "hello" || decoded->v < 1 || decoded->v > 3) {
    reply(Launch::Refuse("failed"));
    return finish();
  }
  hello = *decoded;

  Launch answer;
  std::optional<Record> rec = ValidID(hello.id) && lookup ? lookup(hello.id) : std::nullopt;
  if (!rec) {
    answer = Launch::Refuse("unknown");
  } else if (auto ok = verify(hello, *rec); !ok) {
    Log(fmt::format("Refused a launcher for {}: {}", rec->name, ok.error().message()));
    answer = Launch::Refuse("untrusted");
  } else if (resolve) {
    answer = resolve(*rec);
  } else {
    answer = Launch::Refuse("failed");
  }
  bool keep = answer.type == "launch" || (answer.type == "refuse" && answer.code == "missing");
  if (!keep) {
    reply(answer);
    return finish();
  }
  held = rec;

  auto send_fn = [this, w = std::weak_ptr<Window>(window)](const Frame& f) {
    auto s = w.lock();
    return s && Send(*s, f);
  };
  auto register_launch = [&](const Launch& l) -> bool {
    std::string line = EncodeLaunch(l) + "\n";
    if (registered) return SendLine(*window, line);
    registered = true;
    std::shared_ptr<Window> older;
    bool wrote;
    {
      std::lock_guard wlock(window->write_mu);
      {
        std::lock_guard lock(mu_);
        auto& slot = conns_[hello.id];
        older = slot;
        slot = window;
      }
      wrote = conn->WriteAll(line, now() + write_limit).has_value();
    }
    if (!wrote) return false;
    if (older && older != window) {
      older->conn->Close();
      older->WaitDone(now() + replace_wait);
    }
    conn->SetReadDeadline(std::nullopt);
    if (hello.v == 3 && bridge) {
      session = bridge(*held, hello.pid, send_fn);
      if (hello.questions && session) {
        Frame q;
        q.type = "questions";
        q.ok = true;
        session->Frame(q);
      }
    }
    return true;
  };

  if (answer.type == "launch") {
    if (!register_launch(answer)) return finish();
  } else {
    if (!reply(answer)) return finish();
    conn->SetReadDeadline(now() + missing_limit);
  }

  auto fresh = [&]() -> Record {
    auto r = lookup ? lookup(hello.id) : std::nullopt;
    return r ? *r : *held;
  };
  for (;;) {
    if (registered && !reader.HasLine()) {
      {
        std::lock_guard lock(window->write_mu);
        window->reader = std::this_thread::get_id();
      }
      if (!FlushPending(*window)) break;
    }
    auto line = reader.Next(kMaxFrame);
    if (!line) break;
    auto f = DecodeFrame(*line);
    if (!f) continue;
    const std::string& t = f->type;
    if (t == "call" || t == "page" || t == "native" || t == "worker" || t == "answer" || t == "cancel" ||
        t == "questions") {
      if (session) session->Frame(*f);
    } else if (t == "open") {
      if (registered && open_url) open_url(fresh(), f->url);
    } else if (t == "reveal") {
      if (registered && reveal) reveal(fresh());
    } else if (t == "locate") {
      auto r = lookup ? lookup(hello.id) : std::nullopt;
      if (!r || !locate) {
        Launch refuse = Launch::Refuse("unknown");
        if (registered) SendLine(*window, EncodeLaunch(refuse) + "\n");
        else reply(refuse);
        break;
      }
      Launch l = locate(*r, f->path);
      bool ok;
      if (l.type == "launch") {
        if (auto again = lookup(hello.id)) held = again;
        ok = register_launch(l);
      } else {
        ok = registered ? SendLine(*window, EncodeLaunch(l) + "\n") : reply(l);
      }
      if (!ok) break;
    } else if (t == "flushed") {
      std::lock_guard lock(window->mu);
      if (!window->flushed) window->flushed = f->ok;
      window->cv.notify_all();
    } else if (t == "uninstall") {
      auto r = lookup ? lookup(hello.id) : std::nullopt;
      if (r) {
        bool failed = !uninstall;
        if (uninstall) {
          if (auto st = uninstall(*r); !st) {
            Log(fmt::format("Could not uninstall {}: {}", r->name, st.error().message()));
            failed = true;
          }
        }
        if (failed) {
          std::string refuse = EncodeLaunch(Launch::Refuse("failed")) + "\n";
          if (registered) SendLine(*window, refuse);
          else conn->WriteAll(refuse, now() + write_limit);
          continue;
        }
      }
      Frame done;
      done.type = "done";
      if (registered) Send(*window, done);
      else conn->WriteAll(EncodeFrame(done) + "\n", now() + write_limit);
      break;
    }
  }
  FlushPending(*window);
  finish();
}

bool Server::Running(const std::string& id) { return Find(id) != nullptr; }

bool Server::Focus(const std::string& id, const std::string& message) {
  auto w = Find(id);
  if (!w) return false;
  Frame f;
  f.type = "push";
  f.name = "focus";
  f.message = message;
  return Send(*w, f);
}

bool Server::Moved(const std::string& id, const std::string& url_path, const std::string& file) {
  auto w = Find(id);
  if (!w) return false;
  Frame f;
  f.type = "moved";
  f.path = url_path;
  f.file = file;
  return Send(*w, f);
}

std::pair<bool, bool> Server::Flush(const std::string& id, Duration limit) {
  auto w = Find(id);
  if (!w) return {true, false};
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::lock_guard one(w->flushing);
  {
    std::lock_guard lock(w->mu);
    w->flushed.reset();
  }
  Frame f;
  f.type = "push";
  f.name = "flush";
  if (!Send(*w, f)) return {false, true};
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
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mu_);
    for (auto& [id, w] : conns_) ids.push_back(id);
  }
  std::vector<std::pair<bool, bool>> results(ids.size());
  {
    std::vector<std::jthread> running;
    running.reserve(ids.size());
    for (size_t i = 0; i < ids.size(); i++) {
      running.emplace_back([this, &ids, &results, i, limit] { results[i] = Flush(ids[i], limit); });
    }
  }
  std::map<std::string, bool> out;
  for (size_t i = 0; i < ids.size(); i++) {
    if (results[i].second) out[ids[i]] = results[i].first;
  }
  return out;
}

bool Server::Quit(const std::string& id, Duration limit) {
  auto w = Find(id);
  if (!w) return true;
  Frame f;
  f.type = "push";
  f.name = "quit";
  if (!Send(*w, f)) return false;
  return w->WaitDone(std::chrono::steady_clock::now() + limit);
}

}  // namespace fernwick::pageapps
