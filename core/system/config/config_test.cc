#include "core/system/config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "lib/base/file_util.h"
#include "core/system/config/config_testing.h"
#include "core/system/config/record_json.h"

namespace fernwick::config {
namespace {

using testing::TempConfig;

constexpr std::string_view kFreshFile = "{\n  \"startOnLogin\": true\n}";
constexpr int64_t kClockSeconds = 1704164645;  // FakeClock's start

// Every member set, and the exact bytes the record is written as.
Record FullRecord() {
  Record r;
  r.ListenPort = 4545;
  r.FormerPorts = std::vector<int64_t>{1212};
  r.SiteSlugs = {{"/b", "fernwick-oak"}, {"/a", "fernwick1"}};
  r.RetiredSlugs = {"fernwick2"};
  r.NextSiteNumber = 4;
  r.MovedFirstSite = "/a";
  r.DashboardCleanMark = "ab";
  r.SitePorts = {{"/a", 24190}};
  r.TrustedFolders = {{"0123456789abcdef", "/a", "v2:x", true}, {"", "/c", "", false}};
  r.LegacyTrusted = {"/old"};
  r.ServedFolders = {{"0123456789abcdef", "site", "/a", "", false}};
  r.RetiredServedNames = {"gone"};
  r.HelperPrograms = {{"p1", "tool", "/bin/tool", false, 5}};
  r.HelperDecisions = {{"/d.html", "tool", "p1", true, false, 6, {"local", ""}},
                       {"/e.html", "tool", "", false, true, 7, {}}};
  AIEditSettings ai;
  ai.Enabled = false;
  ai.Default = "claude";
  ai.Engines = {{"x", std::vector<std::string>{"run", "--fast"}}, {"custom", std::nullopt}};
  ai.Models = {{"claude", "opus"}};
  ai.Efforts = {{"codex", "high"}};
  ai.AgentSessions = true;
  r.AIEdit = ai;
  r.AIEditDocuments = {{"/t.html", {"team", "team:9"}, 8}};
  r.BuiltinPrograms = {{"folder-watch", BuiltinProgram{true, false, {}, {}}},
                       {"file-search", BuiltinProgram{false, true, {"/d.html"}, {"/r.html"}}}};
  r.StopOpeningFiles = r.HTMLOpenWithOff = r.OfflineCopiesOff = true;
  r.OfflineSpaceSetting = "2gb";
  r.OfflineMode = "full";
  r.OfflineLimited = r.OfflineNoImages = r.OfflineNoVideo = r.OfflineNoAudio = true;
  r.OfflineLimitMB = 60;
  r.Profile = Profile{true, "abcdefgh", "Ann <Lee>"};
  r.AppearanceSetting = "dark";
  r.Updates = "off";
  r.TeamRecord = r.PlaygroundSeeded = true;
  r.PageApps = false;
  r.AIReadApps = r.AppsSwitchReset = r.DangerApps = true;
  r.SharedFolders = {{"/s", "v2:s", "Dropbox", true, "2024-01-02T03:04:05.5Z"}};
  r.ProgramsRetiredNotice = r.ProgramsRetiredUsed = true;
  return r;
}

constexpr std::string_view kFullFile = R"({
  "startOnLogin": false,
  "port": 4545,
  "formerPorts": [
    1212
  ],
  "siteSlugs": {
    "/a": "fernwick1",
    "/b": "fernwick-oak"
  },
  "retiredSlugs": [
    "fernwick2"
  ],
  "nextSiteNumber": 4,
  "movedFirstSite": "/a",
  "dashboardCleanMark": "ab",
  "sitePorts": {
    "/a": 24190
  },
  "workspaceFolders": [
    {
      "id": "0123456789abcdef",
      "path": "/a",
      "identity": "v2:x",
      "ownAddress": true
    },
    {
      "path": "/c"
    }
  ],
  "trustedFolders": [
    "/old"
  ],
  "servedFolders": [
    {
      "id": "0123456789abcdef",
      "name": "site",
      "path": "/a",
      "serving": false
    }
  ],
  "retiredServedNames": [
    "gone"
  ],
  "helperPrograms": [
    {
      "id": "p1",
      "name": "tool",
      "path": "/bin/tool",
      "addedAt": 5
    }
  ],
  "helperDecisions": [
    {
      "document": "/d.html",
      "name": "tool",
      "program": "p1",
      "allowed": true,
      "decidedAt": 6,
      "scope": {
        "kind": "local"
      }
    },
    {
      "document": "/e.html",
      "name": "tool",
      "allowed": false,
      "revoked": true,
      "decidedAt": 7
    }
  ],
  "aiEdit": {
    "enabled": false,
    "default": "claude",
    "engines": {
      "custom": null,
      "x": [
        "run",
        "--fast"
      ]
    },
    "models": {
      "claude": "opus"
    },
    "efforts": {
      "codex": "high"
    },
    "agentSessions": true
  },
  "aiEditDocuments": [
    {
      "document": "/t.html",
      "scope": {
        "kind": "team",
        "key": "team:9"
      },
      "decidedAt": 8
    }
  ],
  "builtinPrograms": {
    "file-search": {
      "on": false,
      "allTrusted": true,
      "documents": [
        "/d.html"
      ],
      "removed": [
        "/r.html"
      ]
    },
    "folder-watch": {
      "on": true
    }
  },
  "stopOpeningFiles": true,
  "htmlOpenWithOff": true,
  "offlineCopiesOff": true,
  "offlineSpace": "2gb",
  "offlineMode": "full",
  "offlineLimited": true,
  "offlineNoImages": true,
  "offlineNoVideo": true,
  "offlineNoAudio": true,
  "offlineLimitMB": 60,
  "profile": {
    "enabled": true,
    "id": "abcdefgh",
    "name": "Ann \u003cLee\u003e"
  },
  "appearance": "dark",
  "updates": "off",
  "teamRecord": true,
  "playgroundSeeded": true,
  "pageApps": false,
  "aiReadApps": true,
  "appsSwitchReset": true,
  "dangerApps": true,
  "sharedFolders": [
    {
      "path": "/s",
      "identity": "v2:s",
      "service": "Dropbox",
      "on": true,
      "at": "2024-01-02T03:04:05.5Z"
    }
  ],
  "programsRetiredNotice": true,
  "programsRetiredUsed": true
})";

