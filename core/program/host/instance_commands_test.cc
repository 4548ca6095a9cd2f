#include "core/program/host/instance_commands.h"

#include <gtest/gtest.h>

#include "core/program/cli/serve_cli.h"
#include "core/program/cli/session_cli.h"
#include "core/program/cli/update_now.h"
#include "core/agents/session_links/binding.h"
#include "lib/base/strings.h"

namespace fernwick::host {
namespace {

using client::ParseServeArgs;
using client::UpdateNow;
using client::ValidUpdateVersion;

TEST(InstanceCommands, OneLineCollapsesControlBytesAndSpaces) {
  EXPECT_EQ(OneLine("a\nb\r\n  c\t\x7f"), "a b c");
  EXPECT_EQ(OneLine("  lead and trail  "), "lead and trail");
  EXPECT_EQ(OneLine(""), "");
}

// Each sync line runs its tray action with its arguments and answers the
// action's outcome; a refusal keeps its code but "failed"; the key never
// reaches the log; the set-up lines take their fields from the sync hooks.
TEST(InstanceCommands, SyncLinesRunTheirActions) {
  std::optional<shellapi::Refusal> refusal;
  std::vector<std::string> logged, ran;
  InstanceHooks h;
  h.tray_do = [&](const std::string& type, const std::string& args) {
    ran.push_back(type + " " + args);
    return refusal;
  };
  h.refusal_text = [](const shellapi::Refusal& r) { return "Text of\n" + r.code + "."; };
  h.log = [&](const std::string& line) { logged.push_back(line); };
  h.sync_username = [] { return std::string("alice"); };
  h.sync_setup_fields = [](const std::vector<std::string>& args) {
    InstanceHooks::SyncSetup s;
    if (args[0] != "crew") s.answer = "refused no-such-folder No account or team is named " + args[0] + ".";
    s.folder_id = "b2b2b2b2b2b2b2b2";
    s.path = "/home/u/Crew \"x\"";
    s.existing = args[1] == "existing";
    return s;
  };
  h.sync_preview = [](const std::vector<std::string>&) {
    return std::pair<std::string, std::optional<shellapi::Refusal>>{"1 files (1.2 KB)\nwill download.", std::nullopt};
  };
  const std::string key = "cvsk_" + std::string(64, 'a');
  struct Case {
    std::string line, answer, ran;
  } cases[] = {
      {"sync-connect - " + key, "done Connected as alice", R"(sync.connect {"username":"","key":")" + key + "\"}"},
      {"sync-connect alice " + key, "done Connected as alice",
       R"(sync.connect {"username":"alice","key":")" + key + "\"}"},
      {"sync-disconnect", "done Disconnected. Your synced folders stay on this computer.", "sync.disconnect {}"},
      {"sync-pause", "done Syncing is paused", R"(sync.setPaused {"paused":true})"},
      {"sync-resume", "done Syncing is on", R"(sync.setPaused {"paused":false})"},
      {"sync-preview crew empty x", "done 1 files (1.2 KB) will download.", ""},
      {"sync-setup crew existing x", "done Sync is set up. Fernwick is syncing this folder now.",
       R"(folder.setUpTeam {"id":"b2b2b2b2b2b2b2b2","path":"/home/u/Crew \"x\"","existing":true,"confirmed":true})"},
      {"sync-setup zed empty x", "refused no-such-folder No account or team is named zed.", ""},
      {"sync-resume now", "refused unknown command", ""},
      {"sync-connect " + key, "refused unknown command", ""},
  };
  for (const Case& c : cases) {
    ran.clear();
    EXPECT_EQ(HandleInstanceLine(h, c.line), c.answer) << c.line;
    EXPECT_EQ(base::Join(ran, "|"), c.ran) << c.line;
  }
  refusal = shellapi::Refusal();
  refusal->code = "sync-key-shape";
  EXPECT_EQ(HandleInstanceLine(h, "sync-connect - " + key), "refused sync-key-shape Text of sync-key-shape.");
  refusal = shellapi::Refusal();
  refusal->code = "failed";
  EXPECT_EQ(HandleInstanceLine(h, "sync-pause"), "failed Text of failed.");
  for (const std::string& line : logged) EXPECT_EQ(line.find(key), std::string::npos) << line;
  EXPECT_FALSE(logged.empty());
}

