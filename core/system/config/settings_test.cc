#include <gtest/gtest.h>

#include "core/system/config/config.h"
#include "core/system/config/config_testing.h"

namespace fernwick::config {
namespace {

using testing::TempConfig;

TEST(SimpleSettings, DefaultsOfAnExistingFile) {
  TempConfig t;
  t.Write("{}");
  Loaded l = t.Load();
  Config& c = *l.config;
  EXPECT_FALSE(c.StartOnLoginEnabled());
  EXPECT_EQ(c.Port(), 0);
  EXPECT_FALSE(c.SelfUpdateOff());
  EXPECT_TRUE(c.AIEditEnabled());
  EXPECT_TRUE(c.AgentSessionsEnabled());
  EXPECT_TRUE(c.PageAppsEnabled());
  EXPECT_FALSE(c.DangerAppsOn());
  EXPECT_FALSE(c.AIReadAppsEnabled());
  EXPECT_EQ(c.Appearance(), "system");
  EXPECT_FALSE(c.PlaygroundSeededDone());
  EXPECT_EQ(c.AIEditEngines().second, std::nullopt);
  EXPECT_TRUE(c.HTMLOpenWith());
  EXPECT_FALSE(c.StoppedOpeningFiles());
  EXPECT_TRUE(c.OfflineCopies());
  EXPECT_EQ(c.OfflineSpace(), "500mb");
  EXPECT_EQ(c.OfflineSettings(), (OfflineSettings{"default", "500mb", false, true, true, true, 0}));
  EXPECT_EQ(c.FormerPortList(), std::nullopt);
}

TEST(SimpleSettings, AIEditSwitchWritesOnlyItsOwnKey) {
  TempConfig t;
  t.Write("{}");
  Loaded l = t.Load();
  l.config->SetAIEditEnabled(false);
  ASSERT_TRUE(l.config->Save());
  EXPECT_EQ(t.Read(), "{\n  \"startOnLogin\": false,\n  \"aiEdit\": {\n    \"enabled\": false\n  }\n}");
  EXPECT_FALSE(l.config->AIEditEnabled());
  EXPECT_TRUE(l.config->AgentSessionsEnabled());
}

TEST(SimpleSettings, UpdatesAppearanceAndOneWayFlags) {
  TempConfig t;
  t.Write(R"({"updates": "OFF", "appearance": "dark"})");
  Loaded l = t.Load();
  Config& c = *l.config;
  EXPECT_FALSE(c.SelfUpdateOff());  // only exactly "off" counts
  c.SetSelfUpdateOff(true);
  EXPECT_TRUE(c.SelfUpdateOff());
  c.SetSelfUpdateOff(false);
  EXPECT_EQ(c.Snapshot().Updates, "");
  EXPECT_EQ(c.Appearance(), "dark");
  c.SetAppearance("");
  EXPECT_EQ(c.Appearance(), "system");
  c.SetRetiredProgramUsed();
  EXPECT_TRUE(c.RetiredProgramUsed());
  c.SetProgramsRetiredNotice(true);
  EXPECT_TRUE(c.ProgramsRetiredNoticeDismissed());
}

TEST(AppsSwitch, ExplicitFalseIsClearedOnce) {
  TempConfig t;
  t.Write(R"({"pageApps": false})");
  Loaded l = t.Load();
  Config& c = *l.config;
  EXPECT_FALSE(c.PageAppsEnabled());
  EXPECT_TRUE(c.ResetAppsSwitchOnce());
  EXPECT_TRUE(c.PageAppsEnabled());
  EXPECT_EQ(c.Snapshot().PageApps, std::nullopt);
  c.SetPageAppsEnabled(false);
  EXPECT_FALSE(c.ResetAppsSwitchOnce());
  EXPECT_FALSE(c.PageAppsEnabled());  // turned off afterwards: stays off

  TempConfig t2;
  t2.Write("{}");
  Loaded l2 = t2.Load();
  EXPECT_FALSE(l2.config->ResetAppsSwitchOnce());
  EXPECT_TRUE(l2.config->Snapshot().AppsSwitchReset);
}

TEST(Ports, MovePortKeepsTheLastFourFormerPorts) {
  const struct {
    int64_t port;
    std::optional<std::vector<int64_t>> former;
    int64_t to;
    std::vector<int64_t> want;
  } cases[] = {
      {1212, std::vector<int64_t>{4545, 9797}, 4545, {9797, 1212}},
      {5, std::vector<int64_t>{1, 2, 3, 4}, 6, {2, 3, 4, 5}},
      {0, std::vector<int64_t>{1212, 3434}, 1212, {3434}},
      {1212, std::vector<int64_t>{1212, 7, 7}, 1212, {7, 7}},  // same port: only drops it
      {0, std::nullopt, 1111, {}},
  };
  for (const auto& c : cases) {
    TempConfig t;
    Loaded l = t.Load();
    l.config->RestorePort(c.port, c.former);
    l.config->MovePort(c.to);
    EXPECT_EQ(l.config->Port(), c.to);
    EXPECT_EQ(l.config->FormerPortList(), std::optional<std::vector<int64_t>>(c.want)) << c.to;
  }

  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  for (int64_t p : {1, 2, 3, 4, 5, 6}) c.MovePort(p);
  EXPECT_EQ(c.FormerPortList(), std::optional<std::vector<int64_t>>({2, 3, 4, 5}));
}

TEST(Ports, RestorePortUndoesAMoveExactly) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  c.SetPort(1212);
  int64_t port = c.Port();
  auto former = c.FormerPortList();  // absent
  c.MovePort(4545);
  c.RestorePort(port, former);
  EXPECT_EQ(c.Port(), 1212);
  EXPECT_EQ(c.FormerPortList(), std::nullopt);