TEST(RecordFile, EveryKeyInFileOrderAndBackAgain) {
  auto bytes = EncodeRecord(FullRecord());
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_EQ(*bytes, kFullFile);
  auto back = DecodeRecord(kFullFile);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, FullRecord());
}

TEST(RecordFile, UnsetMembersAreLeftOutButExplicitFalseOptionalsStay) {
  Record r;
  r.FormerPorts = std::vector<int64_t>{};  // empty list: left out like an absent one
  r.AIEdit = AIEditSettings{};             // an aiEdit with nothing set is an empty object
  r.PageApps = false;
  EXPECT_EQ(*EncodeRecord(r), "{\n  \"startOnLogin\": false,\n  \"aiEdit\": {},\n  \"pageApps\": false\n}");
}

TEST(RecordFile, SharedFolderTimes) {
  // An unset time is written as the zero time and read back as unset; any
  // valid time of years 0000-9999 is kept as written.
  Record r;
  r.SharedFolders = {{"/s", "i", "x", true, ""}, {"/t", "j", "y", false, "2400-02-29T23:59:59.123+05:30"}};
  auto bytes = EncodeRecord(r);
  ASSERT_TRUE(bytes);
  EXPECT_NE(bytes->find("\"at\": \"0001-01-01T00:00:00Z\""), std::string::npos);
  auto back = DecodeRecord(*bytes);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, r);
  for (std::string_view bad : {"2023-02-29T00:00:00Z", "3000-02-29T00:00:00Z", "2024-01-02 03:04:05Z", "2024-01-02T03:04:05",
                               "2024-01-02T03:04:05.Z", "2024-01-02T24:00:00Z", "2024-01-02T03:04:05+5:00"}) {
    EXPECT_FALSE(DecodeRecord(fmt::format(R"({{"sharedFolders": [{{"at": "{}"}}]}})", bad))) << bad;
  }
}

