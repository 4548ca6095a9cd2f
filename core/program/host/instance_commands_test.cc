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
  refusal = shellapi::Refusal{.code = "outside-home", .text = "Not\nhere."};
  EXPECT_EQ(HandleInstanceLine(h, "serve - " + enc), "refused outside-home Not here.");
  refusal = shellapi::Refusal{.code = "failed", .text = "Disk full."};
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