// "open-app <id> [token]" hands the id and the token to the core and sends
// its answer back as one line; a core without the hook answers "unknown".
TEST(InstanceCommands, OpenAppHandsOnTheTokenAndAnswersOneLine) {
  InstanceHooks h;
  EXPECT_EQ(HandleInstanceLine(h, "open-app 0123456789abcdef"), "unknown");
  std::vector<std::pair<std::string, std::string>> asked;
  std::string answer = "ok";
  h.open_app = [&](const std::string& id, const std::string& token) {
    asked.emplace_back(id, token);
    return answer;
  };
  EXPECT_EQ(HandleInstanceLine(h, "open-app 0123456789abcdef"), "ok");
  EXPECT_EQ(HandleInstanceLine(h, "open-app 0123456789abcdef tok-1"), "ok");
  answer = "HTML file apps are\nturned off";
  EXPECT_EQ(HandleInstanceLine(h, "open-app 0123456789abcdef"), "HTML file apps are turned off");
  EXPECT_EQ(HandleInstanceLine(h, "open-app"), "refused unknown command");
  EXPECT_EQ(HandleInstanceLine(h, "open-app a b c"), "refused unknown command");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[1], (std::pair<std::string, std::string>{"0123456789abcdef", "tok-1"}));
  EXPECT_EQ(asked[0].second, "");
}

TEST(InstanceCommands, UpdateNowAnswers) {
  struct Case {
    std::string version, off, answer;
  };
  for (const Case& c : std::vector<Case>{
           {"2.3", "", "refused \"2.3\" is not X.Y.Z"},
           {"v2.4.0", "", "refused \"v2.4.0\" is not X.Y.Z"},
           {"2.3.0", "", "already 2.3.0"},
           {"2.2.9", "", "refused v2.2.9 is not newer than the running v2.3.0"},
           {"2.10.0", "off for a reason", "refused self-update is off: off for a reason"},
           {"2.4.0", "", "refused this build does not update itself"},
       }) {
    EXPECT_EQ(UpdateNow(c.version, "2.3.0", c.off), c.answer) << c.version;
  }
}

// Where self-update is on, a staged update of exactly that version starts
// the restart; with nothing staged a running checker is asked for a check,
// else the answer is that of a build that cannot check.
TEST(InstanceCommands, UpdateNowAppliesTheStagedUpdate) {
  std::vector<std::string> asked;
  InstanceHooks h;
  h.version = "2.3.0";
  h.log = [](const std::string&) {};
  std::string off;
  h.self_update_off = [&] { return off; };
  h.apply_staged = [&](const std::string& v) -> std::optional<std::string> {
    asked.push_back(v);
    if (v == "2.4.0") return "accepted";
    return std::nullopt;
  };
  bool can_check = false;
  h.ask_check = [&] { return can_check; };
  EXPECT_EQ(HandleInstanceLine(h, "update-now 2.4.0"), "accepted");
  EXPECT_EQ(HandleInstanceLine(h, "update-now 2.5.0"), "refused this build does not update itself");
  can_check = true;
  EXPECT_EQ(HandleInstanceLine(h, "update-now 2.5.0"), "checking");
  EXPECT_EQ(HandleInstanceLine(h, "update-now 2.3.0"), "already 2.3.0");
  off = "no feed signing key is built in";
  EXPECT_EQ(HandleInstanceLine(h, "update-now 2.4.0"), "refused self-update is off: no feed signing key is built in");
  EXPECT_EQ(asked, (std::vector<std::string>{"2.4.0", "2.5.0", "2.5.0"}));
}