TEST(Load, FreshInstallWritesOnlyStartOnLogin) {
  TempConfig t;
  Loaded l = t.Load();
  ASSERT_TRUE(l.config);
  EXPECT_TRUE(l.result.FreshInstall);
  EXPECT_TRUE(l.config->StartOnLoginEnabled());
  EXPECT_EQ(t.Read(), "<missing>");  // loading never writes
  ASSERT_TRUE(l.config->Save());
  EXPECT_EQ(t.Read(), kFreshFile);
  auto st = base::Stat(t.File());
  ASSERT_TRUE(st);
  EXPECT_EQ(st->perm(), 0600u);
  EXPECT_EQ(l.config->Writes(), 1);
  auto entries = base::ListDir(t.ConfigDir());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);  // no temporary file left behind
  EXPECT_EQ((*entries)[0].name, "config.json");
}

TEST(Load, UndecodableFilesAreSetAsideAndAnEmptyRecordIsUsed) {
  const std::string_view cases[] = {
      "",
      "[]",
      R"({"port": "1212"})",
      R"({"port": 1.5})",
      R"({"startOnLogin": true, "workspaceFolders": [{"path": 5}]})",
      R"({"aiEdit": {"engines": {"x": [1]}}})",
      R"({"sharedFolders": [{"path": "/s", "at": "yesterday"}]})",
      R"({"startOnLogin": true)",
  };
  for (std::string_view text : cases) {
    SCOPED_TRACE(text);
    TempConfig t;
    t.Write(text);
    ::testing::internal::CaptureStderr();
    Loaded l = t.Load();
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(l.config);
    EXPECT_EQ(l.result, Result{});
    EXPECT_FALSE(l.config->StartOnLoginEnabled());
    EXPECT_EQ(l.config->Snapshot(), Record{});
    std::string aside = fmt::format("{}.corrupt-{}", t.File(), kClockSeconds);
    auto kept = base::ReadFile(aside);
    ASSERT_TRUE(kept) << "set-aside copy missing";
    EXPECT_EQ(*kept, text);
    EXPECT_FALSE(base::Exists(t.File()));
    EXPECT_TRUE(err.starts_with("[fernwick] config.json is corrupt (")) << err;
    EXPECT_TRUE(err.ends_with(fmt::format("); saved it as {} and starting from defaults\n", aside))) << err;
  }
}

TEST(Load, SecondCorruptFileInTheSameSecondKeepsTheFirstCopy) {
  TempConfig t;
  t.Write("[1]");
  ::testing::internal::CaptureStderr();
  t.Load();
  t.Write("[2]");
  t.Load();
  t.Write("[3]");
  t.Load();
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string first = fmt::format("{}.corrupt-{}", t.File(), kClockSeconds);
  EXPECT_EQ(*base::ReadFile(first), "[1]");
  EXPECT_EQ(*base::ReadFile(first + "-2"), "[2]");
  EXPECT_EQ(*base::ReadFile(first + "-3"), "[3]");
  EXPECT_NE(err.find("saved it as " + first + "-2 and"), std::string::npos) << err;
}

TEST(Load, NullIsAnEmptyRecordThatIsNotSetAside) {
  TempConfig t;
  t.Write("null");
  Loaded l = t.Load();
  EXPECT_FALSE(l.result.FreshInstall);
  EXPECT_FALSE(l.config->StartOnLoginEnabled());
  EXPECT_EQ(t.Read(), "null");
}

