#include "core/apps/powers/judge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fernwick::pageapps {
namespace {

const std::string kServed(64, 'a');
const std::string kAccepted(64, 'b');
const std::string kOther(64, 'c');

Grant Row(std::string power, std::string answer, std::string scope = "", bool typed = false, std::string app = "00000000000000a1") {
  Grant g;
  g.app_id = std::move(app);
  g.power = std::move(power);
  g.answer = std::move(answer);
  g.scope = std::move(scope);
  g.typed = typed;
  return g;
}

// The app's situation; every case starts from an app from elsewhere, not
// claimed, whose served code is accepted.
struct Situation {
  std::string owner = "elsewhere";
  bool claimed = false;
  bool shared = false;
  bool danger = false;
  std::string pending;
  std::vector<std::string> accepted = {kServed};
  std::vector<Grant> rows;
  std::string hash = kServed;
  std::vector<std::string> unpinned;
  std::vector<std::string> can = {"files", "clipboard", "shortcuts", "menu-bar", "notifications", "full-access",
                                  "service:notes-sync"};
};

Input Build(const Situation& s, std::string power, std::string scope) {
  Input in;
  in.App.id = "00000000000000a1";
  in.App.owner = s.owner;
  in.App.claimed = s.claimed;
  in.App.code.pending = s.pending;
  in.App.code.accepted = s.accepted;
  in.Power = std::move(power);
  in.Scope = std::move(scope);
  in.Rows = s.rows;
  in.Can = s.can;
  in.Unpinned = s.unpinned;
  in.Hash = s.hash;
  in.Shared = s.shared;
  in.DangerApps = s.danger;
  return in;
}

using V = PowerVerdict;
using J = Judgment;

TEST(Decide, EveryRequestEndsInOneVerdictAndOneAction) {
  struct Case {
    const char* name;
    Situation s;
    std::string power, scope;
    std::string disk;  // the code on disk; "" unknown
    V verdict;
    J::Action action;
    std::string code;
  } cases[] = {
      // Declared powers.
      {"ai needs no declaration", {.rows = {Row("ai", "allow")}, .can = {}}, "ai", "", "", {}, J::Proceed, ""},
      {"app needs no declaration", {.can = {}}, "app", "", "", {}, J::Proceed, ""},
      {"clipboard-read declared by clipboard", {.rows = {Row("clipboard-read", "allow")}, .can = {"clipboard"}},
       "clipboard-read", "", "", {}, J::Proceed, ""},
      {"undeclared", {.can = {"files"}}, "clipboard", "", "", {V::Refused, "not_declared"}, J::Fail, "not_declared"},
      {"files-keep filed as files", {.can = {"files"}}, "files-keep", "", "", {}, J::Proceed, ""},
      // Never rows.
      {"never for clipboard refuses clipboard-read", {.rows = {Row("clipboard", "never")}}, "clipboard-read", "", "",
       {V::Refused, "never"}, J::Fail, "never"},
      {"never for one root refuses that root", {.rows = {Row("files", "never", "r1"), Row("files", "allow", "r1")}},
       "files", "r1", "", {V::Refused, "never"}, J::Fail, "never"},
      {"never for one root leaves another", {.rows = {Row("files", "never", "r1"), Row("files", "allow", "r2")}},
       "files", "r2", "", {}, J::Proceed, ""},
      {"unscoped never refuses every scope", {.rows = {Row("files", "never")}}, "files", "r2", "",
       {V::Refused, "never"}, J::Fail, "never"},
      {"never of another app does not count", {.rows = {Row("shortcuts", "never", "", false, "00000000000000b2")}},
       "shortcuts", "", "", {V::Ask}, J::AskPerson, ""},
      {"ai-hourly filed as ai", {.rows = {Row("ai", "never", "hourly")}, .can = {}}, "ai-hourly", "hourly", "",
       {V::Refused, "never"}, J::Fail, "never"},
      // Unpinned scripts.
      {"unpinned script, even own", {.owner = "yours", .unpinned = {"https://cdn.example/a.js", "https://x/b.js"}},
       "full-access", "", "", {V::Refused, "unpinned_script", "https://cdn.example/a.js"}, J::Fail, "unpinned_script"},
      // Code gate.
      {"elsewhere, pending: full-access", {.pending = kOther}, "full-access", "", kServed, {V::ReviewCode},
       J::CodeQuestion, ""},
      {"elsewhere, pending: clipboard-read", {.pending = kOther}, "clipboard-read", "", "", {V::ReviewCode},
       J::CodeQuestion, ""},
      {"elsewhere, pending: files with a root", {.pending = kOther}, "files", "r1", "", {V::ReviewCode},
       J::CodeQuestion, ""},
      {"elsewhere, pending: notifications", {.pending = kOther}, "notifications", "", "", {}, J::Proceed, ""},
      {"elsewhere, served code not accepted", {.accepted = {kAccepted}}, "full-access", "", "", {V::ReviewCode},
       J::CodeQuestion, ""},
      {"own outside a shared folder, not accepted", {.owner = "yours", .accepted = {kAccepted}}, "full-access", "", "",
       {V::Ask}, J::AskPerson, ""},
      {"own in a shared folder, not accepted", {.owner = "yours", .shared = true, .accepted = {kAccepted}},
       "full-access", "", "", {V::ReviewCode}, J::CodeQuestion, ""},
      // Files.
      {"files without a root", {}, "files", "", "", {}, J::Proceed, ""},
      {"files with a root, no allow row", {.rows = {Row("files", "allow", "r2")}}, "files", "r1", "",
       {V::Refused, "no_root"}, J::Fail, "no_root"},
      {"files with an allowed root", {.rows = {Row("files", "allow", "r1")}}, "files", "r1", "", {}, J::Proceed, ""},
      // Elsewhere.
      {"elsewhere: menu-bar", {}, "menu-bar", "", "", {}, J::Proceed, ""},
      {"elsewhere: shortcuts without a row", {}, "shortcuts", "", "", {V::Ask}, J::AskPerson, ""},
      {"elsewhere: shortcuts with an allow", {.rows = {Row("shortcuts", "allow")}}, "shortcuts", "", "", {},
       J::Proceed, ""},
      {"elsewhere: full-access, untyped allow", {.rows = {Row("full-access", "allow")}}, "full-access", "", "",
       {V::AskTyped}, J::AskPerson, ""},
      {"elsewhere: full-access, typed allow", {.rows = {Row("full-access", "allow", "", true)}}, "full-access", "",
       kServed, {}, J::Proceed, ""},
      {"elsewhere: service power", {}, "service:notes-sync", "", "", {V::Refused, "not_declared"}, J::Fail,
       "not_declared"},
      // The person's own.
      {"own unclaimed: shortcuts", {.owner = "yours"}, "shortcuts", "", "", {}, J::Proceed, ""},
      {"own unclaimed: full-access without unscoped allow", {.owner = "yours", .rows = {Row("full-access", "allow", "x")}},
       "full-access", "", "", {V::Ask}, J::AskPerson, ""},
      {"own unclaimed: full-access with an allow", {.owner = "yours", .rows = {Row("full-access", "allow")}},
       "full-access", "", "", {}, J::Proceed, ""},
      {"own claimed: full-access", {.owner = "yours", .claimed = true}, "full-access", "", "", {V::AskTyped},
       J::AskPerson, ""},
      {"own claimed: ai", {.owner = "yours", .claimed = true, .can = {}}, "ai", "", "", {}, J::Proceed, ""},
      {"own claimed, typed allow: full-access", {.owner = "yours", .claimed = true,
                                                 .rows = {Row("full-access", "allow", "", true)}},
       "full-access", "", "", {}, J::Proceed, ""},
      {"own: service power", {.owner = "yours"}, "service:notes-sync", "", "", {}, J::Proceed, ""},
      {"danger apps: elsewhere counts as own", {.danger = true}, "shortcuts", "", "", {}, J::Proceed, ""},
      {"danger apps: pending code ungated", {.danger = true, .pending = kOther}, "clipboard-read", "", "", {},
       J::Proceed, ""},
      // Judge.
      {"no served code fails even notifications", {.hash = ""}, "notifications", "", "",
       {V::Refused, "code_changed"}, J::Fail, "code_changed"},
      {"no served code, app proceeds", {.hash = ""}, "app", "", "", {}, J::Proceed, ""},
      {"allowed full-access, disk neither served nor accepted",
       {.rows = {Row("full-access", "allow", "", true)}}, "full-access", "", kOther, {V::ReviewCode}, J::Stale,
       "code_changed"},
      {"allowed full-access, disk accepted", {.accepted = {kServed, kOther}, .rows = {Row("full-access", "allow", "", true)}},
       "full-access", "", kOther, {}, J::Proceed, ""},
      {"allowed ungated power, disk changed", {}, "notifications", "", kOther, {}, J::Proceed, ""},
      {"ask, elsewhere, disk changed", {}, "shortcuts", "", kOther, {V::Ask}, J::Stale, "code_changed"},
      {"ask, own, disk changed", {.owner = "yours", .claimed = true}, "full-access", "", kOther, {V::AskTyped},
       J::AskPerson, ""},
      {"ask, own shared, disk changed", {.owner = "yours", .claimed = true, .shared = true}, "full-access", "", kOther,
       {V::AskTyped}, J::Stale, "code_changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Input in = Build(c.s, c.power, c.scope);
    const Judgment j = Judge(c.disk, in);
    EXPECT_EQ(j.Verdict, c.verdict);
    EXPECT_EQ(j.action, c.action);
    EXPECT_EQ(j.Code, c.code);
    if (j.action != J::Stale && c.verdict.reason != "code_changed") { EXPECT_EQ(Decide(in), c.verdict); }
  }
}

TEST(Judge, CodeQuestionShowsTheLastAcceptedCodeAndWhetherTheDiskChanged) {
  Situation s{.pending = kOther, .accepted = {kAccepted, kServed}};
  Judgment j = Judge(kOther, Build(s, "full-access", ""));
  EXPECT_EQ(j.action, J::CodeQuestion);
  EXPECT_EQ(j.Accepted, kServed);
  EXPECT_TRUE(j.Changed);

  s.accepted = {};
  j = Judge("", Build(s, "full-access", ""));
  EXPECT_EQ(j.action, J::CodeQuestion);
  EXPECT_EQ(j.Accepted, kServed);
  EXPECT_FALSE(j.Changed);
  j = Judge(kServed, Build(s, "full-access", ""));
  EXPECT_FALSE(j.Changed);
}

}  // namespace
}  // namespace fernwick::pageapps