  c.RestorePort(1, std::vector<int64_t>{9, 8, 9});
  auto copy = c.FormerPortList();
  copy->push_back(100);
  EXPECT_EQ(c.FormerPortList()->size(), 3u);
  c.ForgetFormerPort(9);
  EXPECT_EQ(c.FormerPortList(), std::optional<std::vector<int64_t>>(std::vector<int64_t>{8}));
}

TEST(Offline, SettingsAreNormalised) {
  TempConfig t;
  t.Write(R"({"offlineLimitMB": 20, "offlineSpace": "500mb", "offlineMode": "Full"})");
  Loaded l = t.Load();
  Config& c = *l.config;
  EXPECT_EQ(c.OfflineSettings(), (OfflineSettings{"default", "500mb", false, true, true, true, 0}));
  EXPECT_EQ(c.Snapshot().OfflineLimitMB, 20);

  c.SetOfflineSettings({"default", "500mb", false, true, true, true, 49});
  Record r = c.Snapshot();
  EXPECT_EQ(r.OfflineMode, "");
  EXPECT_EQ(r.OfflineSpaceSetting, "");
  EXPECT_EQ(r.OfflineLimitMB, 0);
  ASSERT_TRUE(c.Save());
  EXPECT_EQ(t.Read(), "{\n  \"startOnLogin\": false\n}");

  c.SetOfflineSettings({"full", "10gb", true, false, true, false, 50});
  EXPECT_EQ(c.OfflineSettings(), (OfflineSettings{"full", "10gb", true, false, true, false, 50}));
  c.SetOfflineSettings({"Full", "3gb", false, true, true, true, 0});
  EXPECT_EQ(c.OfflineSettings().Mode, "default");
  EXPECT_EQ(c.OfflineSpace(), "500mb");
  c.SetOfflineCopies(false);
  EXPECT_FALSE(c.OfflineCopies());
  c.SetHTMLOpenWith(false);
  EXPECT_FALSE(c.HTMLOpenWith());
}

TEST(Profile, NameRule) {
  const std::string nbsp = "\xC2\xA0";
  const std::string astral = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
  std::string astral61;
  for (int i = 0; i < 61; i++) astral61 += astral;
  const struct {
    std::string in;
    std::string want;  // the cleaned name, or the message
    bool ok;
  } cases[] = {
      {"  Ann\tLee  ", "Ann Lee", true},
      {"Ann\xE2\x80\xA8" "Lee\xE3\x80\x80", "Ann Lee", true},
      {nbsp + nbsp, "Enter a name.", false},
      {"", "Enter a name.", false},
      {std::string(120, 'a'), std::string(120, 'a'), true},
      {std::string(121, 'a'), "Use a name of 120 characters or fewer.", false},
      {astral61, "Use a name of 120 characters or fewer.", false},
      {"ann@example.com", "Use a name, not an email address.", false},
      {"Ann (a@b.c)", "Use a name, not an email address.", false},
      {"Ann @ b.c", "Ann @ b.c", true},
      {"a@bc", "a@bc", true},
      {"a@b.", "a@b.", true},
      {"@b.cd", "@b.cd", true},
      {std::string(118, 'a') + " x@y.z", "Use a name of 120 characters or fewer.", false},
  };
  for (const auto& c : cases) {
    auto got = CleanProfileName(c.in);
    EXPECT_EQ(got.has_value(), c.ok) << c.in;
    EXPECT_EQ(got ? *got : got.error().message(), c.want) << c.in;
  }
}

TEST(Profile, IDsAndSharing) {
  auto id = NewProfileID();
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 22u);
  EXPECT_TRUE(ValidProfileID(*id));
  EXPECT_FALSE(ValidProfileID("short"));
  EXPECT_FALSE(ValidProfileID("has space in it"));
  EXPECT_TRUE(Shareable({true, "abcdefgh", "Ann Lee"}));
  EXPECT_FALSE(Shareable({true, "abcdefgh", "Ann  Lee"}));
  EXPECT_FALSE(Shareable({false, "abcdefgh", "Ann Lee"}));
  EXPECT_FALSE(Shareable({true, "abc", "Ann Lee"}));
}