TEST(Load, AppModeIsReportedAndUnknownKeysAreDroppedOnSave) {
  TempConfig t;
  t.Write(R"({"mode": "app", "startOnLogin": true, "someFutureKey": {"a": 1}})");
  Loaded l = t.Load();
  EXPECT_TRUE(l.result.HadAppMode);
  ASSERT_TRUE(l.config->Save());
  EXPECT_EQ(t.Read(), kFreshFile);

  TempConfig other;
  other.Write(R"({"mode": "App"})");
  EXPECT_FALSE(other.Load().result.HadAppMode);
}

TEST(Load, APortOutsideOneTo65535IsRefusedAndTheFileKept) {
  struct Case {
    std::string_view text;
    int64_t port;  // -1: refused
  } cases[] = {
      {R"({"port": 0})", -1},          {R"({"port": 65536})", -1}, {R"({"port": 473520})", -1},
      {R"({"port": -1212})", -1},      {R"({"port": 1})", 1},      {R"({"port": 65535})", 65535},
      {R"({"port": null})", 0},        {R"({"startOnLogin": false})", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempConfig t;
    t.Write(c.text);
    auto l = LoadFrom(t.Base(), {}, t.Options());
    EXPECT_EQ(t.Read(), c.text);
    if (c.port < 0) {
      ASSERT_FALSE(l.has_value());
      EXPECT_TRUE(l.error().Is(kBadPort));
      EXPECT_TRUE(l.error().message().starts_with("config: \"port\" in " + t.File() + " is ")) << l.error().message();
      EXPECT_NE(l.error().message().find("a port is 1 to 65535"), std::string::npos);
    } else {
      ASSERT_TRUE(l.has_value()) << l.error().message();
      EXPECT_EQ(l->config->Port(), c.port);
    }
  }
}

TEST(Load, UnreadableFileIsAnError) {
  TempConfig t;
  ASSERT_TRUE(base::MkdirAll(t.File(), 0755));  // a folder where the file should be
  auto l = LoadFrom(t.Base(), {}, t.Options());
  EXPECT_FALSE(l.has_value());
}

TEST(Save, HeldSavesAreWrittenOnceWhenReleasedWithFlush) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  c.HoldSaves();
  c.SetPort(1212);
  for (int i = 0; i < 3; i++) ASSERT_TRUE(c.Save());
  EXPECT_EQ(c.Writes(), 0);
  EXPECT_EQ(t.Read(), "<missing>");
  ASSERT_TRUE(c.ReleaseSaves(true));
  EXPECT_EQ(c.Writes(), 1);
  EXPECT_NE(t.Read().find("\"port\": 1212"), std::string::npos);

  ASSERT_TRUE(c.ReleaseSaves(true));  // nothing owed: nothing written
  EXPECT_EQ(c.Writes(), 1);
}

TEST(Save, AnOuterHoldDecidesWhatHappensToOwedSaves) {
  for (bool flush : {true, false}) {
    TempConfig t;
    Loaded l = t.Load();
    Config& c = *l.config;
    c.HoldSaves();  // outer: waits for a verdict
    c.HoldSaves();  // inner: a batch of changes
    c.SetPort(1212);
    ASSERT_TRUE(c.Save());
    ASSERT_TRUE(c.ReleaseSaves(true));  // the batch ends, the outer hold stands
    ASSERT_TRUE(c.Save());
    EXPECT_EQ(c.Writes(), 0);
    ASSERT_TRUE(c.ReleaseSaves(flush));
    EXPECT_EQ(c.Writes(), flush ? 1 : 0);
  }
}

TEST(Save, HeldSavesReleasedWithoutFlushWaitForTheNextSave) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  c.HoldSaves();
  c.SetPort(4545);
  ASSERT_TRUE(c.Save());
  ASSERT_TRUE(c.ReleaseSaves(false));
  EXPECT_EQ(c.Writes(), 0);
  EXPECT_EQ(t.Read(), "<missing>");
  ASSERT_TRUE(c.Save());
  EXPECT_EQ(c.Writes(), 1);
  EXPECT_NE(t.Read().find("\"port\": 4545"), std::string::npos);
}

