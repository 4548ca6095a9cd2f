#include "core/shell/planner/plan.h"

#include <gtest/gtest.h>

#include "core/shell/planner/classes.h"
#include "core/shell/planner/refusals.h"
#include "lib/json/reader.h"

namespace fernwick::appcore {
namespace {

// Facts with one of everything the planner looks things up in.
Facts Sample() {
  Facts f;
  f.host.port = 4545;
  f.documents = {{.id = "d1", .name = "a.html", .path = "/h/a.html"}};
  FolderFact local{.id = "f1",
                   .name = "proj",
                   .path = "/h/proj",
                   .origin = {.kind = "local"},
                   .trusted = true,
                   .on_this_computer = true};
  FolderFact inner = local;
  inner.id = "f2", inner.path = "/h/proj/inner", inner.parent_id = "f1", inner.own_address = true;
  FolderFact team{.id = "t1", .name = "team", .path = "", .origin = {.kind = "team"}, .team = true};
  team.sync.state = "off";
  FolderFact synced{.id = "s1",
                    .path = "/h/synced",
                    .origin = {.kind = "account"},
                    .served = true,
                    .synced = true,
                    .on_this_computer = true,
                    .shared_service = "Dropbox"};
  synced.sync.state = "up-to-date";
  f.folders = {local, inner, team, synced};
  f.requests = {{.id = "r1", .kind = "folderRead", .revision = 3, .answers = {"deny", "allow-once", "trust-folder"}}};
  f.programs = {{.id = "ai-edit", .name = "ai-edit", .builtin = true}};
  f.read_access = {{.id = "ra1", .folder = "/h/x"}};
  f.denied_documents = {"/h/Docs/Plan.html"};
  f.installed_apps = {{.id = "app1", .name = "One"}, {.id = "app2", .shared = FolderShared{.service = "iCloud"}}};
  f.running_now = {
      {.id = "run1", .app_id = "app1"}, {.id = "t1", .app_id = "agent-turn"}, {.id = "p1", .app_id = "page-"}};
  f.events = {{.id = "c1", .kind = "conflict", .subject_id = "s1", .name = "a.html", .detail = "name-taken"},
              {.id = "c1", .kind = "conflict", .subject_id = "s1", .name = "b.html", .detail = "remote-deleted"},
              {.id = "h1", .kind = "removalHeld", .subject_id = "s1"}};
  f.sync.connected = true;
  AIEditTool claude{.id = "claude", .default_model = "opus", .efforts = {"low", "high"}};
  claude.model_efforts["opus"] = {};
  claude.model_efforts["sonnet"] = {"max"};
  f.preferences.ai_edit_tools = {claude, {.id = "custom", .custom = true}, {.id = "bare"}};
  f.update.ready = "2.0.0";
  return f;
}

struct Case {
  std::string type, args;
  std::string code, field, subject;  // code "": planned
};

void PlanCheck(const std::vector<Case>& cases, const Facts& facts) {
  for (const Case& c : cases) {
    auto p = Plan({.id = "x", .type = c.type, .args = c.args}, facts);
    std::string what = c.type + " " + c.args;
    if (c.code.empty()) {
      ASSERT_TRUE(p) << what << ": " << p.error().code << " " << p.error().field;
      ASSERT_EQ(p->size(), 1u) << what;
      EXPECT_EQ(p->front().type, c.type) << what;
      continue;
    }
    ASSERT_FALSE(p) << what;
    EXPECT_EQ(p.error().code, c.code) << what;
    EXPECT_EQ(p.error().field, c.field) << what;
    EXPECT_EQ(p.error().subject_id, c.subject) << what;
  }
}

TEST(ClassOf, SwitchesAreClassedByTheirPosition) {
  struct ClassCase {
    std::string type, args;
    int want;
  } cases[] = {
      {"folder.setSynced", "{\"on\":false}", 2},
      {"folder.setSynced", "{\"on\":true}", 3},
      {"folder.setSynced", "{}", 2},
      {"folder.setSynced", "", 3},
      {"folder.setSynced", "nope", 3},
      {"folder.setShared", "{\"ON\":true}", 2},
      {"app.setAskAI", "{\"on\":false,\"id\":\"a\"}", 2},
      {"apps.setDanger", "{\"on\":true}", 3},
      {"folder.setShared", "{\"on\":true}", 2},
      {"folder.setShared", "{\"on\":false}", 3},
      {"folder.setShared", "{}", 3},
      {"folder.setShared", "{\"on\":\"true\"}", 3},
      {"app.setShared", "{\"on\":true}", 2},
      {"folder.trust", "{}", 3},
      {"host.quit", "", 1},
      {"app.stop", "", 2},
      {"Document.open", "", 0},
      {"folder.forget", "", 0},
  };
  for (const ClassCase& c : cases) EXPECT_EQ(ClassOf(c.type, c.args), c.want) << c.type << " " << c.args;
}

TEST(Plan, DecodesArgumentsStrictly) {
  PlanCheck(
      {
          {"Document.open", "{\"id\":\"d1\"}", "unknown-action", "", ""},
          // The type is checked before the arguments.
          {"nope.nope", "[", "unknown-action", "", ""},
          {"document.open", "null", "bad-arguments", "id", ""},
          {"document.open", "[]", "bad-arguments", "", ""},
          {"document.open", "\"d1\"", "bad-arguments", "", ""},
          {"document.open", "{\"id\":\"d1\",\"extra\":1}", "bad-arguments", "", ""},
          {"document.open", "{\"ID\":\"d1\"}", "", "", ""},
          {"document.open", "{\"Id\":\"zzz\"}", "no-such-document", "", "zzz"},
          {"document.open", "{\"id\":null}", "bad-arguments", "id", ""},
          {"document.open", "{\"id\":\"d1\"} trailing", "", "", ""},
          {"document.open", "{\"id\":7}", "bad-arguments", "", ""},
          {"request.answer", "{\"id\":\"r1\",\"revision\":-1,\"answer\":\"deny\"}", "bad-arguments", "", ""},
          {"request.answer", "{\"id\":\"r1\",\"revision\":1.5,\"answer\":\"deny\"}", "bad-arguments", "", ""},
          {"request.answer", "{\"id\":\"r1\",\"revision\":3e0,\"answer\":\"deny\"}", "bad-arguments", "", ""},
          {"request.answer", "{\"id\":\"r1\",\"revision\":3,\"answer\":\"deny\"}", "", "", ""},
          {"folder.setSynced", "{\"id\":\"s1\",\"on\":\"false\"}", "bad-arguments", "", ""},
          {"folder.setSynced", "{\"id\":\"s1\",\"on\":null}", "bad-arguments", "on", "s1"},
          {"sync.setPaused", "{\"paused\":false}", "", "", ""},
      },
      Sample());
}

TEST(Plan, DocumentRequestProgramAndGrantSteps) {
  PlanCheck(
      {
          {"document.open", "{}", "bad-arguments", "id", ""},
          {"document.export", "{\"id\":\"d2\"}", "no-such-document", "", "d2"},
          {"document.recover", "{\"destination\":\"/h/b.html\"}", "bad-arguments", "id", ""},
          {"document.recover", "{\"id\":\"d2\"}", "bad-arguments", "destination", ""},
          {"document.recover", "{\"id\":\"d2\",\"destination\":\"/b\"}", "no-such-document", "", "d2"},
          {"document.recover", "{\"id\":\"d1\",\"destination\":\"/b\"}", "", "", ""},
          {"file.open", "{}", "bad-arguments", "path", ""},
          {"app.openRecoveredChanges", "", "", "", ""},
          {"request.show", "{}", "no-such-request", "", ""},
          {"request.show", "{\"id\":\"r1\"}", "", "", ""},
          {"request.answer", "{\"id\":\"r9\"}", "no-such-request", "", "r9"},
          // The revision comes before the answer.
          {"request.answer", "{\"id\":\"r1\",\"revision\":2,\"answer\":\"nope\"}", "request-changed", "", "r1"},
          {"request.answer", "{\"id\":\"r1\",\"answer\":\"deny\"}", "request-changed", "", "r1"},
          {"request.answer", "{\"id\":\"r1\",\"revision\":3,\"answer\":\"Deny\"}", "answer-not-offered", "answer",
           "r1"},
          {"waiting.markSeen", "{\"ids\":[]}", "bad-arguments", "ids", ""},
          {"waiting.markSeen", "{\"ids\":[\"gone\"]}", "", "", ""},
          // The program comes before "documentID".
          {"program.askAgain", "{\"programID\":\"ai-edit\"}", "unknown-action", "", ""},
          {"program.askAgain", "{\"programID\":\"document-trust\"}", "bad-arguments", "documentID", ""},
          {"program.askAgain", "{\"programID\":\"document-trust\",\"documentID\":\"/h/x.html\"}", "no-such-document",
           "", "/h/x.html"},
          {"program.removeAccess", "{\"programID\":\"document-trust\"}", "unknown-action", "", ""},
          {"program.removeAccess", "{\"programID\":\"ai-edit\"}", "bad-arguments", "documentID", ""},
          {"program.removeAccess", "{\"programID\":\"ai-edit\",\"documentID\":\"/h/a.html\"}", "", "", ""},
          {"program.removeAllAccess", "{\"programID\":\"document-trust\"}", "unknown-action", "", ""},
          {"program.removeAllAccess", "{\"programID\":\"ai-edit\"}", "", "", ""},
          {"readAccess.remove", "{}", "bad-arguments", "id", ""},
          {"readAccess.remove", "{\"id\":\"ra2\"}", "no-such-folder", "", "ra2"},
          {"page.revoke", "{}", "bad-arguments", "id", ""},
          {"page.revoke", "{\"id\":\"g1\"}", "app-failed", "", "g1"},
          {"serviceGrant.remove", "{\"id\":\"g1\"}", "app-failed", "", "g1"},
          {"agent.unlink", "{\"id\":\"l1\"}", "app-failed", "", "l1"},
          {"agent.unlinkAll", "", "app-failed", "", ""},
      },
      Sample());
  Facts no_programs = Sample();
  no_programs.programs.clear();
  PlanCheck({{"program.removeAccess", "{\"programID\":\"ai-edit\"}", "no-such-program", "", "ai-edit"}}, no_programs);
}

TEST(Plan, AskAgainNamesTheDeniedEntryAsRecorded) {
  auto p = Plan(
      {.type = "program.askAgain", .args = "{\"programID\":\"document-trust\",\"documentID\":\"/H/docs/PLAN.html\"}"},
      Sample());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->front().document_id, "/h/Docs/Plan.html");
  EXPECT_EQ(p->front().program_id, "document-trust");
  EXPECT_EQ(p->front().name, "document-trust");
}

TEST(Plan, FolderSyncAndMoveSteps) {
  PlanCheck(
      {
          {"folder.trust", "{}", "bad-arguments", "path", ""},
          {"folder.serve", "{}", "bad-arguments", "path", ""},
          {"folder.serve", "{\"id\":\"zz\"}", "no-such-folder", "", "zz"},
          {"folder.serve", "{\"path\":\"/h/new\"}", "", "", ""},
          // A team folder that is not here yet cannot be served.
          {"folder.serve", "{\"id\":\"t1\"}", "not-on-this-computer", "", "t1"},
          {"folder.merge", "{\"id\":\"f1\"}", "not-allowed-now", "", "f1"},
          {"folder.merge", "{\"id\":\"f2\"}", "", "", ""},
          {"folder.relink", "{\"id\":\"f1\"}", "bad-arguments", "path", "f1"},
          {"folder.copyAddress", "{\"id\":\"f1\"}", "not-allowed-now", "", "f1"},
          {"folder.copyAddress", "{\"id\":\"s1\"}", "", "", ""},
          {"folder.stopServing", "{\"id\":\"f1\"}", "not-allowed-now", "", "f1"},
          {"folder.stopTrusting", "{\"id\":\"s1\"}", "not-allowed-now", "", "s1"},
          {"folder.stopTrusting", "{\"id\":\"f1\",\"force\":true}", "", "", ""},
          {"folder.setSynced", "{\"id\":\"zz\"}", "no-such-folder", "", "zz"},
          {"folder.setSynced", "{\"id\":\"f1\"}", "bad-arguments", "on", "f1"},
          {"folder.setSynced", "{\"id\":\"f1\",\"on\":true}", "not-from-account", "", "f1"},
          {"folder.setSynced", "{\"id\":\"f1\",\"on\":false}", "not-allowed-now", "", "f1"},
          {"folder.setSynced", "{\"id\":\"s1\",\"on\":false}", "", "", ""},
          {"folder.setShared", "{\"id\":\"f1\",\"on\":true}", "not-allowed-now", "", "f1"},
          {"folder.setShared", "{\"id\":\"s1\",\"on\":true}", "", "", ""},
          {"folder.setUpTeam", "{\"id\":\"f1\",\"path\":\"/h/t\"}", "not-allowed-now", "", "f1"},
          {"folder.setUpTeam", "{\"id\":\"t1\",\"existing\":true,\"path\":\"/h/t\"}", "not-allowed-now", "existing",
           "t1"},
          {"folder.setUpTeam", "{\"id\":\"t1\"}", "bad-arguments", "path", "t1"},
          {"folder.setUpTeam", "{\"id\":\"t1\",\"path\":\"/h/t\"}", "", "", ""},
          {"folder.resolveRemoval", "{\"id\":\"s2\",\"choice\":\"restore\"}", "removal-gone", "", "s2"},
          {"folder.resolveRemoval", "{\"id\":\"s1\",\"choice\":\"keep\"}", "bad-arguments", "choice", ""},
          {"folder.resolveRemoval", "{\"id\":\"s1\",\"choice\":\"delete\"}", "", "", ""},
          {"conflict.resolve", "{\"id\":\"c9\",\"keep\":\"mine\"}", "conflict-gone", "", ""},
          // The last matching conflict counts: b.html, remote-deleted.
          {"conflict.resolve", "{\"id\":\"c1\",\"path\":\"a.html\",\"keep\":\"mine\"}", "conflict-changed", "", "s1"},
          {"conflict.resolve", "{\"id\":\"c1\",\"keep\":\"both\"}", "bad-arguments", "keep", ""},
          {"conflict.resolve", "{\"id\":\"c1\",\"path\":\"b.html\",\"keep\":\"theirs\"}", "", "", ""},
          {"sync.connect", "{\"username\":\"me\"}", "bad-arguments", "key", ""},
          {"sync.disconnect", "", "", "", ""},
          {"sync.setPaused", "{}", "bad-arguments", "paused", ""},
          {"sync.revealLog", "", "", "", ""},
          {"move.start", "{}", "nothing-to-move", "", ""},
          {"move.quitLocal", "", "nothing-to-move", "", ""},
      },
      Sample());
  // The stopped key comes before the paused sync; a folder not syncing is paused.
  Facts stopped = Sample();
  stopped.sync.key_stopped = true;
  stopped.sync.paused = true;
  Facts paused = Sample();
  paused.sync.paused = true;
  Facts off = Sample();
  off.folders[3].sync.state = "off";
  Facts away = Sample();
  away.sync.connected = false;
  away.move = Move{.state = "running"};
  PlanCheck({{"conflict.resolve", "{\"id\":\"c1\",\"keep\":\"mine\"}", "sync-key-stopped", "", "s1"},
         {"folder.resolveRemoval", "{\"id\":\"s1\",\"choice\":\"delete\"}", "sync-key-stopped", "", "s1"}},
        stopped);
  PlanCheck({{"conflict.resolve", "{\"id\":\"c1\",\"keep\":\"mine\"}", "sync-paused", "", "s1"},
         {"folder.resolveRemoval", "{\"id\":\"s1\",\"choice\":\"delete\"}", "sync-paused", "", "s1"}},
        paused);
  PlanCheck({{"conflict.resolve", "{\"id\":\"c1\",\"keep\":\"mine\"}", "sync-paused", "", "s1"}}, off);
  PlanCheck({{"sync.disconnect", "", "not-connected", "", ""},
         {"sync.setPaused", "{\"paused\":true}", "not-connected", "", ""},
         {"folder.resolveRemoval", "{\"id\":\"s1\",\"choice\":\"restore\"}", "", "", ""},
         {"move.start", "{}", "nothing-to-move", "", ""},
         {"move.quitLocal", "", "", "", ""}},
        away);
}

TEST(Plan, FolderRuleReasonsCarryTheirSentence) {
  Facts f = Sample();
  f.folders[0].missing = true;
  auto p = Plan({.type = "folder.serve", .args = "{\"id\":\"f1\"}"}, f);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().code, "missing");
  EXPECT_EQ(p.error().subject_id, "f1");
  EXPECT_EQ(RefusalMessage(p.error(), "linux"), "This folder can't be found where it was.");
  // A folder inside a served folder names it.
  Facts around = Sample();
  around.folders[0].served = true;
  around.folders[0].served_name = "proj";
  auto inner = Plan({.type = "folder.serve", .args = "{\"id\":\"f2\"}"}, around);
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error().code, "overlaps-served");
  EXPECT_EQ(inner.error().text, "This folder is inside or around proj, which Fernwick already serves.");
  auto merge = Plan({.type = "folder.merge", .args = "{\"id\":\"f2\"}"}, around);
  ASSERT_TRUE(merge);
  EXPECT_EQ(merge->front().parent_id, "f1");
}

