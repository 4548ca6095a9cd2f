// Every action of the desktop app goes through the core's one entry:
// unknown types and strict arguments, the planner's refusals with their
// field and subject, answers remembered by id, checks that plan without
// running, and the revision an answer carries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/trust/tiers/store.h"
#include "lib/json/reader.h"
#include "tests/shell/shell_app.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

uint64_t Rev(ShellApp& app) {
  RawAnswer snap = app.Call("GET", "/shell/v1/snapshot");
  EXPECT_EQ(snap.status, 200) << snap.body;
  auto rev = JSON(snap.body)["rev"].AsUint();
  return rev ? *rev : 0;
}

// Waits (bounded) for the publication that start-up asks for, so that the
// revision stays put until an action moves it.
void Settle(ShellApp& app) {
  for (int i = 0; i < 1000 && Rev(app) == 0; ++i) usleep(20000);
  ASSERT_GE(Rev(app), 1u);
}

std::string Action(const std::string& id, const std::string& type, const std::string& args) {
  return "{\"id\":\"" + id + "\",\"type\":\"" + type + "\",\"args\":" + args + "}";
}

// The answer of a refused action together with the revision read just
// before it; tried again under a fresh id while something else moved the
// revision meanwhile (start-up publishes on its own).
std::pair<RawAnswer, uint64_t> ActionsRefused(ShellApp& app, const std::string& id, const std::string& type,
                                       const std::string& args) {
  for (int attempt = 0;; ++attempt) {
    uint64_t before = Rev(app);
    RawAnswer a = app.Act(Action(attempt ? id + "-" + std::to_string(attempt) : id, type, args));
    if (Rev(app) == before || attempt == 5) return {a, before};
  }
}

TEST(ShellActions, RefusalsOfThePlanner) {
  HostFolders f;
  ShellApp app(f);
  ASSERT_TRUE(app.Boot()) << app.ready << app.Stderr();
  Settle(app);

  auto [unknown, rev] = ActionsRefused(app, "a1", "Document.open", "{\"id\":\"d1\"}");
  EXPECT_EQ(unknown.status, 409);
  EXPECT_EQ(unknown.body,
            "{\"error\":{\"code\":\"unknown-action\",\"retryable\":false,\"text\":\"Fernwick doesn't know "
            "that action. Update Fernwick and try again.\"},\"ok\":false,\"rev\":" +
                std::to_string(rev) + "}\n");

  struct Case {
    std::string type, args, code, field, subject, text;
  } cases[] = {
      {"document.open", "{\"ID\":\"zzz\"}", "no-such-document", "", "zzz",
       "That HTML file is no longer listed. Open it again if you still need it."},
      {"document.open", "{\"id\":\"zzz\",\"other\":1}", "bad-arguments", "", "",
       "Something was missing from that request. Try again."},
      {"aiEdit.setModel", "{\"tool\":\"nope\"}", "no-such-tool", "tool", "",
       "That AI tool was not found on this computer. Choose an installed tool instead."},
      {"request.answer", "{\"id\":\"r1\",\"revision\":-1}", "bad-arguments", "", "",
       "Something was missing from that request. Try again."},
      {"prefs.set", "{\"key\":\"colour\",\"value\":1}", "unknown-preference", "key", "",
       "Fernwick doesn't have that setting. Check the setting name or update Fernwick."},
      {"host.setPort", "{\"port\":" + std::to_string(app.port) + "}", "port-same", "port", "",
       "Fernwick is already using that port. Enter a different port number."},
  };
  int n = 0;
  for (const Case& c : cases) {
    RawAnswer a = app.Act(Action("c" + std::to_string(n++), c.type, c.args));
    EXPECT_EQ(a.status, 409) << c.type << " " << a.body;
    auto error = JSON(a.body)["error"];
    EXPECT_EQ(error["code"].StringOr("<absent>"), c.code) << c.type << " " << a.body;
    EXPECT_EQ(error["field"].StringOr(""), c.field) << c.type << " " << a.body;
    EXPECT_EQ(error["subjectID"].StringOr(""), c.subject) << c.type << " " << a.body;
    EXPECT_EQ(error["text"].StringOr(""), c.text) << c.type << " " << a.body;
  }
  app.CloseStdin();
  EXPECT_EQ(app.Wait(), 0);
}

TEST(ShellActions, AnswersAreRememberedForTheLast256Ids) {
  HostFolders f;
  ShellApp app(f);
  ASSERT_TRUE(app.Boot()) << app.ready << app.Stderr();
  RawAnswer first = app.Act(Action("p1", "host.setPort", "{\"port\":1023}"));
  EXPECT_EQ(first.status, 409) << first.body;
  auto error = JSON(first.body)["error"];
  EXPECT_EQ(error["code"].StringOr(""), "port-invalid");
  EXPECT_EQ(error["field"].StringOr(""), "port");
  // The same id again, even with other arguments, and the lookup by id give
  // the same bytes.
  RawAnswer again = app.Act(Action("p1", "host.setPort", "{\"port\":1024}"));
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body, first.body);
  RawAnswer looked = app.Call("GET", "/shell/v1/actions/p1");
  EXPECT_EQ(looked.status, 409);
  EXPECT_EQ(looked.body, first.body);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(app.Act(Action("n" + std::to_string(i), "nope.nope", "{}")).status, 409);
  }
  EXPECT_EQ(app.Call("GET", "/shell/v1/actions/p1").status, 404);
  EXPECT_EQ(app.Call("GET", "/shell/v1/actions/n0").status, 409);
  app.CloseStdin();
  EXPECT_EQ(app.Wait(), 0);
}