TEST(Save, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  for (base::WriteStep step : {base::WriteStep::kWrite, base::WriteStep::kSyncFile, base::WriteStep::kRename}) {
    TempConfig t;
    t.Write("{\"startOnLogin\": true}");
    Loaded l = t.Load();
    l.config->SetPort(9797);
    t.fail_step = step;
    EXPECT_FALSE(l.config->Save());
    EXPECT_EQ(l.config->Writes(), 0);
    EXPECT_EQ(l.config->Port(), 9797);  // memory keeps the change
    EXPECT_EQ(t.Read(), "{\"startOnLogin\": true}");
    auto entries = base::ListDir(t.ConfigDir());
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 1u);
  }
}

// Past the rename the new record is what the file holds: a folder sync that
// fails then is warned about, and the save counts as written.
TEST(Save, FolderSyncFailureAfterTheRenameIsAWrittenSave) {
  TempConfig t;
  t.Write("{\"startOnLogin\": true}");
  Loaded l = t.Load();
  l.config->SetPort(9797);
  t.fail_step = base::WriteStep::kSyncDir;
  std::vector<std::string> warnings;
  base::SetWriteWarning([&](std::string_view line) { warnings.emplace_back(line); });
  auto st = l.config->Save();
  base::SetWriteWarning(nullptr);
  EXPECT_TRUE(st) << st.error().message();
  EXPECT_EQ(l.config->Writes(), 1);
  EXPECT_NE(t.Read().find("\"port\": 9797"), std::string::npos);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Could not sync the folder of " + t.File() + " after writing it: injected failure");
}

// A save interrupted by a crash leaves its temporary file: the next load
// removes it (and only it).
TEST(Load, LeftoversOfAnInterruptedSaveAreRemoved) {
  TempConfig t;
  t.Write("{\"startOnLogin\": true}");
  for (std::string name : {".config.json.00112233aabbccdd", ".team-folders.json.00112233aabbccdd", "notes.txt"}) {
    ASSERT_TRUE(base::WriteFile(t.ConfigDir() + "/" + name, "{\"half"));
  }
  ::testing::internal::CaptureStderr();
  t.Load();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Removed 1 leftover(s) of an interrupted save of " + t.File()), std::string::npos) << err;
  auto entries = base::ListDir(t.ConfigDir());
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const auto& e : *entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config.json", "notes.txt"}));
}

TEST(Dirs, ConfigBaseVariableIsMadeAbsolute) {
  const char* old = std::getenv("FERNWICK_CONFIG_BASE");
  std::string saved = old ? old : "";
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  std::string saved_xdg = old_xdg ? old_xdg : "";
  base::ScopedTempDir tmp;
  ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
  ::setenv("FERNWICK_CONFIG_BASE", "rel", 1);
  EXPECT_EQ(*Dir(), tmp.path() + "/rel/fernwick");
  EXPECT_EQ(*Path(), tmp.path() + "/rel/fernwick/config.json");
  ASSERT_TRUE(EnsureDir());
  EXPECT_TRUE(base::IsDir(tmp.path() + "/rel/fernwick"));

  ::setenv("FERNWICK_CONFIG_BASE", "", 1);
  ::setenv("XDG_CONFIG_HOME", (tmp.path() + "/xdg").c_str(), 1);
  EXPECT_EQ(*Dir(), tmp.path() + "/xdg/fernwick");
  ASSERT_EQ(::chdir("/"), 0);
  if (old) {
    ::setenv("FERNWICK_CONFIG_BASE", saved.c_str(), 1);
  } else {
    ::unsetenv("FERNWICK_CONFIG_BASE");
  }
  if (old_xdg) {
    ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace fernwick::config