TEST(Plan, InstalledAppSteps) {
  PlanCheck(
      {
          {"app.stop", "{\"id\":\"agent-turn\"}", "bad-arguments", "run", ""},
          {"app.stop", "{\"id\":\"agent-turn\",\"run\":\"zz\"}", "app-failed", "", "agent-turn"},
          {"app.stop", "{\"id\":\"agent-turn\",\"run\":\"t1\"}", "", "", ""},
          // "page-" alone takes the page form; "page" is an app id.
          {"app.stop", "{\"id\":\"page-\",\"run\":\"p1\"}", "", "", ""},
          {"app.stop", "{\"id\":\"page-x\",\"run\":\"p1\"}", "app-failed", "", "page-x"},
          {"app.stop", "{\"id\":\"page\",\"run\":\"p1\"}", "app-failed", "", "page"},
          {"app.stop", "{\"id\":\"app1\"}", "bad-arguments", "run", ""},
          {"app.stop", "{\"id\":\"nope\"}", "app-failed", "", "nope"},
          {"app.open", "{}", "bad-arguments", "id", ""},
          {"app.rename", "{\"id\":\"app1\"}", "", "", ""},
          {"app.locate", "{\"id\":\"app1\"}", "bad-arguments", "path", ""},
          {"app.setAskAI", "{\"id\":\"app1\"}", "bad-arguments", "on", ""},
          {"app.allowAsking", "{\"id\":\"app1\",\"power\":\"camera\"}", "bad-arguments", "power", ""},
          {"app.allowAsking", "{\"id\":\"app1\",\"power\":\"always-on-top\"}", "", "", ""},
          {"app.revokePower", "{\"id\":\"app1\"}", "bad-arguments", "key", ""},
          {"app.removeFolder", "{\"id\":\"app1\"}", "bad-arguments", "root", ""},
          {"app.install", "{}", "bad-arguments", "path", ""},
          {"app.new", "{\"prompt\":\"   \"}", "bad-arguments", "prompt", ""},
          {"app.new", "{\"prompt\":\"a clock\",\"folder\":\"zz\"}", "no-such-folder", "", "zz"},
          {"app.new", "{\"prompt\":\"a clock\",\"folder\":\"t1\"}", "bad-arguments", "folder", ""},
          {"app.newStop", "", "", "", ""},
          // "on" is looked at before the app.
          {"app.setShared", "{\"id\":\"nope\"}", "bad-arguments", "on", ""},
          {"app.setShared", "{\"id\":\"nope\",\"on\":true}", "app-failed", "", "nope"},
          {"app.setShared", "{\"id\":\"app1\",\"on\":true}", "not-allowed-now", "", "app1"},
          {"app.setShared", "{\"id\":\"app2\",\"on\":true}", "", "", ""},
          {"apps.setDanger", "{}", "bad-arguments", "on", ""},
      },
      Sample());
  auto p = Plan({.type = "app.new", .args = "{\"prompt\":\"  a clock \",\"folder\":\"f1\"}"}, Sample());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->front().prompt, "  a clock ");
  EXPECT_EQ(p->front().path, "/h/proj");
  auto shared = Plan({.type = "app.setShared", .args = "{\"id\":\"app2\",\"on\":false}"}, Sample());
  EXPECT_EQ(EffectJSON(shared->front()), "{\"type\":\"app.setShared\",\"name\":\"iCloud\",\"documentID\":\"app2\"}");
}

