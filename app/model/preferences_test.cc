#include "app/model/preferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/round_trip_testing.h"

namespace fernwick::app::model {
namespace {

using checks::ExpectReadFails;
using checks::ExpectRoundTrip;
using checks::MustRead;
using coding::Failure;

using Efforts = std::vector<std::string>;

TEST(AIEditTool, OffersTheModelsOwnEffortsElseTheToolsOwn) {
  AIEditTool t{.id = "claude",
               .defaultModel = "sonnet",
               .models = {"sonnet", "opus", "haiku"},
               .efforts = {"low", "high"},
               .modelEfforts = std::map<std::string, Efforts>{{"sonnet", {"low", "medium", "high"}}, {"haiku", {}}}};
  EXPECT_EQ(t.effortsFor(""), (Efforts{"low", "medium", "high"}));  // defaultModel's entry
  EXPECT_EQ(t.effortsFor("sonnet"), (Efforts{"low", "medium", "high"}));
  EXPECT_EQ(t.effortsFor("haiku"), (Efforts{"low", "high"}));  // an empty entry
  EXPECT_EQ(t.effortsFor("opus"), (Efforts{"low", "high"}));   // no entry
  t.modelEfforts = std::map<std::string, Efforts>{};
  EXPECT_EQ(t.effortsFor("sonnet"), (Efforts{"low", "high"}));  // an empty map
  t.modelEfforts.reset();
  EXPECT_EQ(t.effortsFor("sonnet"), (Efforts{"low", "high"}));  // no map
  t.efforts.clear();
  EXPECT_TRUE(t.effortsFor("").empty());  // an empty model: nothing to offer
  ExpectRoundTrip(t, {"modelEfforts"});
}

TEST(PreferenceState, TheLastSixKeysHaveDefaults) {
  const std::string first_eight =
      R"("openAtLogin":true,"aiEditing":false,"appearance":"dark","yourName":"Ann","useName":true,)"
      R"("openAtLoginChosen":true,"aiEditTool":"","aiEditTools":[])";
  auto p = MustRead<PreferenceState>("{" + first_eight + "}");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->pageApps);
  EXPECT_TRUE(p->offlineCopies);
  EXPECT_TRUE(p->agentSessions);
  EXPECT_FALSE(p->aiReadApps);
  EXPECT_FALSE(p->dangerApps);
  EXPECT_EQ(p->offlinePolicy, OfflinePolicy::defaultPolicy());
  EXPECT_EQ(p->appearance, Appearance::dark);
  auto nulls =
      MustRead<PreferenceState>("{" + first_eight + R"(,"pageApps":null,"offlinePolicy":null,"dangerApps":true})");
  ASSERT_TRUE(nulls);
  EXPECT_TRUE(nulls->pageApps);
  EXPECT_TRUE(nulls->dangerApps);
  ExpectReadFails<PreferenceState>(
      R"({"openAtLogin":true,"aiEditing":false,"appearance":"dark","yourName":"","useName":true,)"
      R"("openAtLoginChosen":true,"aiEditTool":""})",
      Failure::kKeyNotFound, "aiEditTools");
  ExpectReadFails<PreferenceState>("{" + first_eight + R"(,"pageApps":"no"})", Failure::kTypeMismatch, "pageApps");
  ExpectReadFails<PreferenceState>("{" + first_eight + R"(,"offlinePolicy":{"mode":2}})", Failure::kTypeMismatch,
                                   "offlinePolicy.mode");
}

TEST(PreferenceState, RoundTripsWithEveryKeyWritten) {
  PreferenceState p{.openAtLogin = true,
                    .appearance = Appearance::light,
                    .yourName = "Ann",
                    .aiEditTool = "codex",
                    .aiEditTools = {AIEditTool{.id = "codex", .found = true}},
                    .pageApps = false,
                    .offlinePolicy = OfflinePolicy{.mode = OfflineMode::full, .limitMB = 50},
                    .aiReadApps = true};
  ExpectRoundTrip(p);
  EXPECT_EQ(coding::Encode(p).object().size(), 14u);
}

}  // namespace
}  // namespace fernwick::app::model
