#include "app/hostclient/host_state.h"

#include <gtest/gtest.h>

namespace fernwick::app::hostclient {
namespace {

TEST(HostRestartPolicy, StartsOnlyWhenNoneOrEnded) {
  const HostReady ready{1, "http://127.0.0.1:1", 1, "e", 1, "v"};
  struct Case {
    std::optional<HostState> state;
    bool start;
  } cases[] = {
      {std::nullopt, true},
      {HostState::starting(), false},
      {HostState::running(ready), false},
      {HostState::failed({1, "port-taken", 8080, std::nullopt}), true},
      {HostState::stopped("stopped"), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostRestartPolicy::shouldStart(c.state), c.start) << (c.state ? c.state->Describe() : "none");
  }
}

TEST(HostState, EqualOnlyWithEqualCaseAndPayload) {
  EXPECT_EQ(HostState::stopped("stopped"), HostState::stopped("stopped"));
  EXPECT_NE(HostState::stopped("stopped"), HostState::stopped("exited 4 times in a row"));
  EXPECT_NE(HostState::failed({1, "x", std::nullopt, std::nullopt}), HostState::failed({1, "x", 1, std::nullopt}));
  EXPECT_EQ(HostState(), HostState::starting());
  EXPECT_EQ(HostState::failed({1, "port-taken", 8080, std::nullopt}).Describe(), "failed port-taken port 8080");
}

TEST(HostLaunch, DefaultsToTheShellFlagAndThirtySeconds) {
  HostLaunch l("/x/fernwick", {{"HOME", "/h"}});
  EXPECT_EQ(l.arguments, std::vector<std::string>{"--shell-stdin"});
  EXPECT_EQ(l.readyTimeout, 30);
  EXPECT_EQ(l.environment.at("HOME"), "/h");
}

}  // namespace
}  // namespace fernwick::app::hostclient
