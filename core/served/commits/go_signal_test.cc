#include "core/served/commits/go_signal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace fernwick::commits {
namespace {

// The first word stands, whether it came before or after the wait began.
TEST(GoSignal, FirstWordStands) {
  struct Case {
    std::vector<bool> words;
    bool heard;
  };
  const Case cases[] = {
      {{true}, true},
      {{false}, false},
      {{true, false}, true},
      {{false, true}, false},
  };
  for (const auto& c : cases) {
    for (bool wait_first : {false, true}) {
      GoSignal s;
      bool heard = !c.heard;
      std::thread waiter;
      if (wait_first) waiter = std::thread([&] { heard = s.Await(); });
      for (bool w : c.words) s.Give(w);
      if (wait_first)
        waiter.join();
      else
        heard = s.Await();
      EXPECT_EQ(heard, c.heard) << "words " << c.words.size() << " wait_first " << wait_first;
    }
  }
}

// A bounded wait hears a word given before it or during it, and none when
// no word comes (a word given after it stands for the next wait).
TEST(GoSignal, ABoundedWaitHearsAWordOrNone) {
  for (bool given : {false, true}) {
    GoSignal s;
    if (given) s.Give(false);
    EXPECT_EQ(s.AwaitFor(std::chrono::microseconds(1)), given ? std::optional<bool>(false) : std::nullopt);
    s.Give(true);
    EXPECT_EQ(s.AwaitFor(std::chrono::microseconds(1)), std::optional<bool>(!given));
  }
  GoSignal s;
  std::thread giver([&] { s.Give(true); });
  EXPECT_EQ(s.AwaitFor(std::chrono::hours(1)), std::optional<bool>(true));
  giver.join();
}

// A write that leaves without a word gives up; one that gave a word keeps it.
TEST(GoSignal, GiveUpOnExitOnlyWhenNothingWasGiven) {
  {
    GoSignal s;
    bool heard = true;
    std::thread waiter([&] { heard = s.Await(); });
    { GiveUpOnExit leaving(s); }
    waiter.join();
    EXPECT_FALSE(heard);
  }
  {
    GoSignal s;
    {
      GiveUpOnExit leaving(s);
      s.Give(true);
    }
    EXPECT_TRUE(s.Await());
  }
}

}  // namespace
}  // namespace fernwick::commits
