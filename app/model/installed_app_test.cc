#include "app/model/installed_app.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/round_trip_testing.h"
#include "app/model/snapshot_testing.h"

namespace fernwick::app::model {
namespace {

using coding::Failure;
using checks::ExpectReadFails;
using checks::ExpectRoundTrip;
using checks::KeysOf;
using checks::MustRead;

InstalledApp InstalledAppConstructed() {
  InstalledApp out;
  out.id = "app-1";
  out.name = "Tea Timer";
  out.path = "/home/ann/apps/tea.html";
  out.missing = false;
  out.origin = "mine";
  out.launcher = "/home/ann/.local/share/applications/fernwick-app-1.desktop";
  out.kept = {KeptRoot{.root = "k1", .name = "Notes", .path = "/home/ann/Notes", .kind = "directory"}};
  out.never = {"clipboard", "notifications"};
  out.activity = {testing::ActivityOf("2026-03-04T09:15:00Z", "install")};
  out.fullAccess = "allowed";
  out.fullAccessTyped = true;
  out.follows = false;
  out.claimable = false;
  out.owner = "yours";
  out.codeState = "pending";
  out.clipboardReads = 3;
  out.allowed = std::vector<AllowedPower>{{.power = "shortcuts", .scope = "cmd+k"}, {.power = "ai"}};
  out.windowless = true;
  out.serviceName = "Clock";
  out.serviceStatus = "restarting";
  out.serviceSummary = "Tells the time";
  out.serviceOps = std::vector<std::string>{"now", "zone"};
  out.serviceKeepRunning = true;
  out.serviceError = "exit 3";
  return out;
}

TEST(InstalledApp, RoundTrips) {
  InstalledApp full = InstalledAppConstructed();
  full.shared = FolderShared{.service = "Dropbox", .on = true};
  ExpectRoundTrip(full);
  EXPECT_EQ(KeysOf(coding::Encode(full)).size(), 25u);

  InstalledApp bare;
  bare.id = "app-2";
  bare.name = "";
  bare.path = "/x.html";
  bare.origin = "";
  bare.launcher = "";
  ExpectRoundTrip(bare, {"fullAccess", "fullAccessTyped", "follows", "claimable", "owner", "codeState",
                         "clipboardReads", "allowed", "shared", "windowless", "serviceName", "serviceStatus",
                         "serviceSummary", "serviceOps", "serviceKeepRunning", "serviceError"});
  EXPECT_EQ(KeysOf(coding::Encode(bare)),
            (std::vector<std::string>{"id", "name", "path", "missing", "origin", "launcher", "kept", "never",
                                      "activity"}));
  // Words the screens do not know stay as sent.
  InstalledApp odd = bare;
  odd.origin = "somewhere";
  odd.owner = "Bob";
  odd.codeState = "reviewing";
  odd.serviceStatus = "sleeping";
  odd.never = {"service:Clock", "teleport"};
  ExpectRoundTrip(odd);
}

TEST(InstalledApp, ListsAreRequiredInItsOwnForm) {
  for (std::string_view key : {"kept", "never", "activity", "id", "missing", "launcher"}) {
    SCOPED_TRACE(key);
    json::Value v = coding::Encode(InstalledAppConstructed());
    v.object().Erase(key);
    ExpectReadFails<InstalledApp>(coding::WriteDocument(v), Failure::kKeyNotFound, key);
  }
  json::Value v = coding::Encode(InstalledAppConstructed());
  v.object().Find("kept")->array()[0].object().Erase("kind");
  ExpectReadFails<InstalledApp>(coding::WriteDocument(v), Failure::kKeyNotFound, "kept[0].kind");
  v = coding::Encode(InstalledAppConstructed());
  v.object().Find("activity")->array()[0].object().Erase("at");
  ExpectReadFails<InstalledApp>(coding::WriteDocument(v), Failure::kKeyNotFound, "activity[0].at");
  v = coding::Encode(InstalledAppConstructed());
  v.object().Find("allowed")->array()[1].object().Set("power", json::Value());
  ExpectReadFails<InstalledApp>(coding::WriteDocument(v), Failure::kValueNotFound, "allowed[1].power");
}

TEST(InstalledApp, SharedStartsAbsentAndCounts) {
  InstalledApp a = InstalledAppConstructed();
  EXPECT_FALSE(a.shared.has_value());
  InstalledApp b = a;
  b.shared = FolderShared{.service = "Dropbox", .on = false};
  EXPECT_NE(a, b);
  EXPECT_EQ(a.identity(), b.identity());
}

TEST(InstalledApp, AbsentAllowedIsNotEmpty) {
  InstalledApp a = InstalledAppConstructed();
  a.allowed.reset();
  InstalledApp b = a;
  b.allowed = std::vector<AllowedPower>{};
  EXPECT_NE(a, b);
  auto back_a = MustRead<InstalledApp>(coding::EncodeDocument(a));
  auto back_b = MustRead<InstalledApp>(coding::EncodeDocument(b));
  ASSERT_TRUE(back_a && back_b);
  EXPECT_FALSE(back_a->allowed.has_value());
  ASSERT_TRUE(back_b->allowed.has_value());
  EXPECT_TRUE(back_b->allowed->empty());
}

TEST(KeptRoot, IdentityIsRoot) {
  KeptRoot a{.root = "k1", .name = "Notes", .path = "/home/ann/Notes", .kind = "directory"};
  KeptRoot b{.root = "k1", .name = "Notes", .path = "/mnt/Notes", .kind = "directory"};
  EXPECT_EQ(a.identity(), b.identity());
  EXPECT_NE(a, b);
  ExpectRoundTrip(a);
}

TEST(AllowedPower, ScopeIsOptional) {
  ExpectRoundTrip(AllowedPower{.power = "notifications"}, {"scope"});
  ExpectRoundTrip(AllowedPower{.power = "shortcuts", .scope = ""});
  EXPECT_NE((AllowedPower{.power = "shortcuts"}), (AllowedPower{.power = "shortcuts", .scope = ""}));
}

constexpr std::string_view kNineKeys =
    R"({"added":[],"removed":[],"scripts":0,"handlers":0,"other":0,"valuesOnly":false,)"
    R"("diff":[],"diffCut":false,"noBefore":true)";

TEST(CodeChange, AllTenKeysAreRequired) {
  ExpectReadFails<CodeChange>(std::string(kNineKeys) + "}", Failure::kKeyNotFound, "held");
  auto c = MustRead<CodeChange>(std::string(kNineKeys) + R"(,"held":[]})");
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->noBefore);
  EXPECT_TRUE(c->held.empty());
  ExpectReadFails<CodeChange>(std::string(kNineKeys) + R"(,"held":null})", Failure::kValueNotFound, "held");
  ExpectRoundTrip(CodeChange{.added = {"files"}, .removed = {"ai"}, .scripts = 2, .handlers = 1, .other = 3,
                             .valuesOnly = false, .diff = {"- <b>", "+ <i>"}, .diffCut = true, .noBefore = false,
                             .held = {"files-keep"}});
  EXPECT_EQ(KeysOf(coding::Encode(CodeChange{})).size(), 10u);
}

TEST(ScriptFix, OptionalsLeftOut) {
  auto f = MustRead<ScriptFix>(R"({"src":"chart.js","action":"copy"})");
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->why.has_value());
  EXPECT_FALSE(f->noVersion.has_value());
  EXPECT_EQ(coding::EncodeDocument(*f), R"({"src":"chart.js","action":"copy"})");

  auto pin = MustRead<ScriptFix>(R"({"src":"https://cdn.example/x.js","action":"pin","why":"markup","noVersion":true})");
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->action, "pin");
  EXPECT_EQ(pin->why, "markup");
  EXPECT_EQ(pin->noVersion, true);
  ExpectRoundTrip(*pin);
  ExpectRoundTrip(ScriptFix{.src = "a.js", .action = "copy"}, {"why", "noVersion"});

  ExpectReadFails<ScriptFix>(R"({"action":"copy"})", Failure::kKeyNotFound, "src");
  ExpectReadFails<ScriptFix>(R"({"src":"a.js"})", Failure::kKeyNotFound, "action");
  ExpectReadFails<ScriptFix>(R"({"src":"a.js","action":"pin","noVersion":"yes"})", Failure::kTypeMismatch,
                             "noVersion");
}

}  // namespace
}  // namespace fernwick::app::model
