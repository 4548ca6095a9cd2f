#include "app/controls/activity_lines.h"

#include <gtest/gtest.h>

#include "app/model/snapshot_testing.h"

namespace fernwick::app::controls {
namespace {

using model::AppActivity;
using model::InstalledApp;

const hostwire::TimeZone kUTC = hostwire::TimeZone::UTC();
constexpr const char* kAt = "2026-03-01T09:30:00Z";

AppActivity Entry(std::string kind) { return model::testing::ActivityOf(kAt, std::move(kind)); }

TEST(ActivityLines, OneLinePerEntry) {
  InstalledApp window;
  InstalledApp service;
  service.windowless = true;

  auto grant = [](std::optional<std::string> power, std::optional<std::string> root) {
    AppActivity a = Entry("grant");
    a.power = std::move(power);
    a.root = std::move(root);
    return a;
  };
  AppActivity followed = grant("notifications", std::nullopt);
  followed.follow = true;
  AppActivity followedKeep = grant("files", "~/Notes");
  followedKeep.follow = true;
  AppActivity followedFull = grant("full-access", std::nullopt);
  followedFull.follow = true;
  AppActivity typedFull = grant("full-access", std::nullopt);
  typedFull.typed = true;
  AppActivity caller = grant("service:search", "x");
  caller.end = "folder:/home/ann/Notes";
  AppActivity callerNever = caller;
  callerNever.kind = "never";
  AppActivity callerRevoke = caller;
  callerRevoke.kind = "revoke";
  AppActivity never = Entry("never");
  never.power = "ai";
  AppActivity neverClip = Entry("never");
  neverClip.power = "clipboard-read";
  AppActivity revoke = Entry("revoke");
  revoke.power = "files";
  revoke.root = "/srv/Team/";
  AppActivity revokePower = Entry("revoke");
  revokePower.power = "shortcuts";
  AppActivity call = Entry("service-call");
  call.root = "notes.html\n";
  call.power = "search";
  AppActivity change = Entry("code-change");
  AppActivity changeTyped = change;
  changeTyped.typed = true;
  AppActivity changeFollowed = change;
  changeFollowed.follow = true;
  changeFollowed.typed = true;
  AppActivity unfollow = Entry("unfollow");
  AppActivity askAgain = unfollow;
  askAgain.end = "ask-again";
  AppActivity files = Entry("files");
  files.root = "~/Notes";
  files.reads = 2;
  files.writes = 1;
  AppActivity fullFiles = files;
  fullFiles.root = "full-access";
  fullFiles.trashed = 3;
  AppActivity noFiles = Entry("files");
  noFiles.root = "~/Notes";
  noFiles.reads = 0;
  noFiles.writes = 0;
  noFiles.trashed = 0;
  AppActivity ai = Entry("ai");
  ai.engine = "claude";
  ai.end = "done";
  ai.ms = 2500;
  ai.files = 3;
  AppActivity aiFolder = Entry("ai");
  aiFolder.root = "~/Notes";
  aiFolder.end = "bad_json";
  AppActivity clip = Entry("clipboard-read");
  clip.reads = 1;
  AppActivity stopAI = Entry("stop");
  stopAI.power = "ai";
  AppActivity stop = Entry("stop");
  AppActivity odd = Entry("new\u202ekind");
  AppActivity noTime = grant("notifications", std::nullopt);
  noTime.at = "2026-03-01T09:30:00.250Z";  // to the second only

  struct Case {
    const char* what;
    AppActivity entry;
    const InstalledApp& app;
    std::string want;
  };
  const Case cases[] = {
      {"install", Entry("install"), window, "Installed as an HTML file app \u00b7 9:30 AM"},
      {"service install", Entry("install"), service, "Installed as a background service \u00b7 9:30 AM"},
      {"kept folder", grant("files", "~/Notes"), window, "Allowed keeping Notes \u00b7 9:30 AM"},
      {"power without root", grant("notifications", std::nullopt), window, "Allowed notifications \u00b7 9:30 AM"},
      {"a root names the kept folder", grant("notifications", "~/Notes"), window,
       "Allowed keeping Notes \u00b7 9:30 AM"},
      {"hourly", grant("ai-hourly", "~/x"), window,
       "Allowed asking AI more than 60 times an hour until midnight \u00b7 9:30 AM"},
      {"followed power", followed, window, "Allowed notifications while this HTML file stays yours \u00b7 9:30 AM"},
      {"followed kept", followedKeep, window, "Allowed keeping Notes while this HTML file stays yours \u00b7 9:30 AM"},
      {"followed full", followedFull, window, "Allowed full access while this HTML file stays yours \u00b7 9:30 AM"},
      {"full", grant("full-access", std::nullopt), window, "Allowed full access \u00b7 9:30 AM"},
      {"typed full", typedFull, window, "Allowed full access (typed R HRINYKUJCK) \u00b7 9:30 AM"},
      {"caller grant", caller, service, "Allowed every HTML file in Notes to call this service \u00b7 9:30 AM"},
      {"caller never", callerNever, service, "Chose Never for every HTML file in Notes \u00b7 9:30 AM"},
      {"caller revoke", callerRevoke, service, "Removed permission for every HTML file in Notes \u00b7 9:30 AM"},
      {"caller grant of a windowed app", caller, window, "Allowed keeping x \u00b7 9:30 AM"},
      {"never ai", never, window, "Turned off Ask AI \u00b7 9:30 AM"},
      {"never", neverClip, window, "Chose Never for reading the clipboard \u00b7 9:30 AM"},
      {"revoke kept", revoke, window, "Removed access to Team \u00b7 9:30 AM"},
      {"revoke power", revokePower, window, "Removed permission for global keyboard shortcuts \u00b7 9:30 AM"},
      {"service call", call, service, "notes.html called \u201csearch\u201d \u00b7 9:30 AM"},
      {"code change", change, window, "Allowed updated code \u00b7 9:30 AM"},
      {"typed code change", changeTyped, window, "Allowed updated code (typed R HRINYKUJCK) \u00b7 9:30 AM"},
      {"followed code change", changeFollowed, window,
       "Code changed without asking while this HTML file stays yours \u00b7 9:30 AM"},
      {"unfollow", unfollow, window,
       "Asking again on code changes because this HTML file is no longer yours \u00b7 9:30 AM"},
      {"ask again", askAgain, window, "Chose Ask Again on Code Changes \u00b7 9:30 AM"},
      {"claim", Entry("claim"), window, "Marked this HTML file as yours (typed R HRINYKUJCK) \u00b7 9:30 AM"},
      {"files", files, window, "Notes: 2 reads, 1 write \u00b7 9:30 AM"},
      {"full access files", fullFiles, window,
       "Full access: 2 reads, 1 write, 3 items moved to the Trash \u00b7 9:30 AM"},
      {"files of zeros", noFiles, window, " \u00b7 9:30 AM"},
      {"ai: no duration though ms is set", ai, window, "Asked Claude about 3 files \u00b7 answered \u00b7 9:30 AM"},
      {"ai about a folder", aiFolder, window, "Asked AI about Notes \u00b7 no valid JSON reply \u00b7 9:30 AM"},
      {"clipboard", clip, window, "1 clipboard read \u00b7 9:30 AM"},
      {"stop ai", stopAI, window, "Stopped an Ask AI request \u00b7 9:30 AM"},
      {"stop", stop, window, "Stopped a running task \u00b7 9:30 AM"},
      {"another kind, cleaned", odd, window, "newkind \u00b7 9:30 AM"},
      {"a time with a fraction", noTime, window, "Allowed notifications"},
  };
  for (const Case& c : cases) EXPECT_EQ(AppsControls::activity(c.entry, c.app, kUTC), c.want) << c.what;
}

TEST(ActivityLines, Commands) {
  AppActivity start = Entry("command");
  start.phase = "start";
  start.argv = std::vector<std::string>{"git", "status"};
  EXPECT_EQ(AppsControls::commandLine(start), "Started git status");

  AppActivity end = start;
  end.phase = "end";
  end.end = "exited";
  end.exit = 1;
  end.ms = 2500;
  EXPECT_EQ(AppsControls::commandLine(end), "git status exited with code 1 \u00b7 2.5s");
  EXPECT_EQ(AppsControls::activity(end, InstalledApp{}, kUTC),
            "git status exited with code 1 \u00b7 2.5s \u00b7 9:30 AM");

  AppActivity bare = Entry("command");
  bare.end = "timeout";
  bare.ms = 0;
  EXPECT_EQ(AppsControls::commandLine(bare), "Command timed out");
  bare.argv = std::vector<std::string>{"rm\n", "-rf\u202e"};
  bare.end = "host-gone";
  EXPECT_EQ(AppsControls::commandLine(bare), "rm  -rf stopped when Fernwick quit");

  EXPECT_EQ(AppsControls::seconds(1234), "1.2s");
  EXPECT_EQ(AppsControls::seconds(0), "");
  EXPECT_EQ(AppsControls::seconds(std::nullopt), "");
}

TEST(ActivityLines, ClockCallersAndFilter) {
  EXPECT_EQ(AppsControls::clock("2026-03-01T09:30:00Z", kUTC), "9:30 AM");
  EXPECT_EQ(AppsControls::clock("2026-03-01T21:05:59+02:00", kUTC), "7:05 PM");
  EXPECT_EQ(AppsControls::clock("2026-03-01T00:00:00Z", kUTC), "12:00 AM");
  EXPECT_EQ(AppsControls::clock("2026-03-01 09:30:00Z", kUTC), "");
  EXPECT_EQ(AppsControls::clock("", kUTC), "");
  auto berlin = hostwire::TimeZone::FromRule("CET-1CEST,M3.5.0,M10.5.0/3");
  ASSERT_TRUE(berlin);
  EXPECT_EQ(AppsControls::clock("2026-03-01T09:30:00Z", *berlin), "10:30 AM");

  AppActivity e = Entry("grant");
  e.power = "service:search";
  EXPECT_FALSE(AppsControls::isServiceCaller(e));
  e.end = "";
  EXPECT_FALSE(AppsControls::isServiceCaller(e));
  e.end = "app:a1";
  EXPECT_TRUE(AppsControls::isServiceCaller(e));
  e.power = "files";
  EXPECT_FALSE(AppsControls::isServiceCaller(e));

  const std::pair<const char*, const char*> names[] = {
      {"folder:/home/ann/Notes", "every HTML file in Notes"},
      {"file:/home/ann/notes.html", "notes.html"},
      {"app: Board\n", "Board"},
      {"page:a:b", "a:b"},
      {"nocolon", ""},
  };
  for (const auto& [origin, want] : names) EXPECT_EQ(AppsControls::serviceCallerName(origin), want) << origin;

  const std::set<std::string> onlyFiles = {"files"};
  const std::pair<const char*, bool> kinds[] = {{"command", false}, {"stop", false}, {"ai", false},
                                                {"files", true},    {"grant", true}, {"install", true}};
  for (const auto& [kind, shown] : kinds) {
    EXPECT_EQ(AppsControls::activityMatches(Entry(kind), onlyFiles), shown) << kind;
    EXPECT_TRUE(AppsControls::activityMatches(Entry(kind), {})) << kind;
  }
  EXPECT_TRUE(AppsControls::activityMatches(Entry("stop"), {"commands"}));
  EXPECT_TRUE(AppsControls::activityMatches(Entry("ai"), {"askAI", "files"}));
}

}  // namespace
}  // namespace fernwick::app::controls
