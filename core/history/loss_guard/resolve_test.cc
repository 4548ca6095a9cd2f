#include <gtest/gtest.h>

#include "core/history/loss_guard/fire_rule.h"
#include "core/history/loss_guard/guard.h"
#include "core/history/loss_guard/guard_errors.h"
#include "core/history/loss_guard/guard_fixture.h"
#include "core/history/loss_guard/island.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"

namespace fernwick::dataguard {
namespace {

using testing::FullPage;
using testing::GuardFixture;
using testing::IslandJSON;
using testing::TodoPage;
using testing::UnreadablePage;
using testing::WipedPage;

// Seeds the full list for key and raises an event by wiping it; answers the id.
std::string RaiseWipe(GuardFixture& f, std::string_view key) {
  EXPECT_FALSE(f.Observe(f.Obs(key, FullPage(), std::nullopt, kUIGestured)));
  auto ev = f.Observe(f.Obs(key, WipedPage(), FullPage(), kUIGestured));
  EXPECT_TRUE(ev);
  return ev ? ev->ID : "";
}

// A write function that records what it wrote.
struct Writes {
  std::vector<std::string> bytes;
  Guard::WriteFn fn() {
    return [this](std::string_view b) -> base::Status {
      bytes.emplace_back(b);
      return base::Ok();
    };
  }
};

TEST(Resolve, RefusalsLeaveTheEventPending) {
  GuardFixture f;
  const std::string id = RaiseWipe(f, "p");
  const State before = f.Read("p");
  const std::string path = f.Path("p");
  Writes w;
  auto failing = [](std::string_view) -> base::Status { return base::Fail("disk: full"); };
  // The page as it is now, but with its whole file copy gone.
  struct Case {
    const char* name;
    std::string key, id, choice;
    Guard::WriteFn write;
    std::string_view code;
    std::string text;  // empty: the fixed error's own text
  } cases[] = {
      {"no key", "", "", "dismiss", w.fn(), kCodeNoPending, ""},
      {"no event", "other", "", "dismiss", w.fn(), kCodeNoPending, ""},
      {"wrong id", "p", "00000000-0000-4000-8000-000000000000", "dismiss", w.fn(), kCodeWrongEvent, ""},
      {"bad choice", "p", id, "undo", w.fn(), kCodeBadChoice, ""},
      {"put-back without typed values", "p", id, "put-back", w.fn(), kCodeCannotRestore, ""},
      {"restore without write", "p", id, "restore", nullptr, kCodeCannotRestore,
       std::string(kCannotRestoreText) + ": a restore needs a write-back"},
      {"revert without write", "p", "", "revert", nullptr, kCodeNoBackup,
       std::string(kNoBackupText) + ": a revert needs a write-back"},
      {"failed write", "p", id, "revert", failing, "", "disk: full"},
  };
  for (const Case& c : cases) {
    auto r = f.guard.Resolve(c.key, path, c.id, c.choice, WipedPage(), c.write);
    ASSERT_FALSE(r.has_value()) << c.name;
    if (!c.code.empty()) {
      EXPECT_TRUE(r.error().Is(c.code)) << c.name << ": " << r.error().message();
    }
    if (!c.text.empty()) {
      EXPECT_EQ(r.error().message(), c.text) << c.name;
    } else {
      EXPECT_EQ(r.error().code(), c.code) << c.name << ": " << r.error().message();
    }
  }
  EXPECT_TRUE(w.bytes.empty());
  EXPECT_EQ(f.Read("p"), before);
  EXPECT_EQ(NoPendingError().message(), "dataguard: no pending data-loss event");
  EXPECT_EQ(WrongEventError().message(), "dataguard: event id mismatch (already resolved?)");
  EXPECT_EQ(BadChoiceError().message(), "dataguard: unknown choice");

  // A recover copy that has gone missing: no backup.
  ASSERT_TRUE(base::Remove(f.Folder("p") + "/data-guard.recover.html"));
  auto r = f.guard.Resolve("p", path, id, "revert", WipedPage(), w.fn());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), kNoBackupText);
  EXPECT_TRUE(w.bytes.empty());
}

