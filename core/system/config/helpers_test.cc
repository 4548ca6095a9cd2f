#include <gtest/gtest.h>

#include <set>

#include "lib/base/file_util.h"
#include "core/system/config/config.h"
#include "core/system/config/config_testing.h"

namespace fernwick::config {
namespace {

using testing::TempConfig;

HelperDecision Allow(std::string doc, std::string name, std::string program, int64_t at, Scope scope = {"local", ""}) {
  return HelperDecision{std::move(doc), std::move(name), std::move(program), true, false, at, std::move(scope)};
}

TEST(HelperNames, Rule) {
  for (std::string ok : {std::string("a"), std::string(32, 'x'), std::string("a--b"), std::string("tool-2")}) {
    EXPECT_TRUE(ValidHelperName(ok)) << ok;
  }
  for (std::string bad : {std::string(""), std::string(33, 'x'), std::string("-a"), std::string("a-"),
                          std::string("Tool"), std::string("a_b"), std::string("a b")}) {
    EXPECT_FALSE(ValidHelperName(bad)) << bad;
  }
}

TEST(HelperPrograms, AddRefusesBuiltInNamesAndKeepsAddingOrder) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  EXPECT_EQ(c.AddHelperProgram("Bad", "/x").error().message(), "invalid helper name");
  EXPECT_EQ(c.AddHelperProgram("ai-edit", "/x").error().message(),
            "That name belongs to a program built into Fernwick. Choose another name.");
  EXPECT_TRUE(c.RestoreHelperProgram({"r1", "programs", "/x", false, 1}));

  // The clock does not move: each add is one nanosecond after the newest.
  auto a = c.AddHelperProgram("tool", "/bin/a");
  auto b = c.AddHelperProgram("tool", "/bin/b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->ID.size(), 32u);
  EXPECT_EQ(b->AddedAt, a->AddedAt + 1);
  auto list = c.HelperProgramList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].Path, "/bin/a");
  EXPECT_EQ(list[2].Path, "/bin/b");

  // A program restored from the future keeps later adds after it.
  ASSERT_TRUE(c.RestoreHelperProgram({"future", "tool", "/bin/f", true, INT64_C(4000000000000000000)}));
  auto d = c.AddHelperProgram("tool", "/bin/d");
  EXPECT_EQ(d->AddedAt, INT64_C(4000000000000000001));
  EXPECT_FALSE(c.RestoreHelperProgram({"future", "tool", "/bin/g", false, 1}));
  EXPECT_FALSE(c.RestoreHelperProgram({"", "tool", "/bin/g", false, 1}));

  EXPECT_EQ(c.SetHelperAnyDocument(a->ID, true), std::optional<bool>(false));
  EXPECT_EQ(c.SetHelperProgramPath(a->ID, "/bin/a2"), std::optional<std::string>("/bin/a"));
  EXPECT_EQ(c.LookupHelperProgram(a->ID)->Path, "/bin/a2");
  EXPECT_EQ(c.RemoveHelperProgram(a->ID)->Path, "/bin/a2");
  EXPECT_FALSE(c.LookupHelperProgram(a->ID));
}

TEST(HelperPrograms, RegistryHoldsThirtyTwo) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  for (int i = 0; i < 32; i++) ASSERT_TRUE(c.AddHelperProgram("tool", "/bin/t"));
  EXPECT_EQ(c.AddHelperProgram("tool", "/bin/t").error().message(), "helper program registry is full");
  EXPECT_FALSE(c.RestoreHelperProgram({"extra", "tool", "/x", false, 1}));
}

