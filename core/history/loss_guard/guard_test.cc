#include "core/history/loss_guard/guard.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "core/history/loss_guard/fire_rule.h"
#include "core/history/loss_guard/guard_fixture.h"
#include "core/history/loss_guard/island.h"
#include "core/history/loss_guard/measures.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "re2/re2.h"

namespace fernwick::dataguard {
namespace {

using testing::FullPage;
using testing::GuardFixture;
using testing::IslandJSON;
using testing::MemHistory;
using testing::TodoPage;
using testing::UnreadablePage;
using testing::WipedPage;

const std::vector<std::string> kBothFiles = {"data-guard.json", "data-guard.recover.html"};

TEST(Observe, SeedsRaisesFollowsAndResolvesItself) {
  GuardFixture f;
  const std::string full = FullPage(), wiped = WipedPage(), empty = TodoPage("Groceries", {});
  auto history = std::make_shared<MemHistory>();

  // The first save seeds the baseline from the page's data.
  EXPECT_FALSE(f.Observe(f.Obs("p", full, std::nullopt, kUIGestured, history)));
  State st = f.Read("p");
  ASSERT_TRUE(st.Base);
  EXPECT_EQ(st.Base->Data, IslandJSON(full));
  EXPECT_EQ(st.Base->Hash, IslandHash(*ExtractIsland(full).value()));
  EXPECT_EQ(st.LastSeenHash, base::Sha256Hex(full));
  EXPECT_FALSE(st.Pending);
  EXPECT_FALSE(st.UIWorkPending);
  const std::string baseline = st.Base->Data;

  // Three of four items gone: an event, announced and stored with the
  // replaced bytes beside it.
  auto ev = f.Observe(f.Obs("p", wiped, full, kUIGestured, history));
  ASSERT_TRUE(ev);
  EXPECT_TRUE(RE2::FullMatch(ev->ID, "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")) << ev->ID;
  EXPECT_EQ(ev->Summary.Provenance, kUIGestured);
  EXPECT_EQ(ev->Summary.RemovedItems, 3);
  EXPECT_GE(ev->Summary.DestroyedAtoms, 3);
  EXPECT_EQ(ev->Status, "pending");
  EXPECT_TRUE(ev->CanRevert);
  EXPECT_TRUE(ev->Restorable);
  EXPECT_FALSE(ev->CanPutBack);
  EXPECT_EQ(ev->FirstDetectedAt + 1, ev->LastWriteAt);
  ASSERT_EQ(f.notices().size(), 1u);
  EXPECT_EQ(f.notices()[0].kind, "raised");
  EXPECT_EQ(f.notices()[0].event_id, ev->ID);

  st = f.Read("p");
  ASSERT_TRUE(st.Pending);
  EXPECT_EQ(st.Pending->ID, ev->ID);
  EXPECT_EQ(st.Pending->RecoverableData, baseline);
  EXPECT_TRUE(st.Pending->HasRecoverCopy);
  EXPECT_EQ(st.Status, "pending");
  EXPECT_EQ(st.Base->Data, baseline);
  EXPECT_EQ(st.LastSeenHash, base::Sha256Hex(wiped));
  EXPECT_EQ(f.Names("p"), kBothFiles);
  EXPECT_EQ(base::ReadFile(f.Folder("p") + "/data-guard.recover.html").value_or(""), full);

  // A further destructive save moves the event's last write time only.
  EXPECT_FALSE(f.Observe(f.Obs("p", empty, wiped, kUIBackground, history)));
  State later = f.Read("p");
  ASSERT_TRUE(later.Pending);
  EXPECT_EQ(later.Pending->ID, ev->ID);
  EXPECT_EQ(later.Pending->FirstDetectedAt, ev->FirstDetectedAt);
  EXPECT_GT(later.Pending->LastWriteAt, ev->LastWriteAt);
  EXPECT_EQ(later.LastSeenHash, base::Sha256Hex(empty));
  EXPECT_EQ(f.notices().size(), 1u);

  // The data written back by other means resolves the event.
  EXPECT_FALSE(f.Observe(f.Obs("p", full, empty, kExternal, history)));
  st = f.Read("p");
  EXPECT_FALSE(st.Pending);
  EXPECT_EQ(st.Status, "restored");
  EXPECT_EQ(st.Base->Data, baseline);
  EXPECT_EQ(st.LastSeenHash, base::Sha256Hex(full));
  ASSERT_EQ(f.notices().size(), 2u);
  EXPECT_EQ(f.notices()[1].kind, "resolved");
  EXPECT_EQ(f.notices()[1].id, ev->ID);
  EXPECT_EQ(f.Names("p"), kBothFiles);
}

// The baseline the guard writes after a save: the island's JSON and hash as
// written afresh, however the unchanged items were carried over from the
// save before.
void ExpectBaselineOf(GuardFixture& f, const std::string& page, const std::string& what) {
  State st = f.Read("p");
  ASSERT_TRUE(st.Base) << what;
  auto island = ExtractIsland(page);
  ASSERT_TRUE(island && *island) << what;
  std::string data;
  ASSERT_TRUE(dataapi::MarshalTo(&data, **island, /*escape_html=*/true).has_value());
  EXPECT_EQ(st.Base->Data, data) << what;
  EXPECT_EQ(st.Base->Hash, IslandHash(**island)) << what;
}

TEST(Observe, BaselinesCarriedOverFromSaveToSaveEqualFreshOnes) {
  GuardFixture f;
  std::vector<std::pair<int, std::string>> items;
  for (int i = 0; i < 40; ++i) items.emplace_back(i, "task " + std::to_string(i) + " &lt;b&gt;");
  std::string prev = TodoPage("Board", items);
  EXPECT_FALSE(f.Observe(f.Obs("p", prev, std::nullopt, kUIGestured)));
  ExpectBaselineOf(f, prev, "seeded");

  // Saves the person makes one after another, each judged against the one
  // before: an item edited, moved, repeated, removed, edited back.
  struct Step {
    std::string name;
    std::function<void(std::vector<std::pair<int, std::string>>&)> edit;
  };
  const std::vector<Step> steps = {
      {"item edited", [](auto& l) { l[5].second = "edited"; }},
      {"item moved", [](auto& l) { std::rotate(l.begin(), l.begin() + 1, l.begin() + 20); }},
      {"equal items repeated", [](auto& l) { l.insert(l.begin() + 30, 2, l[32]); }},
      {"one of the equal items edited", [](auto& l) { l[31].second = "not equal any more"; }},
      {"item removed", [](auto& l) { l.erase(l.begin() + 10); }},
      {"item edited back", [](auto& l) { l[5].second = "task 5 &lt;b&gt;"; }},
      {"item added at the start", [](auto& l) { l.insert(l.begin(), {100, "first"}); }},
      {"nothing changed", [](auto&) {}},
  };
  // The remembered typed values as UpdateTyped makes them from the two
  // islands alone (times left out).
  auto typed_key = [](const std::vector<TypedValue>& typed) {
    std::string out;
    for (const TypedValue& t : typed) out += t.Path + " " + t.Digest + " " + t.Preview + " " + t.Prev + "\n";
    return out;
  };
  for (const Step& s : steps) {
    s.edit(items);
    std::string page = TodoPage("Board", items);
    const std::vector<TypedValue> typed_before = f.Read("p").Typed;
    EXPECT_FALSE(f.Observe(f.Obs("p", page, prev, kUIGestured))) << s.name;
    ExpectBaselineOf(f, page, s.name);
    auto was = ExtractIsland(prev), now = ExtractIsland(page);
    ASSERT_TRUE(was && *was && now && *now);
    EXPECT_EQ(typed_key(f.Read("p").Typed), typed_key(UpdateTyped(**was, **now, typed_before, 0))) << s.name;
    prev = page;
  }
  EXPECT_NE(typed_key(f.Read("p").Typed), "");
}

TEST(Observe, ABaselineChangedOnDiskIsJudgedFromTheFile) {
  GuardFixture f;
  std::vector<std::pair<int, std::string>> items;
  for (int i = 0; i < 30; ++i) items.emplace_back(i, "task " + std::to_string(i));
  const std::string page = TodoPage("Board", items);
  EXPECT_FALSE(f.Observe(f.Obs("p", page, std::nullopt, kUIGestured)));

  // The state file is replaced behind the guard's back: its baseline holds
  // three more items than the page, so the next save removes them.
  std::vector<std::pair<int, std::string>> more = items;
  for (int i = 30; i < 33; ++i) more.emplace_back(i, "task " + std::to_string(i));
  State st = f.Read("p");
  st.Base->Data = IslandJSON(TodoPage("Board", more));
  st.Base->DataCompact = false;
  ASSERT_TRUE(f.guard.store().Write("p", f.Path("p"), st).has_value());

  items[3].second = "edited";
  const std::string next = TodoPage("Board", items);
  auto ev = f.Observe(f.Obs("p", next, page, kUIGestured));
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Summary.RemovedItems, 3);

