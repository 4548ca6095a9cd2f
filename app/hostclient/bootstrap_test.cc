#include "app/hostclient/bootstrap.h"

#include <gtest/gtest.h>

#include <set>

namespace fernwick::app::hostclient {
namespace {

constexpr int64_t kPid = 4242;

std::string Ready(std::string_view shell, std::string_view extra = R"("epoch":"e1","pid":4242,"version":"1.2.3")",
                  std::string_view v = "1") {
  return fmt::format(R"(READY {{"v":{},"shell":"{}","port":9,{}}})", v, shell, extra);
}

TEST(Bootstrap, TheLineIsTheFirstReadyOrFailedPiece) {
  struct Case {
    std::string text;
    std::optional<std::string> line;
  } cases[] = {
      {"starting up\nREADY {}\n", "READY {}"},                          // a diagnostic line first is skipped
      {"READY{\"v\":1}\nmore", std::nullopt},                           // no space: no bootstrap line
      {"FAILED {\"v\":1,\"code\":\"x\"}\nREADY {}\n", "FAILED {\"v\":1,\"code\":\"x\"}"},  // FAILED first wins
      {"note\n\nREADY {\"v\":1}", "READY {\"v\":1}"},                  // the unfinished last piece counts
      {"ready {}\nFailed {}\n", std::nullopt},                          // capitals only
      {"", std::nullopt},
      {" READY {}\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(BootstrapLine(c.text), c.line) << c.text;
}

TEST(Bootstrap, ReadyLinesAcceptedAndRefused) {
  struct Case {
    std::string line;
    std::optional<int> port;  // nothing: refused as bad-ready
  } cases[] = {
      {Ready("http://127.0.0.1:8765"), 8765},
      {Ready("http://127.0.0.1:8765/"), 8765},
      {Ready("http://localhost:8765"), std::nullopt},
      {Ready("https://127.0.0.1:8765"), std::nullopt},
      {Ready("HTTP://127.0.0.1:8765"), std::nullopt},
      {Ready("http://127.0.0.1"), std::nullopt},
      {Ready("http://127.0.0.1:0"), std::nullopt},
      {Ready("http://127.0.0.1:70000"), std::nullopt},
      {Ready("http://127.0.0.1:65535"), 65535},
      {Ready("not a url at all"), std::nullopt},
      {Ready("http://127.0.0.1:8765", R"("epoch":"","pid":4242,"version":"1.2.3")"), std::nullopt},
      {Ready("http://127.0.0.1:8765", R"("epoch":"e1","pid":4243,"version":"1.2.3")"), std::nullopt},
      {Ready("http://127.0.0.1:8765", R"("epoch":"e1","pid":4242)"), std::nullopt},  // no version
      {Ready("http://127.0.0.1:8765", R"("epoch":"e1","pid":"4242","version":"1")"), std::nullopt},
      {Ready("http://127.0.0.1:8765", R"("epoch":"e1","pid":4242,"version":"1.2.3")", "2"), std::nullopt},
      {"READY not json", std::nullopt},
      {"READY {\"v\":1,", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = ReadBootstrapLine(c.line, kPid);
    if (c.port) {
      ASSERT_TRUE(std::holds_alternative<AcceptedReady>(got)) << c.line;
      EXPECT_EQ(std::get<AcceptedReady>(got).port, *c.port) << c.line;
    } else {
      ASSERT_TRUE(std::holds_alternative<HostFailure>(got)) << c.line;
      EXPECT_EQ(std::get<HostFailure>(got), (HostFailure{.v = 1, .code = "bad-ready"})) << c.line;
    }
  }
  // The record's own port is not consulted; other keys are ignored.
  auto differs = ReadBootstrapLine(
      R"(READY {"v":1,"shell":"http://127.0.0.1:5000","port":6000,"epoch":"e","pid":4242,"version":"2","x":[1]})",
      kPid);
  ASSERT_TRUE(std::holds_alternative<AcceptedReady>(differs));
  EXPECT_EQ(std::get<AcceptedReady>(differs).port, 5000);
  EXPECT_EQ(std::get<AcceptedReady>(differs).ready,
            (HostReady{1, "http://127.0.0.1:5000", 6000, "e", 4242, "2"}));
}

TEST(Bootstrap, FailedLinesPassTheCoresRecordOn) {
  struct Case {
    std::string line;
    HostFailure failure;
  } cases[] = {
      {R"(FAILED {"v":1,"code":"port-taken","port":1212})", {1, "port-taken", 1212, std::nullopt}},
      {R"(FAILED {"v":7,"code":"already-running","message":"Another copy runs."})",
       {7, "already-running", std::nullopt, "Another copy runs."}},
      {"FAILED not json", {1, "fatal", std::nullopt, std::nullopt}},
      {R"(FAILED {"v":1})", {1, "fatal", std::nullopt, std::nullopt}},  // no code
  };
  for (const auto& c : cases) {
    auto got = ReadBootstrapLine(c.line, kPid);
    ASSERT_TRUE(std::holds_alternative<HostFailure>(got)) << c.line;
    EXPECT_EQ(std::get<HostFailure>(got), c.failure) << c.line;
  }
}

TEST(Bootstrap, SecretsAreFreshLowerHexAndTheLineIs84Bytes) {
  std::set<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    auto s = RandomSecret();
    ASSERT_TRUE(s) << s.error().message();
    ASSERT_EQ(s->size(), 64u);
    for (char c : *s) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << *s;
    seen.insert(*s);
    std::string line = BootstrapText(*s);
    EXPECT_EQ(line.size(), 84u);
    EXPECT_EQ(line, "{\"v\":1,\"secret\":\"" + *s + "\"}\n");
  }
  EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
}  // namespace fernwick::app::hostclient
