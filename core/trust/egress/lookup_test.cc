#include "core/trust/egress/lookup.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/trust/egress/egress.h"

namespace fernwick::egress {
namespace {

using namespace std::chrono_literals;

// A resolver that answers nothing until released, as a name server that
// never replies.
class Hanging {
 public:
  Hanging() : state_(std::make_shared<State>()) {
    // The state is shared with the pool's threads, which may still leave
    // the resolver after this object is gone.
    SetResolverForTest([state = state_](const std::string&, const std::string&,
                                        int) -> base::Result<std::vector<Resolved>> {
      std::unique_lock lk(state->mu);
      ++state->started;
      state->cv.notify_all();
      state->cv.wait(lk, [&] { return state->released; });
      return std::vector<Resolved>{};
    });
  }
  ~Hanging() {
    Release();
    SetResolverForTest({});
  }
  // Waits up to 10 s until n lookups reached the resolver.
  bool WaitStarted(int n) {
    std::unique_lock lk(state_->mu);
    return state_->cv.wait_for(lk, 10s, [&] { return state_->started >= n; });
  }
  int Started() {
    std::lock_guard lk(state_->mu);
    return state_->started;
  }
  void Release() {
    std::lock_guard lk(state_->mu);
    state_->released = true;
    state_->cv.notify_all();
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    int started = 0;
    bool released = false;
  };
  std::shared_ptr<State> state_;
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
  // Every thread and every place in the queue hold a lookup whose caller
  // waits. The threads are filled first: lookups of the test before, ended
  // but not yet left by their threads, still count as in flight, and a
  // caller asking beside them would be refused.
  const base::Context waiting = base::WithCancel(base::Background());
  std::vector<std::thread> callers;
  auto call = [&](size_t n) {
    for (size_t i = 0; i < n; i++) {
      callers.emplace_back([&] {
        (void)Lookup(waiting, "hangs.example", "443", AF_UNSPEC, std::chrono::steady_clock::now() + 1h);
      });
    }
  };
  call(kLookupThreads);
  ASSERT_TRUE(resolver.WaitStarted(kLookupThreads));
  call(kLookupQueue);
  // One more is refused at once, as soon as they all wait (a loaded machine
  // may take a while to start every caller: up to a minute); a lookup whose
  // deadline has passed before it is answered leaves no trace.
  bool refused = false;
  int probes = 0;
  for (; probes < 1200 && !refused; probes++) {
    auto r = Lookup(base::Background(), "hangs.example", "443", AF_UNSPEC, std::chrono::steady_clock::now());
    ASSERT_FALSE(r.has_value());
    refused = r.error().Is(kLookupBusy);
    if (!refused) {
      EXPECT_TRUE(r.error().Is(base::kTimeout)) << r.error().message();
      std::this_thread::sleep_for(50ms);
    }
  }
  EXPECT_TRUE(refused) << probes << " lookups were let in; the resolver was reached " << resolver.Started()
                       << " times";
  waiting.Cancel();
  for (auto& t : callers) t.join();
  // Once their callers are gone, their lookups make room again.
  auto again = Lookup(base::Background(), "hangs.example", "443", AF_UNSPEC, std::chrono::steady_clock::now());
  ASSERT_FALSE(again.has_value());
  EXPECT_TRUE(again.error().Is(base::kTimeout)) << again.error().message();
}

TEST(Lookup, ANumericNameResolvesThroughThePool) {
  auto r = Lookup(base::Background(), "127.0.0.1", "80", AF_INET, std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].family, AF_INET);
}

}  // namespace
}  // namespace fernwick::egress
