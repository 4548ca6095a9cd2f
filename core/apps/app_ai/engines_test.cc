#include "core/apps/app_ai/engines.h"

#include <gtest/gtest.h>

#include "core/agents/clean_env/login_path.h"

namespace fernwick::appai {
namespace {

TEST(Engines, BuiltInAgentsAndTheirPrograms) {
  struct Case {
    std::string name;
    std::optional<std::string> adapter;
  };
  for (const auto& c : std::vector<Case>{{"", "claude"}, {"claude", "claude"}, {"fable", "claude"},
                                         {"codex", "codex"}, {"agy", "agy"}, {"mytool", std::nullopt},
                                         {"Claude", std::nullopt}}) {
    auto b = BuiltinAgent(c.name);
    EXPECT_EQ(b ? std::optional<std::string>(b->adapter) : std::nullopt, c.adapter) << c.name;
    if (b) { EXPECT_FALSE(b->model.empty()) << c.name; }
  }
}

TEST(Engines, AvailableAfterNeverAndWithTheMock) {
  // No agent on an empty login PATH.
  runner::SetLoginPathProbe([] { return std::string("/nonexistent-bin"); });
  EngineSettings s;
  const pageapps::Grant never = pageapps::Grant::Of("a", "ai", "", "never");
  const pageapps::Grant hourly = pageapps::Grant::Of("a", "ai", "hourly", "never");
  struct Case {
    std::vector<pageapps::Grant> rows;
    bool mock;
    std::string json;
  };
  for (const auto& c : std::vector<Case>{{{}, false, R"({"ready":false,"engine":""})"},
                                         {{}, true, R"({"ready":true,"engine":"claude"})"},
                                         {{never}, true, R"({"ready":false,"engine":""})"},
                                         {{hourly}, true, R"({"ready":true,"engine":"claude"})"}}) {
    EXPECT_EQ(AvailabilityJSON(Available(c.rows, s, false, c.mock)), c.json) << c.rows.size() << c.mock;
  }
  s.default_engine = "mytool";
  s.engines["mytool"] = {"/bin/true"};
  EXPECT_EQ(AvailabilityJSON(Available({}, s, true, false)), R"({"ready":true,"engine":"mytool"})")
      << "a custom command answers an app with full access";
  EXPECT_EQ(AvailabilityJSON(Available({}, s, false, true)), R"({"ready":false,"engine":""})")
      << "not for one without, and the mock has no built-in agent of that name";
  runner::SetLoginPathProbe(runner::ProbeLoginShellPath);
}

}  // namespace
}  // namespace fernwick::appai
