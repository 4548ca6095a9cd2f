#include "app/update/update_now_client.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/update/update_now_wire.h"

namespace fernwick::app::update {
namespace {

struct ScriptedTransport : UpdateNowTransport {
  std::optional<std::string> running;
  std::optional<std::string> reply;
  std::vector<std::string> sent;
  std::optional<std::string> runningBundlePath() override { return running; }
  std::optional<std::string> send(const std::string& request, double wait) override {
    EXPECT_EQ(wait, 5);
    sent.push_back(request);
    return reply;
  }
};

struct Ran {
  int32_t code;
  std::string out, err;
};

Ran RunClient(ScriptedTransport& t, std::vector<std::string> args) {
  std::ostringstream out, err;
  int32_t code = UpdateNowClient::run(args, "/", "com.fernwick.update-now.reply.R", t, out, err);
  return {code, out.str(), err.str()};
}

TEST(UpdateNowClient, UsageAndNotRunning) {
  ScriptedTransport t;
  t.running = "/";
  for (auto args : std::vector<std::vector<std::string>>{{"1.2"}, {"--version"}, {"1.2.3"}, {"--version", "1.2.3", "x"}}) {
    auto r = RunClient(t, args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "usage: fernwick update-now --version X.Y.Z\n");
  }
  EXPECT_TRUE(t.sent.empty());
  for (std::optional<std::string> running : {std::optional<std::string>(), std::optional<std::string>("/tmp")}) {
    t.running = running;
    auto r = RunClient(t, {"--version", "1.2.3"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "fernwick update-now: Fernwick is not running\n");
  }
  EXPECT_TRUE(t.sent.empty());
}

TEST(UpdateNowClient, RepliesAndSilence) {
  ScriptedTransport t;
  t.running = "/";
  struct Case {
    std::optional<std::string> reply;
    int32_t code;
    std::string out;
  } cases[] = {
      {"already 2.0.3", 0, "already 2.0.3\n"},
      {"starting", 6, "starting\n"},
      {"failed busy", 5, "failed busy\n"},
      {"refused v1.0.0 is not newer than the running v2.0.3", 3,
       "refused v1.0.0 is not newer than the running v2.0.3\n"},
      {std::nullopt, 4, "refused the running Fernwick predates update-now\n"},
  };
  for (const auto& c : cases) {
    t.reply = c.reply;
    auto r = RunClient(t, {"--version=2.4.0"});
    EXPECT_EQ(r.code, c.code) << c.out;
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(t.sent.back(), "/\n2.4.0\ncom.fernwick.update-now.reply.R");
}

}  // namespace
}  // namespace fernwick::app::update
