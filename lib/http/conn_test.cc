#include "lib/http/conn.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace http {
namespace {

std::string ReadString(Conn& c, size_t n) {
  std::string out(n, '\0');
  auto got = c.Read(out.data(), n);
  EXPECT_TRUE(got.has_value());
  out.resize(got.value_or(0));
  return out;
}

TEST(ConnTest, UnreadGoesInFrontOfWhatIsLeft) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Conn c(fds[0], "local", "remote");
  ASSERT_EQ(::write(fds[1], "tail", 4), 4);
  struct {
    std::string unread;
    size_t read;
    std::string want;
  } steps[] = {
      {"abc", 1, "a"},
      {"XY", 2, "XY"},  // in front of "bc", not of the "a" already given
      {"", 2, "bc"},
      {"", 8, "tail"},  // then the socket
  };
  for (const auto& s : steps) {
    if (!s.unread.empty()) c.Unread(s.unread);
    EXPECT_EQ(ReadString(c, s.read), s.want) << s.unread;
  }
  char b;
  EXPECT_FALSE(c.ReadNow(&b, 1).value().has_value());  // nothing there: no wait
  ::close(fds[1]);
  EXPECT_EQ(c.ReadNow(&b, 1).value(), std::optional<size_t>(0));
}

}  // namespace
}  // namespace http
