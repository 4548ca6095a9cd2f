#include "app/records/preferences.h"

#include <gtest/gtest.h>

#include "app/records/host_state.h"
#include "app/records/host_wire_coding.h"
#include "app/records/offline.h"

namespace fernwick::app::records {
namespace {

template <class T>
T PreferencesMustRead(std::string_view text) {
  auto r = HostWireCoding::Decode<T>(text);
  EXPECT_TRUE(r) << r.error().message() << "\n" << text;
  return r ? *r : T{};
}

constexpr std::string_view kSixKeys =
    R"({"openAtLogin":false,"openAtLoginChosen":true,"aiEditing":false,"appearance":"system","yourName":"",)"
    R"("useName":false})";

TEST(WirePreferences, OnlyTheSixRequiredKeys) {
  WirePreferences p = PreferencesMustRead<WirePreferences>(kSixKeys);
  EXPECT_FALSE(p.aiEditTool || p.aiEditTools || p.pageApps || p.offlineCopies || p.offlinePolicy ||
               p.agentSessions || p.aiReadApps || p.dangerApps);
  EXPECT_EQ(HostWireCoding::Encode(p), kSixKeys);
}

TEST(WirePreferences, ToolListsMissingNullAndEmpty) {
  std::string base(kSixKeys.substr(0, kSixKeys.size() - 1));
  WirePreferences missing = PreferencesMustRead<WirePreferences>(kSixKeys);
  WirePreferences null = PreferencesMustRead<WirePreferences>(base + R"(,"aiEditTools":null,"offlinePolicy":null})");
  WirePreferences empty = PreferencesMustRead<WirePreferences>(base + R"(,"aiEditTools":[]})");
  EXPECT_EQ(null, missing);
  ASSERT_TRUE(empty.aiEditTools.has_value());
  EXPECT_TRUE(empty.aiEditTools->empty());
  EXPECT_NE(empty, missing);
  EXPECT_EQ(HostWireCoding::Encode(empty), base + R"(,"aiEditTools":[]})");
}

TEST(WirePreferences, ToolOrderCounts) {
  std::string base(kSixKeys.substr(0, kSixKeys.size() - 1));
  WirePreferences a = PreferencesMustRead<WirePreferences>(base + R"(,"aiEditTools":[{"id":"claude"},{"id":"codex"}]})");
  WirePreferences b = PreferencesMustRead<WirePreferences>(base + R"(,"aiEditTools":[{"id":"codex"},{"id":"claude"}]})");
  EXPECT_NE(a, b);
}

TEST(WireAIEditTool, OnlyIdIsRequired) {
  WireAIEditTool t = PreferencesMustRead<WireAIEditTool>(R"({"id":"claude"})");
  EXPECT_EQ(t, WireAIEditTool{.id = "claude"});
  EXPECT_EQ(HostWireCoding::Encode(t), R"({"id":"claude"})");
  constexpr std::string_view kFull =
      R"({"id":"agy","custom":false,"found":true,"model":"","defaultModel":"m1","models":["m1","m2"],)"
      R"("effort":"","defaultEffort":"high","efforts":["low","medium","high","xhigh"],)"
      R"("modelEfforts":{"m1":["low"],"m2":[]},"command":""})";
  WireAIEditTool full = PreferencesMustRead<WireAIEditTool>(kFull);
  EXPECT_EQ(HostWireCoding::Encode(full), kFull);
  WireAIEditTool noMap = PreferencesMustRead<WireAIEditTool>(R"({"id":"agy","modelEfforts":{}})");
  ASSERT_TRUE(noMap.modelEfforts.has_value());
  EXPECT_TRUE(noMap.modelEfforts->empty());
  EXPECT_FALSE(HostWireCoding::Decode<WireAIEditTool>(R"({"custom":true})"));
}

TEST(WireHostState, CanMapKeepsEveryMember) {
  constexpr std::string_view kHost =
      R"({"version":"2.3.0","os":"linux","port":4711,"dashboardURL":"http://fernwick.localhost:4711/",)"
      R"("service":"","stopped":false,"can":{}})";
  WireHostState h = PreferencesMustRead<WireHostState>(kHost);
  EXPECT_TRUE(h.can.empty());
  EXPECT_EQ(h.appsAvailable, std::nullopt);
  EXPECT_EQ(HostWireCoding::Encode(h), kHost);
  WireHostState needs = PreferencesMustRead<WireHostState>(
      R"({"version":"2.3.0","os":"darwin","port":4711,"dashboardURL":"","service":"failed","stopped":true,)"
      R"("can":{"prefs.set":false,"a.b":true},"appsAvailable":true,"appsNeed":"x"})");
  EXPECT_EQ(needs.can, (std::map<std::string, bool>{{"a.b", true}, {"prefs.set", false}}));
  EXPECT_EQ(HostWireCoding::Encode(needs),
            R"({"version":"2.3.0","os":"darwin","port":4711,"dashboardURL":"","service":"failed","stopped":true,)"
            R"("can":{"a.b":true,"prefs.set":false},"appsAvailable":true})");
  auto bad = HostWireCoding::Decode<WireHostState>(
      R"({"version":"","os":"","port":1,"dashboardURL":"","service":"","stopped":false,"can":{"x":"yes"}})");
  EXPECT_FALSE(bad);
}

TEST(WireFileTypes, DefaultAppTravelsUnderDefault) {
  WireFileTypes wrongKey = PreferencesMustRead<WireFileTypes>(R"({"defaultApp":"Firefox"})");
  EXPECT_EQ(wrongKey, WireFileTypes{});
  EXPECT_EQ(HostWireCoding::Encode(wrongKey), "{}");
  WireFileTypes core = PreferencesMustRead<WireFileTypes>(R"({"stopped":false,"default":"unknown","managed":false})");
  EXPECT_EQ(core.defaultApp, "unknown");
  EXPECT_EQ(core.htmlOpenWith, std::nullopt);
  EXPECT_EQ(HostWireCoding::Encode(core), R"({"managed":false,"default":"unknown","stopped":false})");
}

TEST(WireOfflinePolicy, EveryKeyIsRequiredAndKeptAsSent) {
  constexpr std::string_view kPolicy =
      R"({"mode":"fast","space":"1tb","limited":false,"images":true,"video":true,"audio":true,"limitMB":0})";
  WireOfflinePolicy p = PreferencesMustRead<WireOfflinePolicy>(kPolicy);
  EXPECT_EQ(p.mode, "fast");
  EXPECT_EQ(HostWireCoding::Encode(p), kPolicy);
  WireOfflinePolicy q = p;
  q.limitMB = 50;
  EXPECT_NE(p, q);
  WireOfflineState s = PreferencesMustRead<WireOfflineState>(R"({"available":true,"bytes":5000000000,"files":2})");
  EXPECT_EQ(s.bytes, 5000000000);
  EXPECT_EQ(HostWireCoding::Encode(s), R"({"available":true,"bytes":5000000000,"files":2})");
}

}  // namespace
}  // namespace fernwick::app::records