// A served folder found after the action answers with its address; refusals
// keep their code except "failed"; stop-serving turns every refusal into
// "failed".
TEST(InstanceCommands, ServeAndStopServingWithFolderActions) {
  std::optional<shellapi::Refusal> refusal;
  std::vector<std::string> logged;
  std::string last_args;
  config::ServedFolder notes{.ID = "f1", .Name = "notes", .Path = "/home/u/notes", .Serving = true};
  InstanceHooks h;
  h.tray_do = [&](const std::string&, const std::string& args) {
    last_args = args;
    return refusal;
  };
  h.served_by_name = [&](const std::string& n) -> std::optional<config::ServedFolder> {
    if (n == notes.Name) return notes;
    return std::nullopt;
  };
  h.served_for_path = [&](const std::string& p) -> std::optional<config::ServedFolder> {
    if (p == notes.Path) return notes;
    return std::nullopt;
  };
  h.served_address = [](const config::ServedFolder& sf) { return "http://" + sf.Name + ".fernwick.localhost:9"; };
  h.refusal_text = [](const shellapi::Refusal& r) { return r.text; };
  h.log = [&](const std::string& l) { logged.push_back(l); };
  std::string enc = "L2hvbWUvdS9ub3Rlcw";  // /home/u/notes
  EXPECT_EQ(HandleInstanceLine(h, "serve notes " + enc), "served notes http://notes.fernwick.localhost:9/");
  EXPECT_EQ(last_args, R"({"path":"/home/u/notes","name":"notes"})");
  EXPECT_EQ(HandleInstanceLine(h, "serve - L2hvbWUvdS9vdGhlcg"), "failed the folder was served but is no longer listed");
  refusal = shellapi::Refusal();
  refusal->code = "outside-home";
  refusal->text = "Not\nhere.";
  EXPECT_EQ(HandleInstanceLine(h, "serve - " + enc), "refused outside-home Not here.");
  refusal = shellapi::Refusal();
  refusal->code = "failed";
  refusal->text = "Disk full.";
  EXPECT_EQ(HandleInstanceLine(h, "serve - " + enc), "failed Disk full.");
  EXPECT_EQ(HandleInstanceLine(h, "stop-serving notes"), "failed Disk full.");
  refusal.reset();
  EXPECT_EQ(HandleInstanceLine(h, "stop-serving notes"), "stopped notes");
  EXPECT_EQ(last_args, R"({"id":"f1"})");
  notes.Serving = false;
  EXPECT_EQ(HandleInstanceLine(h, "stop-serving notes"), "refused not-served No served folder is named notes.");
  EXPECT_EQ(logged.back(), "stop-serving notes: refused not-served No served folder is named notes.");
  EXPECT_EQ(logged.front(), "serve /home/u/notes: served notes http://notes.fernwick.localhost:9/");
}

TEST(CommandLineChecks, ServeArgsOnNotifyAndSessionIds) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string folder, name;
  };
  for (const Case& c : std::vector<Case>{
           {{"a"}, true, "a", ""},
           {{"-"}, true, "-", ""},
           {{"a", "--name", "n"}, true, "a", "n"},
           {{"--name=", "--name", "n", "a"}, true, "a", "n"},
           {{"a", "--name=n", "--name", "m"}, false, "", ""},
           {{"a", "--name"}, false, "", ""},
           {{"a", "b"}, false, "", ""},
           {{"a", "-v"}, false, "", ""},
           {{"--name", "n"}, false, "", ""},
       }) {
    auto p = ParseServeArgs(c.args);
    ASSERT_EQ(p.has_value(), c.ok) << c.args[0];
    if (p) {
      EXPECT_EQ(p->folder, c.folder);
      EXPECT_EQ(p->name, c.name);
    }
  }
  EXPECT_TRUE(sessionbind::ValidOnNotify(""));
  EXPECT_TRUE(sessionbind::ValidOnNotify("notify-send fernwick {path}"));
  EXPECT_FALSE(sessionbind::ValidOnNotify("notify-send fernwick {path} x"));
  EXPECT_FALSE(sessionbind::ValidOnNotify("Notify x {path}"));
  EXPECT_FALSE(sessionbind::ValidOnNotify("sh -c {path}"));
  EXPECT_TRUE(base::IsLowerUUID("123e4567-e89b-12d3-a456-426614174000"));
  EXPECT_FALSE(base::IsLowerUUID("123E4567-e89b-12d3-a456-426614174000"));
  EXPECT_FALSE(base::IsLowerUUID("123e4567e89b-12d3-a456-4266141740000"));
  EXPECT_TRUE(ValidUpdateVersion("10.0.1"));
  EXPECT_FALSE(ValidUpdateVersion("1.2"));
  EXPECT_FALSE(ValidUpdateVersion("1.2.3.4"));
  EXPECT_FALSE(ValidUpdateVersion("1..3"));
}

}  // namespace
}  // namespace fernwick::host
