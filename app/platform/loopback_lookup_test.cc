#include "app/platform/loopback_lookup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "app/shellrules/fallback_rules.h"
#include "app/shellrules/nav_address.h"
#include "lib/base/clock.h"
#include "lib/base/file_util.h"
#include "lib/base/process.h"

namespace fernwick::app::platform {
namespace {


// A resolver that answers only when released, recording each name asked.
class HeldResolver {
 public:
  bool Resolve(const std::string& name) {
    std::unique_lock lock(mu_);
    asked_.push_back(name);
    cv_.notify_all();
    cv_.wait(lock, [this] { return released_; });
    return answer_;
  }
  void Release(bool answer) {
    std::lock_guard lock(mu_);
    released_ = true;
    answer_ = answer;
    cv_.notify_all();
  }
  void WaitAsked(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return asked_.size() >= n; });
  }
  std::vector<std::string> asked() {
    std::lock_guard lock(mu_);
    return asked_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> asked_;
  bool released_ = false;
  bool answer_ = false;
};

struct Window {
  std::optional<bool> use;
  int answers = 0;
};

void Route(LoopbackLookup& lookup, std::string_view url, std::optional<std::string> browser, Window& w) {
  shellrules::SafariFallback::shouldUseWindow(
      *shellrules::SafariNavigation::ParseAddress(url), 4545, [browser] { return browser; },
      [&lookup](const std::string& host, std::function<void(bool)> done) {
        lookup.resolvesToLoopback(host, 0.4, std::move(done));
      },
      [&w](bool use) {
        w.use = use;
        ++w.answers;
      });
}

TEST(LoopbackLookup, TheWindowWaitsForTheLookupOrItsTimeLimit) {
  using namespace std::chrono_literals;
  base::FakeClock clock;
  loop::Loop loop(clock);
  {
    HeldResolver held;
    LoopbackLookup lookup(loop, [&held](const std::string& n) { return held.Resolve(n); });

    Window other, onLinux;
    Route(lookup, "http://notes.localhost:4545/", "org.chromium.Chromium", other);
    Route(lookup, "http://notes.localhost:4545/", LiveDefaultBrowserBundleID(), onLinux);
    loop.RunDue();
    EXPECT_EQ(other.use, false);
    EXPECT_EQ(onLinux.use, false);
    EXPECT_TRUE(held.asked().empty());

    Window slow;
    Route(lookup, "http://notes.localhost:4545/", " COM.APPLE.SAFARI ", slow);
    held.WaitAsked(1);
    EXPECT_EQ(held.asked(), (std::vector<std::string>{"notes.localhost"}));
    loop.Advance(clock, 399ms);
    EXPECT_FALSE(slow.use.has_value());
    loop.Advance(clock, 1ms);
    EXPECT_EQ(slow.use, true);
    // The late answer is dropped.
    held.Release(true);
    loop.RunUntil([] { return false; }, 200ms);
    EXPECT_EQ(slow.answers, 1);
    EXPECT_EQ(slow.use, true);
  }
  {
    LoopbackLookup lookup(loop, [](const std::string&) { return true; });
    Window fast;
    Route(lookup, "http://notes.localhost:4545/", " COM.APPLE.SAFARI ", fast);
    ASSERT_TRUE(loop.RunUntil([&] { return fast.use.has_value(); }, 30s));
    EXPECT_EQ(fast.use, false);
    loop.Advance(clock, 1s);
    EXPECT_EQ(fast.answers, 1);

    // A time limit of zero still waits 0.05 s; an empty name answers at once.
    std::optional<bool> zero, empty;
    HeldResolver never;
    LoopbackLookup stuck(loop, [&never](const std::string& n) { return never.Resolve(n); });
    stuck.resolvesToLoopback("x.localhost.", 0, [&](bool v) { zero = v; });
    stuck.resolvesToLoopback(".", 1, [&](bool v) { empty = v; });
    never.WaitAsked(1);
    EXPECT_EQ(never.asked(), (std::vector<std::string>{"x.localhost"}));
    loop.RunDue();
    EXPECT_EQ(empty, false);
    loop.Advance(clock, 49ms);
    EXPECT_FALSE(zero.has_value());
    loop.Advance(clock, 1ms);
    EXPECT_EQ(zero, false);
    never.Release(true);
  }
}

// Run by the test below inside a user and mount namespace whose /etc/hosts
// is a file of its own; skipped on its own.
TEST(LoopbackLookup, ResolverInHostsProbe) {
  using namespace std::chrono_literals;
  const char* name = std::getenv("FW_PROBE_NAME");
  const char* want = std::getenv("FW_PROBE_WANT");
  if (!name || !want) GTEST_SKIP() << "run by ResolverInHostsFile";
  EXPECT_EQ(ResolvesToLoopbackSync(name), std::string(want) == "1") << name;
}

TEST(LoopbackLookup, ResolverInHostsFile) {
  using namespace std::chrono_literals;
  auto unshare = base::LookPath("unshare");
  if (!unshare) GTEST_SKIP() << "unshare is not installed (util-linux)";
  base::ScopedTempDir dir("fw-hosts-");
  const std::string self = *base::ReadLink("/proc/self/exe");
  struct Case {
    std::string hosts, name, want;
  };
  for (const Case& c : {Case{"127.0.0.5 x.localhost\n", "x.localhost.", "1"},
                        Case{"10.0.0.1 x.localhost\n", "x.localhost.", "0"},
                        Case{"::1 y.localhost\n", "Y.LocalHost", "1"}}) {
    const std::string hosts = dir.Sub("hosts");
    ASSERT_TRUE(base::WriteFile(hosts, c.hosts, 0644).has_value());
    base::ProcessOptions opts;
    opts.argv = {*unshare, "--user", "--map-root-user", "--mount", "sh", "-c",
                 "mount --bind \"$1\" /etc/hosts || exit 77; exec \"$2\" --gtest_filter=LoopbackLookup.ResolverInHostsProbe",
                 "sh", hosts, self};
    std::map<std::string, std::string> env = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"},
                                              {"FW_PROBE_NAME", c.name},
                                              {"FW_PROBE_WANT", c.want}};
    opts.env = env;
    auto run = base::Run(opts, "", 60s);
    ASSERT_TRUE(run.has_value());
    if (run->status.code == 77 || (run->status.code == 1 && run->err.find("unshare") != std::string::npos)) {
      GTEST_SKIP() << "no user and mount namespaces here: " << run->err;
    }
    EXPECT_TRUE(run->status.ok()) << c.hosts << run->out << run->err;
  }
}

}  // namespace
}  // namespace fernwick::app::platform