TEST(Resolve, DismissRestoreAndRevert) {
  struct Case {
    const char* choice;
    const char* status;
    bool writes;
  } cases[] = {{"dismiss", "dismissed", false}, {"restore", "restored", true}, {"revert", "reverted", true}};
  for (const Case& c : cases) {
    GuardFixture f;
    const std::string id = RaiseWipe(f, "p");
    Writes w;
    auto r = f.guard.Resolve("p", f.Path("p"), c.choice == std::string("dismiss") ? "" : id, c.choice, WipedPage(),
                             w.fn());
    ASSERT_TRUE(r.has_value()) << c.choice << ": " << r.error().message();
    EXPECT_EQ(*r, (ResolveResult{id, c.choice, c.status}));
    State st = f.Read("p");
    EXPECT_FALSE(st.Pending) << c.choice;
    EXPECT_EQ(st.Status, c.status);
    EXPECT_FALSE(st.UIWorkPending);
    if (!c.writes) {
      EXPECT_TRUE(w.bytes.empty());
      EXPECT_EQ(st.Base->Data, IslandJSON(WipedPage()));
      EXPECT_EQ(st.LastSeenHash, base::Sha256Hex(WipedPage()));
      continue;
    }
    ASSERT_EQ(w.bytes.size(), 1u) << c.choice;
    // Either way the full list is back on the page and is the new baseline.
    EXPECT_EQ(IslandJSON(w.bytes[0]), IslandJSON(FullPage())) << c.choice;
    if (c.choice == std::string("revert")) {
      EXPECT_EQ(w.bytes[0], FullPage());
    }
    EXPECT_EQ(st.Base->Data, IslandJSON(FullPage()));
    EXPECT_EQ(st.LastSeenHash, base::Sha256Hex(w.bytes[0]));

    // The id of the resolved event: no event now, the wrong one later.
    auto again = f.guard.Resolve("p", f.Path("p"), id, "dismiss", w.bytes[0], w.fn());
    ASSERT_FALSE(again.has_value());
    EXPECT_TRUE(again.error().Is(kCodeNoPending));
    ASSERT_TRUE(f.Observe(f.Obs("p", WipedPage(), w.bytes[0], kUIGestured)));
    again = f.guard.Resolve("p", f.Path("p"), id, "dismiss", WipedPage(), w.fn());
    ASSERT_FALSE(again.has_value());
    EXPECT_TRUE(again.error().Is(kCodeWrongEvent));
  }
}

TEST(Resolve, DismissOfAnUnreadablePageDropsTheBaseline) {
  GuardFixture f;
  const std::string id = RaiseWipe(f, "p");
  auto r = f.guard.Resolve("p", f.Path("p"), id, "dismiss", UnreadablePage(), nullptr);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_FALSE(f.Read("p").Base);
  // The next observation starts a new baseline instead of judging.
  EXPECT_FALSE(f.Observe(f.Obs("p", WipedPage(), std::nullopt, kUIGestured)));
  EXPECT_EQ(f.Read("p").Base->Data, IslandJSON(WipedPage()));
}

TEST(Resolve, PutBackWritesTheTypedValues) {
  GuardFixture f;
  const std::string full = FullPage(), mine = FullPage("Mine");
  EXPECT_FALSE(f.Observe(f.Obs("p", full, std::nullopt, kUIGestured)));
  EXPECT_FALSE(f.Observe(f.Obs("p", mine, full, kUIGestured)));
  auto ev = f.Observe(f.Obs("p", full, mine, kExternal));
  ASSERT_TRUE(ev && ev->CanPutBack);

  Writes w;
  auto r = f.guard.Resolve("p", f.Path("p"), ev->ID, "put-back", full, nullptr);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), std::string(kCannotRestoreText) + ": a put-back needs a write-back");

  r = f.guard.Resolve("p", f.Path("p"), ev->ID, "put-back", full, w.fn());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->Status, "put-back");
  ASSERT_EQ(w.bytes.size(), 1u);
  EXPECT_EQ(IslandJSON(w.bytes[0]), IslandJSON(mine));
  State st = f.Read("p");
  EXPECT_EQ(st.Status, "put-back");
  EXPECT_EQ(st.Base->Data, IslandJSON(mine));
  EXPECT_EQ(st.Typed.size(), 1u);
}

