#include "lib/http/hangup_watcher.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <unordered_map>

namespace http {
namespace {

class Watcher {
 public:
  static Watcher& Get() {
    static Watcher* w = new Watcher();
    return *w;
  }

  uint64_t Add(int fd, const base::Context& ctx) {
    if (ep_ < 0) return 0;
    uint64_t id;
    {
      std::lock_guard lk(mu_);
      id = ++next_;
      watched_.emplace(id, ctx);
    }
    epoll_event ev{};
    ev.events = EPOLLRDHUP | EPOLLHUP | EPOLLERR | EPOLLONESHOT;
    ev.data.u64 = id;
    if (epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev) < 0) {
      std::lock_guard lk(mu_);
      watched_.erase(id);
      return 0;
    }
    return id;
  }

  void Remove(uint64_t id, int fd) {
    if (id == 0) return;
    epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
    std::lock_guard lk(mu_);
    watched_.erase(id);
  }

 private:
  Watcher() {
    ep_ = epoll_create1(EPOLL_CLOEXEC);
    if (ep_ >= 0) std::thread([this] { Loop(); }).detach();
  }

  void Loop() {
    epoll_event events[64];
    for (;;) {
      int n = epoll_wait(ep_, events, 64, -1);
      for (int i = 0; i < n; ++i) {
        base::Context ctx;
        {
          std::lock_guard lk(mu_);
          auto it = watched_.find(events[i].data.u64);
          if (it == watched_.end()) continue;
          ctx = it->second;
        }
        ctx.Cancel();
      }
    }
  }

  int ep_ = -1;
  std::mutex mu_;
  uint64_t next_ = 0;
  std::unordered_map<uint64_t, base::Context> watched_;
};

}  // namespace

uint64_t WatchHangup(int fd, const base::Context& ctx) { return Watcher::Get().Add(fd, ctx); }
void UnwatchHangup(uint64_t id, int fd) { Watcher::Get().Remove(id, fd); }

}  // namespace http
