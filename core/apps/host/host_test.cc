#include "core/apps/host/host.h"

#include <gtest/gtest.h>

namespace fernwick::appshost {
namespace {

std::shared_ptr<NewAppRun> MakeRun(std::string sentence) {
  auto r = std::make_shared<NewAppRun>();
  r->sentence = std::move(sentence);
  r->ctx = base::WithCancel(base::Background());
  return r;
}

TEST(AppsHost, OneNewAppRunAtATime) {
  Host h;
  EXPECT_FALSE(h.NewApp());
  EXPECT_FALSE(h.StopNewApp());
  auto first = MakeRun("a clock");
  ASSERT_TRUE(h.BeginNewApp(first));
  EXPECT_FALSE(h.BeginNewApp(MakeRun("a timer")));
  ASSERT_TRUE(h.NewApp());
  EXPECT_EQ(h.NewApp()->sentence, "a clock");

  // Stopping marks the run and hands back its context; the run then ends.
  auto ctx = h.StopNewApp();
  ASSERT_TRUE(ctx);
  ctx->Cancel();
  EXPECT_TRUE(first->ctx.Done());
  EXPECT_TRUE(h.FinishNewApp(first));
  EXPECT_FALSE(h.NewApp());

  // A run that ends by itself was not stopped; a finished run no longer
  // clears a newer one.
  auto second = MakeRun("a timer");
  ASSERT_TRUE(h.BeginNewApp(second));
  EXPECT_FALSE(h.FinishNewApp(second));
  auto third = MakeRun("a list");
  ASSERT_TRUE(h.BeginNewApp(third));
  EXPECT_FALSE(h.FinishNewApp(second));
  EXPECT_EQ(h.NewApp()->sentence, "a list");
}

TEST(AppsHost, TheNoticeIsClearedOnlyByItsOwnText) {
  Host h;
  h.SetNotice("new-app-no-engine");
  h.ClearNotice("other");
  EXPECT_EQ(h.Notice(), "new-app-no-engine");
  h.ClearNotice("new-app-no-engine");
  EXPECT_EQ(h.Notice(), "");
}

}  // namespace
}  // namespace fernwick::appshost
