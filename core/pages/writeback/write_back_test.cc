// The data-loss guard behind the save road: a save that destroys most of a
// page's list raises an event (state file and recover copy in the page's
// history folder), open tabs hear of it, and the person's restore puts the
// data back through the site.
#include <gtest/gtest.h>

#include <future>

#include "core/history/loss_guard/guard.h"
#include "core/history/loss_guard/guard_errors.h"
#include "core/history/loss_guard/state_store.h"
#include "core/pages/tabs/live_recorder.h"
#include "core/pages/server/mounted_site.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::server {
namespace {

using testing::MountedSite;
using testing::RawResponse;

constexpr std::string_view kRules =
    R"(<script type="application/json" data-rules-name="api" data-rules-version="1">{"todos": ["#todos li", {"id": "@data-id", "text": "."}]}</script>)";

std::string ListPage(std::string_view items) {
  return "<!DOCTYPE html>\n<html><head><title>t</title>\n" + std::string(kRules) +
         "\n</head>\n<body>\n<ul id=\"todos\">\n" + std::string(items) + "</ul>\n</body></html>\n";
}

std::string Items(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += fmt::format("  <li data-id=\"{}\">item number {}</li>\n", i, i);
  return out;
}

class GuardedSite : public MountedSite {
 protected:
  void SetUp() override {
    MountedSite::SetUp();
    notices = std::make_shared<testing::LiveRecorder>();
    srv->SetLiveNotices(notices);
  }
  RawResponse Save(const session::File& doc, const std::string& body) {
    return testing::RawRequest(port, "POST", "/_/save/" + doc.Token(),
                               {{"Host", host}, {"Sec-Fetch-Site", "same-origin"}, {"Save-Trigger", "user"}}, body);
  }
  std::shared_ptr<testing::LiveRecorder> notices;
};

TEST_F(GuardedSite, DestructiveSaveRaisesAnEventAndRestorePutsTheDataBack) {
  const std::string full = ListPage(Items(10));
  auto doc = Open("notes/todo.html", full);
  ASSERT_EQ(Send("GET", "/notes/todo.html", {{"Sec-Fetch-Dest", "document"}}).status, 200);
  // A save keeping the list seeds the guard; one dropping 9 of 10 items raises.
  ASSERT_EQ(Save(*doc, full).status, 200);
  ASSERT_EQ(Save(*doc, ListPage(Items(1))).status, 200);
  srv->GuardQueue().Settle();

  const std::string key = doc->HistoryKey();
  auto folder = store->ExistingFolder(key, doc->Path());
  ASSERT_TRUE(folder) << folder.error().message();
  EXPECT_TRUE(base::Exists(base::filepath::Join(*folder, dataguard::kStateFileName)));
  auto recover = base::ReadFile(base::filepath::Join(*folder, dataguard::kRecoverFileName));
  ASSERT_TRUE(recover);
  EXPECT_TRUE(base::Contains(*recover, "item number 10"));
  auto entries = base::ListDir(*folder);
  ASSERT_TRUE(entries);
  for (const auto& e : *entries) EXPECT_FALSE(e.name.starts_with(".") || base::Contains(e.name, ".tmp")) << e.name;
  EXPECT_EQ(notices->Events().back(), "guard raised: Saved data overwritten");
  auto pending = srv->guard_link().PendingEvent(*doc, key);
  ASSERT_TRUE(pending);

  auto resolved = srv->guard_writeback().ResolveGuard(doc, pending->ID, dataguard::kChoiceRestore);
  ASSERT_TRUE(resolved) << resolved.error().message();
  EXPECT_EQ(resolved->Status, dataguard::kStatusRestored);
  std::string now = *base::ReadFile(doc->Path());
  EXPECT_TRUE(base::Contains(now, "item number 10")) << now;
  EXPECT_FALSE(srv->guard_link().PendingEvent(*doc, key));
  // A second resolve finds nothing pending.
  auto again = srv->guard_writeback().ResolveGuard(doc, pending->ID, dataguard::kChoiceRestore);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(dataguard::kCodeNoPending)) << again.error().message();
  auto events = notices->Events();
  EXPECT_EQ(events.back(), "guard resolved: Data guard resolved");
}

TEST_F(GuardedSite, PagesChangedWhileNobodyWatchedAreCaughtUpBeforeServing) {
  const std::string full = ListPage(Items(10));
  auto doc = Open("notes/todo.html", full);
  ASSERT_EQ(Send("GET", "/notes/todo.html").status, 200);
  ASSERT_EQ(Save(*doc, full).status, 200);
  srv->GuardQueue().Settle();
  // Another program empties the list; the next serve judges it first.
  ASSERT_TRUE(base::WriteFile(doc->Path(), ListPage(Items(1))));
  ASSERT_EQ(Send("GET", "/notes/todo.html").status, 200);
  EXPECT_TRUE(srv->guard_link().PendingEvent(*doc, doc->HistoryKey()));
  // Documents that are not pages never reach the guard.
  auto text = Open("notes/a.txt", "x");
  srv->guard_link().ObserveWrite(text, "path:x", "a", "ui-gestured", "b", std::nullopt);
  EXPECT_EQ(srv->guard_link().SeenHash("path:x", text->Path()), "");
}

// The person's choice waits for the page's guard backlog without the write
// lock: a save of the page goes through while a guard job blocks the line.
// A choice worked out against bytes that a save replaced meanwhile is
// refused, and made again it puts the data back; the guard then counts the
// written page as seen.
TEST_F(GuardedSite, ResolvingBehindABusyGuardLineDoesNotHoldSaves) {
  const std::string full = ListPage(Items(10));
  auto doc = Open("notes/todo.html", full);
  ASSERT_EQ(Send("GET", "/notes/todo.html", {{"Sec-Fetch-Dest", "document"}}).status, 200);
  ASSERT_EQ(Save(*doc, full).status, 200);
  ASSERT_EQ(Save(*doc, ListPage(Items(1))).status, 200);
  srv->GuardQueue().Settle();
  const std::string key = doc->HistoryKey();
  auto pending = srv->guard_link().PendingEvent(*doc, key);
  ASSERT_TRUE(pending);

  std::promise<void> go, started;
  auto gate = go.get_future().share();
  srv->GuardQueue().Do(key, [&, gate] {
    started.set_value();
    gate.wait();
  });
  started.get_future().wait();
  auto resolving = std::async(std::launch::async, [&] { return srv->guard_writeback().ResolveGuard(doc, pending->ID, dataguard::kChoiceRestore); });
  ASSERT_EQ(Save(*doc, ListPage(Items(2))).status, 200);  // would wait for the blocked job under the old lock order
  go.set_value();
  auto resolved = resolving.get();
  if (!resolved) {
    EXPECT_TRUE(base::Contains(resolved.error().message(), "the page changed")) << resolved.error().message();
    resolved = srv->guard_writeback().ResolveGuard(doc, pending->ID, dataguard::kChoiceRestore);
  }
  ASSERT_TRUE(resolved) << resolved.error().message();
  const std::string now = *base::ReadFile(doc->Path());
  EXPECT_TRUE(base::Contains(now, "item number 10"));
  EXPECT_EQ(srv->guard_link().SeenHash(key, doc->Path()), versions::Hash(now));
  EXPECT_FALSE(srv->guard_link().PendingEvent(*doc, key));
}

}  // namespace
}  // namespace fernwick::server
