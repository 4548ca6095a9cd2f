#include "core/shell/shell_api/bootstrap.h"

#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

namespace fernwick::shellapi {
namespace {

const std::string kSecret(64, 'a');

TEST(Bootstrap, AcceptsOnlyTheExactForm) {
  auto ok = ParseBootstrap("{\"v\":1,\"secret\":\"" + kSecret + "\"} trailing is not looked at");
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->secret, kSecret);
  const std::string rule = "shellapi: the bootstrap line must be {\"v\":1,\"secret\":\"<64 lowercase hex>\"}";
  for (std::string bad : std::vector<std::string>{"{\"v\":2,\"secret\":\"" + kSecret + "\"}", "{\"v\":1,\"secret\":\"" + kSecret + "0\"}",
                          "{\"v\":1,\"secret\":\"" + std::string(64, 'A') + "\"}",
                          "{\"v\":1,\"secret\":\"" + kSecret + "\",\"x\":1}", "[]", "{\"v\":1}", "not json"}) {
    auto r = ParseBootstrap(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), rule) << bad;
  }
}

TEST(Bootstrap, ReadsOneLineAndKeepsTheRest) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string input = "{\"v\":1,\"secret\":\"" + kSecret + "\"}\nlife line";
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  auto b = ReadBootstrap(fds[0]);
  close(fds[0]);
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(b->rest, "life line");

  ASSERT_EQ(pipe(fds), 0);
  std::string endless(5000, ' ');
  ASSERT_EQ(write(fds[1], endless.data(), endless.size()), 5000);
  close(fds[1]);
  auto full = ReadBootstrap(fds[0]);
  close(fds[0]);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(),
            "shellapi: the bootstrap line must be {\"v\":1,\"secret\":\"<64 lowercase hex>\"}: bufio: buffer full");
}

TEST(Bootstrap, AnswerLines) {
  EXPECT_EQ(FailedLine("port-taken", 1212, ""), "FAILED {\"v\":1,\"code\":\"port-taken\",\"port\":1212}\n");
  EXPECT_EQ(FailedLine("fatal", 0, "a <b> & c"),
            "FAILED {\"v\":1,\"code\":\"fatal\",\"message\":\"a \\u003cb\\u003e \\u0026 c\"}\n");
  EXPECT_EQ(ReadyLine({1, "http://127.0.0.1:5000", 1212, "00112233445566ff", 42, "2.3.0"}),
            "READY {\"v\":1,\"shell\":\"http://127.0.0.1:5000\",\"port\":1212,\"epoch\":\"00112233445566ff\","
            "\"pid\":42,\"version\":\"2.3.0\"}\n");
}

}  // namespace
}  // namespace fernwick::shellapi
