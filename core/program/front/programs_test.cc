// One-time page tickets and their sessions.
#include "core/program/front/programs.h"

#include <gtest/gtest.h>

namespace fernwick::host {

using hoststate::PageTickets;
using hoststate::kTooManyTickets;

namespace {

using namespace std::chrono_literals;
using Time = PageTickets::Time;

http::Request WithCookie(const std::string& id) {
  http::Request r = http::Request::Make("GET", "/recovered");
  r.header.Set("Cookie", "other=1; fernwick_kept=" + id);
  return r;
}

TEST(PageTickets, TicketWorksOnceAndOnlyWithinAMinute) {
  PageTickets t;
  Time now = Time() + 1000h;
  auto ticket = t.MintTicket(now);
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->size(), 64u);
  auto id = t.Redeem(*ticket, now + 59s);
  ASSERT_TRUE(id);
  EXPECT_FALSE(t.Redeem(*ticket, now + 59s));

  auto late = t.MintTicket(now);
  ASSERT_TRUE(late);
  EXPECT_FALSE(t.Redeem(*late, now + 60s));
  EXPECT_FALSE(t.Redeem(*late, now));  // deleted by the late try

  auto csrf = t.Session(WithCookie(*id), "fernwick_kept", now + 1min);
  ASSERT_TRUE(csrf);
  EXPECT_EQ(csrf->size(), 64u);
  EXPECT_FALSE(t.Session(WithCookie(*id), "", now + 1min));
  EXPECT_FALSE(t.Session(WithCookie("nope"), "fernwick_kept", now + 1min));
}

TEST(PageTickets, AtMostEightWaitingTickets) {
  PageTickets t;
  Time now = Time() + 1000h;
  for (int i = 0; i < 8; i++) ASSERT_TRUE(t.MintTicket(now));
  auto ninth = t.MintTicket(now + 30s);
  ASSERT_FALSE(ninth);
  EXPECT_EQ(ninth.error().message(), kTooManyTickets);
  EXPECT_TRUE(t.MintTicket(now + 60s));  // the first eight have expired
}

TEST(PageTickets, SessionsEndByIdleTimeAgeAndEviction) {
  PageTickets t;
  Time now = Time() + 1000h;
  auto open = [&](Time at) { return *t.Redeem(*t.MintTicket(at), at); };
  const std::string cookie = "fernwick_kept";

  // Used every 20 minutes, a session still ends 12 hours after it was made.
  std::string kept = open(now);
  Time at = now;
  for (; at + 20min <= now + 12h; at += 20min) ASSERT_TRUE(t.Session(WithCookie(kept), cookie, at)) << (at - now).count();
  EXPECT_FALSE(t.Session(WithCookie(kept), cookie, now + 12h + 1s));

  // Idle for more than 30 minutes ends it.
  std::string idle = open(now);
  EXPECT_FALSE(t.Session(WithCookie(idle), cookie, now + 31min));

  // A fifth session drops the least recently used of four.
  std::string s[4];
  for (int i = 0; i < 4; i++) s[i] = open(now + std::chrono::seconds(i));
  ASSERT_TRUE(t.Session(WithCookie(s[0]), cookie, now + 10s));  // s[1] is now the least recently used
  std::string fifth = open(now + 11s);
  EXPECT_FALSE(t.Session(WithCookie(s[1]), cookie, now + 12s));
  for (const std::string& live : {s[0], s[2], s[3], fifth}) EXPECT_TRUE(t.Session(WithCookie(live), cookie, now + 12s));
}

}  // namespace
}  // namespace fernwick::host