TEST(HelperDecisions, DecideRevokeAndForget) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  auto p = *c.AddHelperProgram("tool", "/bin/t");

  auto refused = Allow("/d", "tool", p.ID, 1);
  refused.Allowed = false;
  EXPECT_EQ(c.DecideHelper(refused).error().message(), "helper refusals are not stored");
  refused.Allowed = true;
  refused.Revoked = true;
  EXPECT_EQ(c.DecideHelper(refused).error().message(), "helper refusals are not stored");
  EXPECT_EQ(c.DecideHelper(Allow("/d", "tool", "ab\"c", 1)).error().message(),
            "helper program \"ab\\\"c\" is not registered");

  auto rev = c.RevokeHelper("/d", "tool");
  ASSERT_TRUE(rev);
  EXPECT_FALSE(*rev);
  auto replaced = c.DecideHelper(Allow("/d", "tool", p.ID, 5, {"team", "team:1"}));
  ASSERT_TRUE(replaced && *replaced);
  EXPECT_TRUE((*replaced)->Revoked);
  auto list = c.HelperDecisionList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], Allow("/d", "tool", p.ID, 5, {"team", "team:1"}));

  EXPECT_FALSE(c.ForgetHelperDecision("/d", "other"));
  EXPECT_TRUE(c.ForgetHelperDecision("/d", "tool"));
  EXPECT_TRUE(c.HelperDecisionList().empty());

  ASSERT_TRUE(c.DecideHelper(Allow("/a", "tool", p.ID, 3)));
  ASSERT_TRUE(c.RevokeHelper("/b", "tool"));
  ASSERT_TRUE(c.DecideHelper(Allow("/c", "tool", p.ID, 2)));
  auto removed = c.ForgetHelperProgramDecisions(p.ID);
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_EQ(removed[0].Document, "/c");  // registry order: by time
  EXPECT_EQ(c.HelperDecisionList().size(), 1u);
}

TEST(HelperDecisions, CapOf512AppliesOnlyToNewDecisions) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  auto p = *c.AddHelperProgram("tool", "/bin/t");
  std::vector<HelperDecision> many;
  for (int i = 0; i < 520; i++) many.push_back(Allow(fmt::format("/d{}", i), "tool", p.ID, i));
  EXPECT_EQ(c.RestoreHelperDecisions(many), 512);
  EXPECT_EQ(c.DecideHelper(Allow("/new", "tool", p.ID, 1)).error().message(), "helper decision registry is full");
  EXPECT_EQ(c.RevokeHelper("/new", "tool").error().message(), "helper decision registry is full");
  auto r = c.DecideHelper(Allow("/d3", "tool", p.ID, 999, {"unknown", "unknown"}));
  ASSERT_TRUE(r && *r);
}

TEST(HelperDecisions, RestoreSkipsWhatItCannotTake) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  HelperDecision neither{"/n", "tool", "", false, false, 4, {}};
  std::vector<HelperDecision> given = {
      Allow("/a", "tool", "unregistered", 3),    // the program is not checked
      Allow("/a", "tool", "other", 2),           // same document and name: skipped
      Allow("/b", "Bad", "x", 1),                // bad name
      HelperDecision{"/c", "tool", "x", false, false, 1, {}},  // refusal naming a program
      neither,                                   // passes here, dropped by the next load
  };
  EXPECT_EQ(c.RestoreHelperDecisions(given), 2);
  ASSERT_TRUE(c.Save());
  Loaded again = t.Load();
  EXPECT_EQ(again.result.DroppedHelperDecisions, 1);
  EXPECT_EQ(again.config->HelperDecisionList().size(), 1u);
}

TEST(HelperResolve, Cases) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  auto any1 = *c.AddHelperProgram("tool", "/bin/1");
  auto any2 = *c.AddHelperProgram("tool", "/bin/2");
  auto plain = *c.AddHelperProgram("solo", "/bin/3");
  c.SetHelperAnyDocument(any1.ID, true);
  c.SetHelperAnyDocument(any2.ID, true);
  any1.AnyDocument = any2.AnyDocument = true;

  // Two any-document programs: undecided, both candidates.
  auto r = c.ResolveHelper("/doc", "tool", true, "local", "");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (HelperResolution{false, false, false, {}, {any1, any2}}));

  c.SetHelperAnyDocument(any2.ID, false);
  any2.AnyDocument = false;
  EXPECT_EQ(*c.ResolveHelper("/doc", "tool", true, "local", ""), (HelperResolution{true, true, false, any1, {}}));
  // Never for team or unknown scope, nor without the flag.
  EXPECT_FALSE(c.ResolveHelper("/doc", "tool", true, "team", "team:1")->Decided);
  EXPECT_FALSE(c.ResolveHelper("/doc", "tool", false, "local", "")->Decided);

  // An allowance under another scope key is ignored.
  ASSERT_TRUE(c.DecideHelper(Allow("/doc", "solo", plain.ID, 1, {"team", "team:1"})));
  EXPECT_EQ(*c.ResolveHelper("/doc", "solo", false, "team", "team:2"),
            (HelperResolution{false, false, false, plain, {plain}}));
  EXPECT_EQ(*c.ResolveHelper("/doc", "solo", false, "team", "team:1"), (HelperResolution{true, true, false, plain, {}}));

  // A revocation wins over any candidates.
  ASSERT_TRUE(c.RevokeHelper("/doc", "tool"));
  EXPECT_EQ(*c.ResolveHelper("/doc", "tool", true, "local", ""), (HelperResolution{true, false, true, {}, {}}));
  EXPECT_FALSE(c.ResolveHelper("/doc", "none", true, "local", ""));

  // An allowance whose program is gone falls back to the candidates.
  c.RemoveHelperProgram(plain.ID);
  EXPECT_FALSE(c.ResolveHelper("/doc", "solo", false, "team", "team:1"));
}

