#include "lib/http/conn.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

TEST(ConnTest, SendFileToAPeerThatWentAwayFailsWithoutASignal) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::string data(1 << 16, 'x');
  ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
  std::fflush(f);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Conn c(fds[0], "local", "remote");
  ASSERT_TRUE(c.SendFile(::fileno(f), 0, 10).has_value());
  ::close(fds[1]);
  // Left to its default, the signal would end this test program.
  auto s = c.SendFile(::fileno(f), 0, static_cast<int64_t>(data.size()));
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Errno(), EPIPE) << s.error().message();
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  std::fclose(f);
}

}  // namespace
}  // namespace http
