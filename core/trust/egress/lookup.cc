#include "core/trust/egress/lookup.h"

#include <netdb.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace fernwick::egress {

namespace {

using LookupClock = std::chrono::steady_clock;

base::Result<std::vector<Resolved>> GetAddrInfo(const std::string& host, const std::string& port, int family) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res); rc != 0) {
    return base::Fail(std::string(gai_strerror(rc)));
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> hold(res, freeaddrinfo);
  std::vector<Resolved> out;
  for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Resolved r;
    r.family = ai->ai_family;
    std::memcpy(&r.addr, ai->ai_addr, ai->ai_addrlen);
    r.len = ai->ai_addrlen;
    out.push_back(r);
  }
  return out;
}

// One lookup: asked by one caller, answered by one thread.
struct Job {
  std::string host, port;
  int family = 0;
  bool done = false;       // guarded by the pool's lock
  bool abandoned = false;  // guarded by the pool's lock
  base::Result<std::vector<Resolved>> answer = std::vector<Resolved>{};
};

class Pool {
 public:
  ~Pool() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lk(mu_);
      stop_ = true;
      threads.swap(threads_);
      queue_.clear();
    }
    work_.notify_all();
    for (auto& t : threads) t.join();
  }

  base::Result<std::vector<Resolved>> Run(const base::Context& ctx, const std::string& host, const std::string& port,
                                          int family, LookupClock::time_point deadline) {
    if (auto err = ctx.Err(); !err) {
      return base::Fail(fmt::format("egress: lookup {}: {}", host, err.error().message()), base::kCanceled);
    }
    auto job = std::make_shared<Job>();
    job->host = host;
    job->port = port;
    job->family = family;
    std::unique_lock lk(mu_);
    // The bound counts every lookup in flight, running or queued: a queued
    // lookup may be one an idle thread is about to take, so counting the
    // queue alone would refuse a burst while threads are still free. Lookups
    // whose callers gave up wait for nobody: they make room.
    constexpr size_t kInFlight = kLookupThreads + kLookupQueue;
    if (busy_ + queue_.size() >= kInFlight) std::erase_if(queue_, [](const auto& j) { return j->abandoned; });
    if (busy_ + queue_.size() >= kInFlight) return Refused(host, "too many lookups are under way");
    if (busy_ + queue_.size() >= threads_.size() && threads_.size() < kLookupThreads && !stop_) {
      try {
        threads_.emplace_back([this] { Loop(); });
      } catch (const std::system_error& e) {
        if (threads_.empty()) return Refused(host, fmt::format("no thread to look up with: {}", e.what()));
      }
    }
    queue_.push_back(job);
    work_.notify_one();
    // Waits in short slices, so that the end of ctx is seen soon.
    while (!job->done) {
      if (auto err = ctx.Err(); !err) {
        job->abandoned = true;
        return base::Fail(fmt::format("egress: lookup {}: {}", host, err.error().message()), base::kCanceled);
      }
      auto now = LookupClock::now();
      if (now >= deadline) {
        job->abandoned = true;
        return base::Fail(fmt::format("egress: lookup {}: i/o timeout", host), base::kTimeout);
      }
      done_.wait_until(lk, std::min(deadline, now + std::chrono::milliseconds(50)));
    }
    if (!job->answer) return base::Fail(fmt::format("egress: lookup {}: {}", host, job->answer.error().message()));
    return std::move(job->answer);
  }

  void SetResolver(Resolver r) {
    std::lock_guard lk(mu_);
    resolver_ = std::move(r);
  }

 private:
  static base::Result<std::vector<Resolved>> Refused(const std::string& host, const std::string& why) {
    return base::Fail(fmt::format("egress: lookup {}: {}", host, why), kLookupBusy);
  }

  void Loop() {
    std::unique_lock lk(mu_);
    for (;;) {
      work_.wait(lk, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      std::shared_ptr<Job> job = std::move(queue_.front());
      queue_.pop_front();
      if (job->abandoned) continue;
      Resolver resolver = resolver_;
      ++busy_;
      lk.unlock();
      auto answer = resolver ? resolver(job->host, job->port, job->family)
                             : GetAddrInfo(job->host, job->port, job->family);
      lk.lock();
      --busy_;
      job->answer = std::move(answer);
      job->done = true;
      done_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable work_, done_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::vector<std::thread> threads_;
  size_t busy_ = 0;
  bool stop_ = false;
  Resolver resolver_;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

base::Result<std::vector<Resolved>> Lookup(const base::Context& ctx, const std::string& host,
                                           const std::string& port, int family, LookupClock::time_point deadline) {
  return ThePool().Run(ctx, host, port, family, deadline);
}

void SetResolverForTest(Resolver resolver) { ThePool().SetResolver(std::move(resolver)); }

}  // namespace fernwick::egress
