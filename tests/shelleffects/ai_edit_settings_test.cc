// The AI editing settings the desktop app changes: a model that does not
// offer the stored effort clears it, and a custom command line becomes the
// engine "custom", chosen, shown with its quoting.
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "lib/json/writer.h"
#include "tests/host/login_agents.h"
#include "tests/shelleffects/effects_fixture.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

class AIEditSettingsEffects : public ShellEffects {
 protected:
  // my-agent stands on the login shell's PATH.
  void StartWith(const std::string& ai_edit) {
    const std::string bin = PutAgentsOnLoginPath(f_, {});
    std::ofstream(bin + "/my-agent") << "#!/bin/sh\nexit 0\n";
    fs::permissions(bin + "/my-agent", fs::perms::owner_all);
    Start(R"("aiEdit":)" + ai_edit);
  }
  json::Value Tool(const std::string& id) {
    json::Value snap = Snapshot();
    for (const json::Value& t : snap["preferences"]["aiEditTools"].array()) {
      if (t["id"].StringOr("") == id) return t;
    }
    return json::Value();
  }
};

TEST_F(AIEditSettingsEffects, AModelWithoutTheStoredEffortClearsIt) {
  StartWith(R"({"efforts":{"agy":"xhigh","codex":"xhigh"}})");
  // A model that offers the effort keeps it.
  ASSERT_EQ(Act("aiEdit.setModel", R"({"tool":"agy","model":"gemini-4-neon"})").status, 200);
  EXPECT_EQ(Settings()["aiEdit"]["efforts"]["agy"].StringOr(""), "xhigh");
  RawAnswer set = Act("aiEdit.setModel", R"({"tool":"agy","model":"gemini-4-argon"})");
  ASSERT_EQ(set.status, 200) << set.body;
  json::Value ai = Settings()["aiEdit"];
  EXPECT_EQ(ai["models"]["agy"].StringOr(""), "gemini-4-argon");
  EXPECT_FALSE(ai["efforts"].Find("agy")) << json::WriteScript(ai);
  EXPECT_EQ(ai["efforts"]["codex"].StringOr(""), "xhigh") << "another tool's effort stays";
  EXPECT_EQ(Tool("agy")["effort"].StringOr("<absent>"), "");
  EXPECT_EQ(Tool("agy")["model"].StringOr(""), "gemini-4-argon");
}

TEST_F(AIEditSettingsEffects, ACustomCommandBecomesTheChosenEngine) {
  StartWith("{}");
  RawAnswer set = Act("aiEdit.setCustom", R"({"command":"my-agent --flag \"two words\""})");
  ASSERT_EQ(set.status, 200) << set.body;
  json::Value ai = Settings()["aiEdit"];
  EXPECT_EQ(ai["default"].StringOr(""), "custom");
  ASSERT_EQ(ai["engines"]["custom"].size(), 3u) << json::WriteScript(ai);
  EXPECT_EQ(ai["engines"]["custom"][0].StringOr(""), "my-agent");
  EXPECT_EQ(ai["engines"]["custom"][1].StringOr(""), "--flag");
  EXPECT_EQ(ai["engines"]["custom"][2].StringOr(""), "two words");
  json::Value custom = Tool("custom");
  ASSERT_TRUE(custom.IsObject());
  EXPECT_EQ(custom["command"].StringOr(""), "my-agent --flag 'two words'");
  EXPECT_TRUE(custom["found"].BoolOr(false));
}

}  // namespace
}  // namespace fernwick::testing
