#include "core/egress/lookup.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/egress/egress.h"

namespace fernwick::egress {
namespace {

using namespace std::chrono_literals;

// A resolver that answers nothing until released, as a name server that
// never replies.
class Hanging {
 public:
  Hanging() {
    SetResolverForTest([this](const std::string&, const std::string&, int) -> base::Result<std::vector<Resolved>> {
      std::unique_lock lk(mu_);
      ++started_;
      cv_.notify_all();
      cv_.wait(lk, [&] { return released_; });
      return std::vector<Resolved>{};
    });
  }
  ~Hanging() {
    Release();
    SetResolverForTest({});
  }
  // Waits up to 10 s until n lookups reached the resolver.
  bool WaitStarted(int n) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, 10s, [&] { return started_ >= n; });
  }
  void Release() {
    std::lock_guard lk(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int started_ = 0;
  bool released_ = false;
};

TEST(Lookup, AHangingLookupEndsWithItsCallersContextOrDeadline) {
  Hanging resolver;
  struct Case {
    std::string name;
    base::Context ctx;
    std::chrono::steady_clock::time_point deadline;
    std::string_view code;
  } cases[] = {
      {"deadline", base::Background(), std::chrono::steady_clock::now() + 100ms, base::kTimeout},
      {"context", base::WithTimeout(base::Background(), 100ms), std::chrono::steady_clock::now() + 1h,
       base::kCanceled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Lookup(c.ctx, "hangs.example", "443", AF_UNSPEC, c.deadline);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().Is(c.code)) << r.error().message();
    EXPECT_TRUE(r.error().message().starts_with("egress: lookup hangs.example: ")) << r.error().message();
  }
  // The dialer's lookup is bound by its caller's context as well.
  auto dial = DialPublic(base::WithTimeout(base::Background(), 100ms), "tcp", "hangs.example:443");
  ASSERT_FALSE(dial.has_value());
  EXPECT_TRUE(dial.error().Is(base::kCanceled)) << dial.error().message();
  EXPECT_TRUE(dial.error().message().starts_with("egress: dial hangs.example:443: lookup hangs.example: "))
      << dial.error().message();
}

TEST(Lookup, LookupsBeyondTheBoundAreRefusedAtOnce) {
  Hanging resolver;
  // Every thread holds a lookup whose caller waits.
  const base::Context waiting = base::WithCancel(base::Background());
  std::vector<std::thread> callers;
  for (size_t i = 0; i < kLookupThreads; i++) {
    callers.emplace_back([&] { (void)Lookup(waiting, "hangs.example", "443", AF_UNSPEC, std::chrono::steady_clock::now() + 1h); });
  }
  ASSERT_TRUE(resolver.WaitStarted(kLookupThreads));
  // The queue fills with lookups whose callers gave up (their deadline
  // passed as they were queued).
  for (size_t i = 0; i < kLookupQueue; i++) {
    auto r = Lookup(base::Background(), "hangs.example", "443", AF_UNSPEC, std::chrono::steady_clock::now());
    ASSERT_FALSE(r.has_value());
    ASSERT_TRUE(r.error().Is(base::kTimeout)) << i << ": " << r.error().message();
  }
  auto refused = Lookup(base::Background(), "hangs.example", "443", AF_UNSPEC, std::chrono::steady_clock::now() + 1h);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().Is(kLookupBusy)) << refused.error().message();
  waiting.Cancel();
  for (auto& t : callers) t.join();
}

TEST(Lookup, ANumericNameResolvesThroughThePool) {
  auto r = Lookup(base::Background(), "127.0.0.1", "80", AF_INET, std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].family, AF_INET);
}

}  // namespace
}  // namespace fernwick::egress