TEST(Profile, UpdateChecksStoresAndSaves) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  auto st = c.UpdateProfile(true, "", "Ann");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "A profile needs an id and a name before it can be used.");
  EXPECT_EQ(c.Writes(), 0);

  ASSERT_TRUE(c.UpdateProfile(false, "", ""));  // a disabled, empty profile is fine
  EXPECT_EQ(c.Writes(), 1);
  EXPECT_EQ(c.ProfileState(), (Profile{false, "", ""}));
  EXPECT_FALSE(c.SharedPerson());

  EXPECT_EQ(c.UpdateProfile(true, "bad id!", "Ann").error().message(), "The profile id is damaged.");
  EXPECT_EQ(c.UpdateProfile(true, "abcdefgh", "a@b.cd").error().message(), "Use a name, not an email address.");
  ASSERT_TRUE(c.UpdateProfile(true, "abcdefgh", "  Ann   Lee "));
  EXPECT_EQ(c.ProfileState(), (Profile{true, "abcdefgh", "Ann Lee"}));
  EXPECT_EQ(c.SharedPerson(), (Person{"abcdefgh", "Ann Lee"}));
  EXPECT_NE(t.Read().find("\"profile\": {\n    \"enabled\": true,\n    \"id\": \"abcdefgh\",\n    \"name\": \"Ann Lee\"\n  }"),
            std::string::npos)
      << t.Read();

  ASSERT_TRUE(c.UpdateProfile(false, "abcdefgh", "Ann Lee"));  // switching off keeps id and name
  EXPECT_EQ(c.ProfileState(), (Profile{false, "abcdefgh", "Ann Lee"}));
  EXPECT_FALSE(c.SharedPerson());

  // A failed save puts the old profile back.
  t.fail_step = base::WriteStep::kRename;
  EXPECT_FALSE(c.UpdateProfile(true, "abcdefgh", "Ann Lee"));
  EXPECT_EQ(c.ProfileState(), (Profile{false, "abcdefgh", "Ann Lee"}));

  // While saves are held, the profile is stored and the save owed.
  t.fail_step.reset();
  c.HoldSaves();
  ASSERT_TRUE(c.UpdateProfile(true, "abcdefgh", "Ann Lee"));
  int64_t writes = c.Writes();
  ASSERT_TRUE(c.ReleaseSaves(true));
  EXPECT_EQ(c.Writes(), writes + 1);
}

TEST(Profile, UnchangedFieldsOfAnEnabledProfileAreNotCheckedAgain) {
  TempConfig t;
  // An enabled profile whose stored name would no longer pass the rule.
  t.Write(R"({"profile": {"enabled": true, "id": "abcdefgh", "name": "x@y.z"}})");
  Loaded l = t.Load();
  ASSERT_TRUE(l.config->UpdateProfile(true, "abcdefgh", "x@y.z"));
  EXPECT_FALSE(l.config->SharedPerson());
}

}  // namespace
}  // namespace fernwick::config