std::string ProgramJson(const std::string& id, const std::string& name, int64_t at) {
  return fmt::format(R"({{"id": "{}", "name": "{}", "path": "/p", "addedAt": {}}})", id, name, at);
}

TEST(HelperPass, ProgramsAreRepairedAtLoad) {
  TempConfig t;
  std::string programs;
  programs += ProgramJson("dup", "tool", 5) + ", " + ProgramJson("dup", "tool", 1) + ", ";
  programs += ProgramJson("", "tool", 1) + ", " + ProgramJson("badname", "Tool", 1);
  for (int i = 0; i < 40; i++) programs += ", " + ProgramJson(fmt::format("id{:02}", i), "tool", 100 - i);
  t.Write("{\"helperPrograms\": [" + programs + "]}");
  Loaded l = t.Load();
  EXPECT_EQ(l.result.DroppedHelperPrograms, 1 + 1 + 1 + 9);
  auto list = l.config->HelperProgramList();
  ASSERT_EQ(list.size(), 32u);
  EXPECT_EQ(list[0].ID, "dup");    // addedAt 5
  EXPECT_EQ(list[1].ID, "id30");   // addedAt 70, the newest kept from file order
  EXPECT_EQ(list.back().ID, "id00");
}

std::string DecisionJson(const std::string& doc, int64_t at, const std::string& extra = R"("program": "p", "allowed": true)") {
  return fmt::format(R"({{"document": "{}", "name": "tool", {}, "decidedAt": {}}})", doc, extra, at);
}

TEST(HelperPass, DecisionsAreRepairedAtLoad) {
  TempConfig t;
  std::string d = DecisionJson("/a", 5) + ", " + DecisionJson("/a", 9) + ", " + DecisionJson("/b", 7) + ", " +
                  DecisionJson("/b", 7, R"("allowed": false, "revoked": true)") + ", " +
                  DecisionJson("/c", 1, R"("allowed": false)") + ", " +
                  DecisionJson("/d", 1, R"("program": "p", "allowed": true, "revoked": true)");
  t.Write("{\"helperDecisions\": [" + d + "]}");
  Loaded l = t.Load();
  EXPECT_EQ(l.result.DroppedHelperDecisions, 4);
  auto list = l.config->HelperDecisionList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Document, "/b");
  EXPECT_TRUE(list[0].Allowed);  // equal times: the first in the file stays
  EXPECT_EQ(list[1].Document, "/a");
  EXPECT_EQ(list[1].DecidedAt, 9);
}

TEST(HelperPass, SurplusDropsMissingDocumentsFirst) {
  for (bool with_missing : {true, false}) {
    TempConfig t;
    std::string d;
    for (int i = 0; i < 600; i++) {
      std::string doc = t.Sub(fmt::format("doc{:03}", i));
      if (!(with_missing && i % 6 == 0)) {
        ASSERT_TRUE(base::WriteFile(doc, "x"));
      }
      d += (i ? ", " : "") + DecisionJson(doc, 1000 - i);
    }
    t.Write("{\"helperDecisions\": [" + d + "]}");
    Loaded l = t.Load();
    EXPECT_EQ(l.result.DroppedHelperDecisions, 88);
    auto list = l.config->HelperDecisionList();
    ASSERT_EQ(list.size(), 512u);
    std::set<std::string> kept;
    for (const auto& x : list) kept.insert(x.Document);
    if (with_missing) {
      // 100 missing (i % 6 == 0); the 88 oldest of them go: i from 72 up to 594.
      for (int i = 0; i < 600; i++) {
        bool missing = i % 6 == 0;
        EXPECT_EQ(kept.count(t.Sub(fmt::format("doc{:03}", i))) == 1, !missing || i < 72) << i;
      }
    } else {
      EXPECT_TRUE(kept.count(t.Sub("doc511")));
      EXPECT_FALSE(kept.count(t.Sub("doc512")));
    }
  }
}

}  // namespace
}  // namespace fernwick::config
