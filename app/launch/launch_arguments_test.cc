#include "app/launch/launch_arguments.h"

#include <gtest/gtest.h>

#include <set>

namespace fernwick::app::launch {
namespace {

using R = LaunchRole;
namespace LA = LaunchArguments;

TEST(LaunchArguments, RolesByTheirArguments) {
  const std::set<std::string> existing = {"/h/a.HTML", "/h/b.fernwick", "/h/c.htm", "/h/notes.txt", "/h/.html"};
  auto exists = [&](const std::string& p) { return existing.contains(p); };
  struct Case {
    std::vector<std::string> args;
    LaunchRole role;
  };
  const Case cases[] = {
      {{"/app"}, {R::app{}}},
      {{}, {R::app{}}},
      {{"/app", "update-now"}, {R::updateNow{}}},
      {{"/app", "update-now", "-x"}, {R::updateNow{{"-x"}}}},
      {{"/app", "--unregister", "anything"}, {R::unregister{}}},
      {{"/app", "/h/a.HTML", "--unregister"}, {R::host{}}},
      {{"/app", "-NSDocumentRevisionsDebugMode", "YES"}, {R::app{}}},
      {{"/app", "-psn_0_1234"}, {R::app{}}},
      {{"/app", "-AppleLanguages", "(en)"}, {R::app{}}},
      {{"/app", "--no-welcome", "/h/a.HTML"}, {R::app{}}},
      {{"/app", "--profile", "fiveDocuments"}, {R::app{}}},
      {{"/app", "--login-item"}, {R::app{}}},
      {{"/app", "/h/a.HTML", "/h/b.fernwick"}, {R::app{{"/h/a.HTML", "/h/b.fernwick"}}}},
      {{"/app", "/h/c.htm"}, {R::app{{"/h/c.htm"}}}},
      {{"/app", "/h/a.HTML", "/h/missing.fernwick"}, {R::host{}}},
      {{"/app", "/h/notes.txt"}, {R::host{}}},
      {{"/app", "/h/.html"}, {R::host{}}},
      {{"/app", "serve"}, {R::host{}}},
      {{"/app", "--port"}, {R::host{}}},
      {{"/app", "/h/a.HTML", "-v"}, {R::host{}}},
      {{"/app", "/h/a.HTML", "--login-item"}, {R::host{}}},
      // An installed app's search entry; anything more, or no id, is not one.
      {{"/app", "--open-app", "b"}, {R::app{{}, "b"}}},
      {{"/app", "--open-app"}, {R::host{}}},
      {{"/app", "--open-app", ""}, {R::host{}}},
      {{"/app", "--open-app", "b", "c"}, {R::host{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(LA::role(c.args, exists), c.role);
  }
}

TEST(LaunchArguments, LoginItemLaunchesCarryTheirArgument) {
  EXPECT_TRUE(LA::isLoginItemLaunch({"/app", "--login-item"}));
  EXPECT_TRUE(LA::isLoginItemLaunch({"/app", "--no-welcome", "--login-item"}));
  EXPECT_FALSE(LA::isLoginItemLaunch({"/app"}));
  EXPECT_FALSE(LA::isLoginItemLaunch({"--login-item"}));  // the program path is not an argument
  EXPECT_FALSE(LA::isLoginItemLaunch({"/app", "--login-items"}));
}

TEST(LaunchArguments, WelcomeWindow) {
  struct Case {
    bool done, loginItem, opens;
    std::vector<std::string> args;
    bool profile, shows;
  };
  const Case cases[] = {
      {false, false, false, {"/app"}, false, true},
      {false, true, false, {"/app"}, false, true},
      {true, false, false, {"/app"}, false, true},
      {true, true, false, {"/app"}, false, false},
      {false, false, false, {"/app"}, true, false},
      {false, false, false, {"/app", "x", "--no-welcome"}, false, false},
      {false, false, true, {"/app"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.done << c.loginItem << c.opens << c.profile);
    EXPECT_EQ(LA::shouldShowWelcome(c.done, c.loginItem, c.opens, c.args, c.profile), c.shows);
  }
}

}  // namespace
}  // namespace fernwick::app::launch