  // A state file that no longer parses reads as fresh: the save after it
  // seeds a new baseline from the replaced bytes and judges against it.
  ASSERT_TRUE(base::WriteFile(f.Folder("p") + "/data-guard.json", "{not json").has_value());
  items[4].second = "edited too";
  const std::string third = TodoPage("Board", items);
  EXPECT_FALSE(f.Observe(f.Obs("p", third, next, kUIGestured)));
  ExpectBaselineOf(f, third, "after a corrupt state file");
}

// A write of the guard's files cut off by the end of the process leaves its
// temporary file; the page's first job after a start removes it.
TEST(Observe, TheFirstJobOfAPageRemovesUnfinishedGuardFiles) {
  GuardFixture f;
  ASSERT_TRUE(base::MkdirAll(f.Folder("p")));
  const std::string left = f.dir.Sub("p/.fernwick-guard-00112233445566aa");
  ASSERT_TRUE(base::WriteFile(left, "{\"version\":1,\"base"));
  EXPECT_FALSE(f.Observe(f.Obs("p", FullPage(), std::nullopt, kUIGestured)));
  EXPECT_EQ(f.Names("p"), std::vector<std::string>{"data-guard.json"});
  EXPECT_TRUE(f.Logged("dataguard: removed 1 unfinished guard file(s) of /pages/p.html"));
  // Looked for once per page while the guard runs.
  ASSERT_TRUE(base::WriteFile(left, ""));
  EXPECT_FALSE(f.Observe(f.Obs("p", FullPage(), FullPage(), kUIGestured)));
  EXPECT_EQ(f.Names("p").size(), 2u);
}

TEST(Observe, FirstObservations) {
  GuardFixture f;
  // No history key: only a log line.
  Observation o = f.Obs("", FullPage(), std::nullopt, kUIGestured);
  o.AbsPath = "/pages/x.html";
  EXPECT_FALSE(f.Observe(o));
  EXPECT_TRUE(f.Logged("dataguard: /pages/x.html has no history key; guard skipped"));
  EXPECT_TRUE(f.Names("").empty());

  // A page without data: the state is written without a baseline.
  EXPECT_FALSE(f.Observe(f.Obs("plain", "<p>no rules</p>", std::nullopt, kUIGestured)));
  State st = f.Read("plain");
  EXPECT_FALSE(st.Base);
  EXPECT_EQ(st.LastSeenHash, base::Sha256Hex("<p>no rules</p>"));

  // Unreadable new data and previous bytes without data: nothing written.
  EXPECT_FALSE(f.Observe(f.Obs("bad", UnreadablePage(), std::string("<p>none</p>"), kUIGestured)));
  EXPECT_TRUE(f.Names("bad").empty());
  EXPECT_TRUE(f.logs().back().starts_with("dataguard: could not read the data of /pages/bad.html: ")) << f.logs().back();

  // Previous bytes with data: the very first destructive save is caught.
  auto ev = f.Observe(f.Obs("first", WipedPage(), FullPage(), kUIGestured));
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Summary.RemovedItems, 3);
  EXPECT_EQ(f.Read("first").Pending->RecoverableData, IslandJSON(FullPage()));
}

