// One window's upload tickets: one use, one page load, their life, one
// upload at a time, cancels and the end of the load.
#include "core/apps/window_upload/tickets.h"

#include <gtest/gtest.h>

#include <set>

namespace fernwick::windowupload {
namespace {

const Clock::time_point kT0{std::chrono::hours(1)};

Upload Of(const std::string& key, size_t limit = 1 << 20) {
  return {.load = "1", .key = key, .power = "files", .method = "writeText", .user = true, .limit = limit};
}

TEST(UploadTickets, AreRandomHexOfOneHundredTwentyEightBits) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    Tickets t;
    auto ticket = t.Make(Of("1.a"), kT0);
    ASSERT_TRUE(ticket);
    ASSERT_EQ(ticket->size(), 32u);
    EXPECT_EQ(ticket->find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(*ticket);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(UploadTickets, AreTakenOnceWithinTheirLifeForTheirOwnPageLoad) {
  struct Case {
    const char* name;
    std::string text;           // "" for the ticket made
    std::string load;
    Clock::duration after;
    std::string code;           // "" when taken
  };
  const std::vector<Case> cases = {
      {"the ticket, at once", "", "1", {}, ""},
      {"the ticket, just before its end", "", "1", kTicketLife - std::chrono::milliseconds(1), ""},
      {"the ticket, at its end", "", "1", kTicketLife, "expired"},
      {"the ticket, long after", "", "1", std::chrono::hours(2), "expired"},
      {"another page load", "", "2", {}, "permission_denied"},
      {"a wrong ticket", std::string(32, '0'), "1", {}, "permission_denied"},
      {"a ticket cut short", "cut", "1", {}, "permission_denied"},
      {"no ticket", "none", "1", {}, "permission_denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tickets t;
    auto ticket = t.Make(Of("1.a"), kT0);
    ASSERT_TRUE(ticket);
    const std::string text = c.text.empty()     ? *ticket
                             : c.text == "cut"  ? ticket->substr(0, 31)
                             : c.text == "none" ? ""
                                                : c.text;
    auto taken = t.Take(text, c.load, kT0 + c.after);
    if (c.code.empty()) {
      ASSERT_TRUE(taken) << taken.error().message();
      EXPECT_EQ(taken->key, "1.a");
      EXPECT_EQ(taken->method, "writeText");
      EXPECT_TRUE(taken->user);
      // Used up: the same ticket again is refused, also after its bytes came.
      EXPECT_EQ(t.Take(*ticket, "1", kT0 + c.after).error().code(), "permission_denied");
      EXPECT_TRUE(t.Arrived("1.a"));
      EXPECT_EQ(t.Take(*ticket, "1", kT0 + c.after).error().code(), "permission_denied");
    } else {
      ASSERT_FALSE(taken);
      EXPECT_EQ(taken.error().code(), c.code);
    }
  }
}

TEST(UploadTickets, AWindowHoldsOneUploadAtATime) {
  Tickets t;
  auto first = t.Make(Of("1.a"), kT0);
  ASSERT_TRUE(first);
  EXPECT_EQ(t.Make(Of("1.b"), kT0).error().code(), "busy");
  ASSERT_TRUE(t.Take(*first, "1", kT0));
  // While its bytes arrive.
  EXPECT_EQ(t.Make(Of("1.b"), kT0).error().code(), "busy");
  EXPECT_FALSE(t.Arrived("1.b"));
  EXPECT_EQ(t.Make(Of("1.b"), kT0).error().code(), "busy");
  EXPECT_TRUE(t.Arrived("1.a"));
  auto second = t.Make(Of("1.b"), kT0);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  // A ticket left to expire holds nothing once its time has passed.
  EXPECT_EQ(t.Make(Of("1.c"), kT0 + kTicketLife - std::chrono::milliseconds(1)).error().code(), "busy");
  auto third = t.Make(Of("1.c"), kT0 + kTicketLife);
  ASSERT_TRUE(third);
  EXPECT_EQ(t.Take(*second, "1", kT0 + kTicketLife).error().code(), "permission_denied");
  EXPECT_EQ(t.Take(*third, "1", kT0 + kTicketLife)->key, "1.c");
}

TEST(UploadTickets, CancelsAndTheLoadsEndDropWhatIsHeld) {
  struct Case {
    const char* name;
    bool taken_first;  // the bytes were arriving
    bool clear;        // the page load ended (else: the call was cancelled)
  };
  for (const Case& c : std::vector<Case>{{"cancel before the post", false, false},
                                         {"cancel while the bytes arrive", true, false},
                                         {"load ended before the post", false, true},
                                         {"load ended while the bytes arrive", true, true}}) {
    SCOPED_TRACE(c.name);
    Tickets t;
    auto ticket = t.Make(Of("1.a"), kT0);
    ASSERT_TRUE(ticket);
    if (c.taken_first) {
      ASSERT_TRUE(t.Take(*ticket, "1", kT0));
    }
    t.Cancel("1.other");  // another call's cancel changes nothing
    if (c.clear) {
      t.Clear();
    } else {
      t.Cancel("1.a");
    }
    if (c.taken_first) {
      EXPECT_EQ(t.Make(Of("1.b"), kT0).error().code(), "busy");
      EXPECT_FALSE(t.Arrived("1.a"));  // not wanted any more
    } else {
      EXPECT_EQ(t.Take(*ticket, "1", kT0).error().code(), "permission_denied");
    }
    EXPECT_TRUE(t.Make(Of("1.b"), kT0));
  }
}

TEST(UploadTickets, HoldTheLimitToTheMostAnUploadMayCarry) {
  for (size_t asked : {size_t{1} << 20, kMaxUploadBytes, kMaxUploadBytes + 1, size_t{1} << 40}) {
    Tickets t;
    auto ticket = t.Make(Of("1.a", asked), kT0);
    ASSERT_TRUE(ticket);
    EXPECT_EQ(t.Take(*ticket, "1", kT0)->limit, std::min(asked, kMaxUploadBytes));
  }
}

}  // namespace
}  // namespace fernwick::windowupload