TEST(Resolve, SheetDataCannotBeRestoredButReverted) {
  const char* root = std::getenv("FW_SOURCE_DIR");
  auto sheet = base::ReadFile(std::string(root ? root : ".") + "/core/data/rules/testdata/sheet_page.html");
  ASSERT_TRUE(sheet.has_value());
  std::string cut = *sheet;
  const std::string row = "<tr data-id=\"r1\" data-pos=\"a\"><td>Rent</td><td n>450</td></tr>\n";
  ASSERT_NE(cut.find(row), std::string::npos);
  cut.erase(cut.find(row), row.size());

  GuardFixture f;
  EXPECT_FALSE(f.Observe(f.Obs("p", *sheet, std::nullopt, kExternal)));
  auto ev = f.Observe(f.Obs("p", cut, *sheet, kExternal));
  ASSERT_TRUE(ev);
  EXPECT_FALSE(ev->Restorable);
  EXPECT_TRUE(ev->CanRevert);

  Writes w;
  auto r = f.guard.Resolve("p", f.Path("p"), ev->ID, "restore", cut, w.fn());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), kCannotRestoreText);
  EXPECT_TRUE(w.bytes.empty());
  r = f.guard.Resolve("p", f.Path("p"), ev->ID, "revert", cut, w.fn());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(w.bytes, std::vector<std::string>{*sheet});
}

// The card offers Restore only where a restore works: a save that emptied
// the list leaves no row and no template to write the items into, so only
// Revert is offered; with rows left, Restore is offered and works.
TEST(Resolve, RestoreIsOfferedOnlyWhereItWorks) {
  struct Case {
    const char* name;
    std::string after;
    bool restorable;
  };
  const Case cases[] = {
      {"emptied list", TodoPage("Groceries", {}), false},
      {"one row left", WipedPage(), true},
  };
  for (const Case& c : cases) {
    GuardFixture f;
    const std::string full = FullPage();
    EXPECT_FALSE(f.Observe(f.Obs("p", full, std::nullopt, kUIGestured)));
    auto ev = f.Observe(f.Obs("p", c.after, full, kUIGestured));
    ASSERT_TRUE(ev) << c.name;
    EXPECT_EQ(ev->Restorable, c.restorable) << c.name;
    // Asked again later, over the bytes on disk.
    Guard::ReadFn read = [&] { return base::Result<std::string>(c.after); };
    auto current = f.guard.CurrentEvent("p", f.Path("p"), read);
    ASSERT_TRUE(current.has_value() && current->has_value()) << c.name;
    EXPECT_EQ((*current)->Restorable, c.restorable) << c.name;
    // What was offered is what a restore does.
    Writes w;
    auto r = f.guard.Resolve("p", f.Path("p"), ev->ID, "restore", c.after, w.fn());
    EXPECT_EQ(r.has_value(), c.restorable) << c.name;
    EXPECT_EQ(w.bytes.size(), c.restorable ? 1u : 0u) << c.name;
  }
}