TEST(Observe, BookkeepingOfSavesThatDoNotFire) {
  GuardFixture f;
  const std::string full = FullPage();
  EXPECT_FALSE(f.Observe(f.Obs("p", full, std::nullopt, kUIGestured)));
  const State seeded = f.Read("p");

  // A background edit leaves the baseline where it was.
  const std::string bg = FullPage("Shopping");
  EXPECT_FALSE(f.Observe(f.Obs("p", bg, full, kUIBackground)));
  State st = f.Read("p");
  EXPECT_EQ(st.Base, seeded.Base);
  EXPECT_FALSE(st.UIWorkPending);
  EXPECT_EQ(st.LastSeenHash, base::Sha256Hex(bg));

  // The person's own edit moves it, remembers what was typed and marks the
  // work as unconfirmed.
  const std::string typed = FullPage("Weekend shopping");
  EXPECT_FALSE(f.Observe(f.Obs("p", typed, bg, kUIGestured)));
  st = f.Read("p");
  EXPECT_EQ(st.Base->Data, IslandJSON(typed));
  EXPECT_TRUE(st.UIWorkPending);
  ASSERT_EQ(st.Typed.size(), 1u);
  EXPECT_EQ(st.Typed[0].Path, "api.title");
  EXPECT_EQ(st.Typed[0].Preview, "Weekend shopping");

  // A program that proved it read the data may add an item: the flag is
  // cleared and the baseline follows.
  const std::string added = TodoPage("Weekend shopping", {{1, "Milk"}, {2, "Bread"}, {3, "Eggs"}, {4, "Butter"},
                                                          {5, "Tea"}});
  Observation o = f.Obs("p", added, typed, kExternal);
  o.ProvenReader = true;
  EXPECT_FALSE(f.Observe(o));
  st = f.Read("p");
  EXPECT_FALSE(st.UIWorkPending);
  EXPECT_EQ(st.Base->Data, IslandJSON(added));
  EXPECT_EQ(st.Typed.size(), 1u);
  EXPECT_TRUE(f.notices().empty());
}

