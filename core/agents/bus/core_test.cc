// Helper bindings, forgetting and the relay gate.
#include "core/agents/bus/core.h"

#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/http/request.h"

namespace fernwick::wire {
namespace {

constexpr char kCoreDoc[] = "/abs/doc.html";

Core MakeCore(Policy p = {}) { return Core(Documents{}, std::move(p), nullptr, nullptr); }

TEST(Core, BindingTransitions) {
  Core c = MakeCore();
  auto o1 = std::make_shared<Sub>(kCoreDoc, false);
  auto o2 = std::make_shared<Sub>(kCoreDoc, false);
  auto h = std::make_shared<Sub>(kCoreDoc, true);
  for (const auto& s : {o1, o2, h}) ASSERT_TRUE(c.hub().Add(s, 0));
  c.hub().Publish(kCoreDoc, Envelope{.type = "wire/done", .id = "r"});
  EXPECT_EQ(c.BindHelpers(kCoreDoc), 1u);
  EXPECT_TRUE(o1->Stopped());
  EXPECT_TRUE(o2->Stopped());
  EXPECT_FALSE(h->Stopped());
  EXPECT_EQ(h->Queued(), 0u);
  EXPECT_EQ(c.hub().Retained(kCoreDoc), 0u);
  EXPECT_EQ(c.BindHelpers(kCoreDoc), 1u);
  EXPECT_TRUE(c.HelpersBound(kCoreDoc));
  EXPECT_EQ(c.BoundFiles(), std::vector<std::string>{kCoreDoc});
  EXPECT_FALSE(c.WhileUnbound(kCoreDoc, [] { FAIL(); }));
  EXPECT_EQ(c.UnbindHelpers(kCoreDoc), 2u);
  EXPECT_TRUE(h->Stopped());
  EXPECT_EQ(c.HelperGeneration(kCoreDoc), 2u);
  bool ran = false;
  EXPECT_TRUE(c.WhileUnbound(kCoreDoc, [&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(Core, Forget) {
  Core c = MakeCore();
  auto o = std::make_shared<Sub>(kCoreDoc, false);
  ASSERT_TRUE(c.hub().Add(o, 0));
  c.Forget(kCoreDoc);
  EXPECT_TRUE(o->Stopped());
  EXPECT_EQ(c.HelperGeneration(kCoreDoc), 0u);
  EXPECT_EQ(c.hub().Channels(), 0u);
  c.BindHelpers("/abs/a/x.html");
  c.BindHelpers("/abs/ab.html");
  c.ForgetUnder("/abs/a");
  EXPECT_EQ(c.BoundFiles(), std::vector<std::string>{"/abs/ab.html"});
  EXPECT_EQ(c.HelperGeneration("/abs/a/x.html"), 2u);
}

TEST(Core, RelayGate) {
  base::ScopedTempDir dir("fw-wire-test-");
  const std::string marker = "<script type=\"ai\"></script>";
  std::string ai = dir.Sub("ai.html"), late = dir.Sub("late.html"), plain = dir.Sub("plain.html"),
              app = dir.Sub("app.html"), blocked = dir.Sub("blocked.html");
  ASSERT_TRUE(base::WriteFile(ai, "<p>" + marker));
  ASSERT_TRUE(base::WriteFile(late, std::string(kAIWindow, ' ') + marker));
  for (const auto& p : {plain, app, blocked}) ASSERT_TRUE(base::WriteFile(p, "<p>"));
  Policy policy;
  policy.html_carries_ai = [&](std::string_view html) { return html.find(marker) != std::string_view::npos; };
  policy.app_installed = [&](const std::string& p) { return p == app; };
  policy.relay_blocked_document = [&](const std::string& p) { return p == blocked; };
  Core c = MakeCore(policy);
  EXPECT_TRUE(c.RelayBlocked(ai));
  EXPECT_FALSE(c.RelayBlocked(late));
  EXPECT_FALSE(c.RelayBlocked(plain));
  EXPECT_TRUE(c.RelayBlocked(app));
  EXPECT_TRUE(c.RelayBlocked(blocked));
  EXPECT_FALSE(c.RelayBlocked(dir.Sub("missing.html")));
  EXPECT_FALSE(c.RelayBlockedFor(ai, ""));  // empty bytes skip the tooling test
  EXPECT_TRUE(c.RelayBlockedFor(plain, marker));
  EXPECT_FALSE(c.RelayBlockedFor(plain, std::string(kAIWindow, ' ') + marker));
  EXPECT_TRUE(c.RelayBlockedFor(app, ""));
  c.BindHelpers(plain);
  EXPECT_TRUE(c.RelayBlocked(plain));
  int ran = 0;
  EXPECT_FALSE(c.WhileRelayAllowed(ai, [&] { ++ran; }));
  EXPECT_FALSE(c.WhileRelayAllowed(plain, [&] { ++ran; }));
  EXPECT_FALSE(c.WhileRelayAllowed(app, [&] { ++ran; }));
  EXPECT_TRUE(c.WhileRelayAllowed(late, [&] { ++ran; }));
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace fernwick::wire