TEST(Plan, PreferenceHostUpdateAndAIEditSteps) {
  const std::string policy = "{\"key\":\"offlinePolicy\",\"value\":{\"mode\":\"full\",\"space\":\"2gb\",\"limitMB\":";
  PlanCheck(
      {
          {"prefs.set", "{\"key\":\"nope\",\"value\":true}", "unknown-preference", "key", ""},
          {"prefs.set", "{\"key\":\"openAtLogin\"}", "bad-arguments", "value", ""},
          {"prefs.set", "{\"key\":\"openAtLogin\",\"value\":1}", "bad-arguments", "value", ""},
          {"prefs.set", "{\"key\":\"yourName\",\"value\":null}", "", "", ""},
          {"prefs.set", "{\"key\":\"appearance\",\"value\":\"dark\"}", "", "", ""},
          {"prefs.set", "{\"key\":\"appearance\",\"value\":\"Dark\"}", "bad-arguments", "value", ""},
          {"prefs.set", "{\"key\":\"appearance\",\"value\":null}", "bad-arguments", "value", ""},
          {"prefs.set", policy + "49}}", "bad-arguments", "value", ""},
          {"prefs.set", policy + "50}}", "", "", ""},
          {"prefs.set", policy + "16777216}}", "", "", ""},
          {"prefs.set", policy + "16777217}}", "bad-arguments", "value", ""},
          {"prefs.set", policy + "0,\"other\":1}}", "", "", ""},
          {"prefs.set", "{\"key\":\"offlinePolicy\",\"value\":{\"mode\":\"full\",\"space\":\"1gb\"}}", "bad-arguments",
           "value", ""},
          {"host.setPort", "{\"port\":1023}", "port-invalid", "port", ""},
          {"host.setPort", "{\"port\":65536}", "port-invalid", "port", ""},
          {"host.setPort", "{\"port\":1024}", "", "", ""},
          {"host.setPort", "{\"port\":65535}", "", "", ""},
          {"host.setPort", "{\"port\":4545}", "port-same", "port", ""},
          {"host.quit", "", "", "", ""},
          {"update.start", "", "", "", ""},
          {"update.prepared", "{\"version\":\"1.2\"}", "bad-arguments", "version", ""},
          {"update.prepared", "{\"version\":\"v1.2.3\"}", "bad-arguments", "version", ""},
          {"update.prepared", "{\"version\":\"10.0.11\"}", "", "", ""},
          {"update.prepared", "", "", "", ""},
          {"aiEdit.setModel", "{\"tool\":\"nope\"}", "no-such-tool", "tool", ""},
          {"aiEdit.setModel", "{\"tool\":\"custom\"}", "not-allowed-now", "tool", ""},
          {"aiEdit.setModel", "{\"tool\":\"claude\",\"model\":\"any\"}", "", "", ""},
          // The current model's empty effort list falls back to the tool's.
          {"aiEdit.setEffort", "{\"tool\":\"claude\",\"effort\":\"high\"}", "", "", ""},
          {"aiEdit.setEffort", "{\"tool\":\"claude\",\"effort\":\"max\"}", "bad-arguments", "effort", ""},
          {"aiEdit.setEffort", "{\"tool\":\"bare\"}", "not-allowed-now", "tool", ""},
          {"aiEdit.setCustom", "{\"command\":\"   \"}", "bad-arguments", "command", ""},
          {"fileTypes.setHTMLOpenWith", "{}", "bad-arguments", "on", ""},
          {"app.openSettings", "{}", "", "", ""},
          {"app.openSettings", "{\"pane\":\"Sync\"}", "bad-arguments", "pane", ""},
          {"app.openSettings", "{\"pane\":\"sync\"}", "", "", ""},
          {"dashboard.open", "", "", "", ""},
          {"offline.clear", "", "", "", ""},
      },
      Sample());
  Facts none = Sample();
  none.update.ready.reset();
  PlanCheck({{"update.start", "", "nothing-ready", "", ""}}, none);
  auto pref = Plan({.type = "prefs.set", .args = "{\"key\":\"yourName\",\"value\":null}"}, Sample());
  EXPECT_EQ(pref->front().value, "null");
  auto opus = Sample();
  opus.preferences.ai_edit_tools[0].model = "sonnet";
  PlanCheck({{"aiEdit.setEffort", "{\"tool\":\"claude\",\"effort\":\"max\"}", "", "", ""}}, opus);
}

TEST(Effect, JSONCarriesTypeAndOnlyWhatIsSet) {
  Effect e;
  e.type = "update.check";
  EXPECT_EQ(EffectJSON(e), "{\"type\":\"update.check\"}");
  e = Effect();
  e.type = "prefs.set";
  e.key = "offlinePolicy";
  e.value = "{\"mode\":\"full\"}";
  e.port = 0;
  EXPECT_EQ(EffectJSON(e), "{\"type\":\"prefs.set\",\"key\":\"offlinePolicy\",\"value\":{\"mode\":\"full\"}}");
  e = Effect();
  e.type = "host.setPort";
  e.confirmed = true;
  e.port = 5000;
  EXPECT_EQ(EffectJSON(e), "{\"type\":\"host.setPort\",\"confirmed\":true,\"port\":5000}");
  e = Effect();
  e.type = "folder.trust";
  e.path = "/h/<a>";
  e.shared = true;
  e.acknowledged = {"inside-trusted"};
  auto v = json::Read(EffectJSON(e));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->object().members().size(), 4u);
  EXPECT_EQ((*v)["path"].string(), "/h/<a>");
}

}  // namespace
}  // namespace fernwick::appcore