TEST(Observe, OutsideRemovalIsPinnedQuietlyOrRaised) {
  struct Case {
    const char* name;
    bool with_history;
    bool fail_pin;
    bool raised;
  } cases[] = {
      {"pinned", true, false, false},
      {"no history", false, false, true},
      {"pin fails", true, true, true},
  };
  for (const Case& c : cases) {
    GuardFixture f;
    auto history = std::make_shared<MemHistory>();
    history->fail_pin = c.fail_pin;
    const std::string full = FullPage();
    const std::string one_less = TodoPage("Groceries", {{1, "Milk"}, {2, "Bread"}, {3, "Eggs"}});
    EXPECT_FALSE(f.Observe(f.Obs("p", full, std::nullopt, kExternal)));
    auto ev = f.Observe(f.Obs("p", one_less, full, kExternal, c.with_history ? history : nullptr));
    EXPECT_EQ(ev.has_value(), c.raised) << c.name;
    State st = f.Read("p");
    EXPECT_EQ(st.Pending.has_value(), c.raised) << c.name;
    if (!c.raised) {
      // The replaced bytes are kept and pinned; the baseline follows the page.
      ASSERT_EQ(history->versions().size(), 1u) << c.name;
      EXPECT_EQ(history->versions()[0].second, full) << c.name;
      EXPECT_EQ(history->pinned(), std::vector<std::string>{"v1"}) << c.name;
      EXPECT_EQ(st.Base->Data, IslandJSON(one_less)) << c.name;
    }
    if (c.fail_pin) {
      EXPECT_TRUE(f.Logged("dataguard: could not pin version v1 of /pages/p.html: versions: pin refused")) << c.name;
    }
  }
}

TEST(Observe, UnreadablePageLosesEverythingAndTheCopyComesFromHistory) {
  GuardFixture f;
  auto history = std::make_shared<MemHistory>();
  const std::string full = FullPage();
  EXPECT_FALSE(f.Observe(f.Obs("p", full, std::nullopt, kExternal, history)));
  history->Add(full);
  // A catch-up: no previous bytes; the recover copy is the newest stored
  // version that differs from the page.
  auto ev = f.Observe(f.Obs("p", UnreadablePage(), std::nullopt, kExternal, history));
  ASSERT_TRUE(ev);
  EXPECT_TRUE(ev->CanRevert);
  EXPECT_FALSE(ev->Restorable);
  EXPECT_EQ(f.Read("p").Pending->Reason, "unreadable");
  EXPECT_EQ(base::ReadFile(f.Folder("p") + "/data-guard.recover.html").value_or(""), full);

  // Without any copy the event says it cannot revert.
  GuardFixture g;
  EXPECT_FALSE(g.Observe(g.Obs("p", full, std::nullopt, kExternal)));
  ev = g.Observe(g.Obs("p", UnreadablePage(), std::nullopt, kExternal));
  ASSERT_TRUE(ev);
  EXPECT_FALSE(ev->CanRevert);
  EXPECT_EQ(g.Names("p"), std::vector<std::string>{"data-guard.json"});
}

TEST(Observe, OutsideOverwriteOfTypedValuesAddsThemOnce) {
  GuardFixture f;
  const std::string full = FullPage();
  EXPECT_FALSE(f.Observe(f.Obs("p", full, std::nullopt, kUIGestured)));
  const std::string mine = FullPage("Mine");
  EXPECT_FALSE(f.Observe(f.Obs("p", mine, full, kUIGestured)));
  // A program that never read the data writes back the title from before.
  auto ev = f.Observe(f.Obs("p", full, mine, kExternal));
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Reason, "recent");
  ASSERT_EQ(ev->Typed.size(), 1u);
  EXPECT_EQ(ev->Typed[0].Path, "api.title");
  EXPECT_EQ(ev->Typed[0].Yours, "Mine");
  EXPECT_TRUE(ev->CanPutBack);
  EXPECT_FALSE(f.Read("p").UIWorkPending);

  // The same loss observed again adds nothing new to the event.
  EXPECT_FALSE(f.Observe(f.Obs("p", full, full, kExternal)));
  State st = f.Read("p");
  ASSERT_TRUE(st.Pending);
  EXPECT_EQ(st.Pending->ID, ev->ID);
  EXPECT_EQ(st.Pending->Typed.size(), 1u);
}

}  // namespace
}  // namespace fernwick::dataguard
