#include "lib/http/listener.h"

#include <poll.h>

#include <gtest/gtest.h>

#include "lib/http/dial.h"

namespace http {
namespace {

// True once fd polls readable, within a bound that only a broken listener
// reaches.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 10000) == 1;
}

TEST(ListenerTest, AcceptNowTakesOnlyWhatIsQueuedAndAppliesTheHook) {
  auto tcp = ListenTCP("127.0.0.1", 0);
  ASSERT_TRUE(tcp.has_value());
  const int port = ListenerPort(**tcp);
  int refused = 0;
  auto hooked = WithAcceptHook(*tcp, [&](const Conn&) { return ++refused > 1; });
  for (Listener* l : {tcp->get(), hooked.get()}) {
    SCOPED_TRACE(l == hooked.get() ? "hooked" : "tcp");
    ASSERT_GE(l->PollFd(), 0);
    // Nothing queued: no connection, no wait, no error.
    auto none = l->AcceptNow();
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, nullptr);
    // Through the hook the first one is refused (closed unread) and the
    // second taken by the same call.
    std::vector<std::unique_ptr<Conn>> clients;
    for (int i = 0; i < (l == hooked.get() ? 2 : 1); ++i) {
      auto c = DialTCP("127.0.0.1", port, base::Background(), {});
      ASSERT_TRUE(c.has_value());
      clients.push_back(std::move(*c));
    }
    ASSERT_TRUE(Readable(l->PollFd()));
    std::unique_ptr<Conn> got;
    for (int i = 0; i < 100 && !got; ++i) {
      auto c = l->AcceptNow();
      ASSERT_TRUE(c.has_value());
      got = std::move(*c);
      if (!got) ASSERT_TRUE(Readable(l->PollFd()));
    }
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->remote_addr(), clients.back()->local_addr());
    auto again = l->AcceptNow();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, nullptr);
    if (clients.size() == 2) {
      clients.front()->SetReadDeadline(Conn::TimePoint::clock::now() + std::chrono::seconds(10));
      char b;
      auto n = clients.front()->Read(&b, 1);
      EXPECT_TRUE(!n || *n == 0);  // closed without a byte
    }
  }
  hooked->Close();
  for (Listener* l : {tcp->get(), hooked.get()}) {
    auto closed = l->AcceptNow();
    ASSERT_FALSE(closed.has_value());
    EXPECT_TRUE(closed.error().Is(base::kClosed));
  }
}

}  // namespace
}  // namespace http