TEST(CurrentEvent, AnswersResolvesAndSeeds) {
  GuardFixture f;
  auto bytes = [](std::string b) -> Guard::ReadFn { return [b] { return base::Result<std::string>(b); }; };
  Guard::ReadFn missing = []() -> base::Result<std::string> { return base::FailErrno("open", ENOENT); };
  Guard::ReadFn broken = []() -> base::Result<std::string> { return base::FailErrno("open", EACCES); };

  // No file, no history, no key: nothing, and no error.
  for (auto [key, read] : {std::pair<std::string, Guard::ReadFn>{"p", missing}, {"nohist", bytes(FullPage())},
                           {"", bytes(FullPage())}}) {
    auto ce = f.guard.CurrentEvent(key, f.Path(key), read);
    ASSERT_TRUE(ce.has_value()) << key << ": " << ce.error().message();
    EXPECT_FALSE(*ce) << key;
  }
  EXPECT_TRUE(f.Names("p").empty());
  EXPECT_FALSE(f.guard.CurrentEvent("p", f.Path("p"), broken).has_value());

  // A page the guard has not seen gets its baseline.
  ASSERT_TRUE(f.guard.CurrentEvent("p", f.Path("p"), bytes(FullPage())).has_value());
  State st = f.Read("p");
  EXPECT_EQ(st.Base->Data, IslandJSON(FullPage()));
  EXPECT_EQ(st.LastSeenHash, base::Sha256Hex(FullPage()));

  auto ev = f.Observe(f.Obs("p", WipedPage(), FullPage(), kUIGestured));
  ASSERT_TRUE(ev);
  auto ce = f.guard.CurrentEvent("p", f.Path("p"), bytes(WipedPage()));
  ASSERT_TRUE(ce.has_value() && *ce);
  EXPECT_EQ(**ce, *ev);

  // The data written back by other means: resolved as restored, quietly.
  const std::string back = TodoPage("Groceries", {{1, "Milk"}, {2, "Bread"}, {3, "Eggs"}, {4, "Butter"}});
  ce = f.guard.CurrentEvent("p", f.Path("p"), bytes(back));
  ASSERT_TRUE(ce.has_value());
  EXPECT_FALSE(*ce);
  st = f.Read("p");
  EXPECT_FALSE(st.Pending);
  EXPECT_EQ(st.Status, "restored");
  EXPECT_EQ(st.LastSeenHash, base::Sha256Hex(WipedPage()));
  EXPECT_EQ(f.notices().size(), 1u);
  EXPECT_EQ(f.guard.SeenHash("p", f.Path("p")), base::Sha256Hex(WipedPage()));
}

// A version restored over a deleted page replaced no bytes: "no bytes" is
// never taken for an empty page, so the recover copy is the newest stored
// version and a revert writes it back.
TEST(Resolve, RevertOverADeletedPageWritesTheStoredVersion) {
  for (const std::optional<std::string>& prev : {std::optional<std::string>(), std::optional<std::string>("")}) {
    GuardFixture f;
    auto history = std::make_shared<testing::MemHistory>();
    const std::string full = FullPage();
    EXPECT_FALSE(f.Observe(f.Obs("p", full, std::nullopt, kUIGestured, history)));
    history->Add(full);
    auto ev = f.Observe(f.Obs("p", WipedPage(), prev, kUIGestured, history));
    ASSERT_TRUE(ev) << prev.has_value();
    EXPECT_TRUE(ev->CanRevert);
    EXPECT_EQ(base::ReadFile(f.Folder("p") + "/data-guard.recover.html").value_or(""), full);
    Writes w;
    auto r = f.guard.Resolve("p", f.Path("p"), ev->ID, "revert", WipedPage(), w.fn());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->Status, kStatusReverted);
    EXPECT_EQ(w.bytes, std::vector<std::string>{full});
  }
  // Without any stored version there is nothing to revert to, and no empty copy.
  GuardFixture g;
  EXPECT_FALSE(g.Observe(g.Obs("p", FullPage(), std::nullopt, kUIGestured)));
  auto ev = g.Observe(g.Obs("p", WipedPage(), std::string(), kUIGestured));
  ASSERT_TRUE(ev);
  EXPECT_FALSE(ev->CanRevert);
  EXPECT_FALSE(base::Exists(g.Folder("p") + "/data-guard.recover.html"));
  Writes w;
  EXPECT_FALSE(g.guard.Resolve("p", g.Path("p"), ev->ID, "revert", WipedPage(), w.fn()));
  // An empty copy left by an older build is no backup either.
  ASSERT_TRUE(base::WriteFile(g.Folder("p") + "/data-guard.recover.html", ""));
  State st = g.Read("p");
  st.Pending->HasRecoverCopy = true;
  ASSERT_TRUE(g.guard.store().Write("p", g.Path("p"), st));
  auto r = g.guard.Resolve("p", g.Path("p"), ev->ID, "revert", WipedPage(), w.fn());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(kCodeNoBackup)) << r.error().message();
  EXPECT_TRUE(w.bytes.empty());
}

}  // namespace
}  // namespace fernwick::dataguard