TEST(ShellActions, ChecksPlanWithoutRunning) {
  HostFolders f;
  ShellApp app(f);
  ASSERT_TRUE(app.Boot()) << app.ready << app.Stderr();
  Settle(app);  // start-up has saved the settings by then
  std::string before = f.ReadConfig();
  RawAnswer check =
      app.Call("POST", "/shell/v1/check",
               Action("k1", "prefs.set",
                      "{\"key\":\"offlinePolicy\",\"value\":{\"mode\":\"full\",\"space\":\"2gb\",\"limitMB\":50}}"));
  EXPECT_EQ(check.status, 200) << check.body;
  EXPECT_EQ(check.body, "{\"ok\":true,\"preview\":{}}\n");
  RawAnswer refused =
      app.Call("POST", "/shell/v1/check",
               Action("k2", "prefs.set",
                      "{\"key\":\"offlinePolicy\",\"value\":{\"mode\":\"full\",\"space\":\"2gb\",\"limitMB\":49}}"));
  EXPECT_EQ(refused.status, 409) << refused.body;
  EXPECT_EQ(JSON(refused.body)["error"]["field"].StringOr(""), "value");
  EXPECT_EQ(f.ReadConfig(), before);
  // A check is no action: its id is not remembered.
  EXPECT_EQ(app.Call("GET", "/shell/v1/actions/k1").status, 404);
  app.CloseStdin();
  EXPECT_EQ(app.Wait(), 0);
}

TEST(ShellActions, AnOpenAnswersTheRevisionItMoved) {
  HostFolders f;
  RecordOpens(f);
  std::string page = f.home + "/notes/plan.html";
  fs::create_directories(f.home + "/notes");
  std::ofstream(page) << "<html><body>x</body></html>";
  ShellApp app(f);
  ASSERT_TRUE(app.Boot()) << app.ready << app.Stderr();
  Settle(app);
  // An effect that refuses still moves the revision once.
  uint64_t before = Rev(app);
  RawAnswer missing = app.Act(Action("m1", "file.open", "{\"path\":\"" + f.home + "/notes/none.html\"}"));
  EXPECT_EQ(missing.status, 409) << missing.body;
  EXPECT_EQ(JSON(missing.body)["error"]["code"].StringOr(""), "file-missing");
  EXPECT_EQ(JSON(missing.body)["rev"].AsUint().value_or(0), before + 1) << missing.body;
  // The first open makes the document's site, which the state publishes
  // while the open waits for a stream; once its own publication is out too,
  // the revision stays put.
  RawAnswer first = app.Act(Action("o1", "file.open", "{\"path\":\"" + page + "\"}"));
  ASSERT_EQ(first.status, 200) << first.body;
  uint64_t answered = JSON(first.body)["rev"].AsUint().value_or(0);
  for (int i = 0; i < 1000 && Rev(app) <= answered; ++i) usleep(20000);
  before = Rev(app);
  EXPECT_EQ(before, answered + 1);
  // Without a stream the open waits 2 seconds, then goes to the browser;
  // its answer carries the one step the action made.
  RawAnswer again = app.Act(Action("o2", "file.open", "{\"path\":\"" + page + "\"}"));
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(JSON(again.body)["rev"].AsUint().value_or(0), before + 1) << again.body;
  app.CloseStdin();
  EXPECT_EQ(app.Wait(), 0);
}

TEST(ShellActions, AskingAgainFindsTheDenialInAnyLetterCase) {
  HostFolders f;
  const std::string page = f.home + "/Docs/Plan.html";
  {
    auto store = tier::Store::Open(f.config_dir + "/trust");
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->Deny(page));
  }
  ShellApp app(f);
  ASSERT_TRUE(app.Boot()) << app.ready << app.Stderr();
  auto refused = [&](const std::string& id, const std::string& document) {
    RawAnswer a = app.Act(Action(id, "program.askAgain",
                                 "{\"programID\":\"document-trust\",\"documentID\":\"" + document + "\"}"));
    EXPECT_EQ(a.status, 409) << a.body;
    return JSON(a.body)["error"];
  };
  auto unknown = refused("q2", f.home + "/Docs/Other.html");
  EXPECT_EQ(unknown["code"].StringOr(""), "no-such-document");
  EXPECT_EQ(unknown["subjectID"].StringOr(""), f.home + "/Docs/Other.html");
  // The denial found in another letter case is the one cleared.
  RawAnswer cleared = app.Act(Action("q1", "program.askAgain",
                                     "{\"programID\":\"document-trust\",\"documentID\":\"" + f.home +
                                         "/docs/PLAN.html\"}"));
  EXPECT_EQ(cleared.status, 200) << cleared.body;
  {
    auto store = tier::Store::Open(f.config_dir + "/trust");
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->DeniedDocuments().empty());
  }
  // Nothing is denied any more: asking again is refused by planning.
  EXPECT_EQ(refused("q3", page)["code"].StringOr(""), "no-such-document");
  app.CloseStdin();
  EXPECT_EQ(app.Wait(), 0);
}

}  // namespace
}  // namespace fernwick::testing
