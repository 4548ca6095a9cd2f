// The shared live sync: the polling thread on the real clock, streams
// dropped for a full queue, the flush of open sheets before stop, and a
// site's link after its site closed.
#include "core/pages/live_sync/livesync.h"

#include <gtest/gtest.h>

#include "core/pages/server/mounted_site.h"
#include "lib/base/strings.h"

namespace fernwick::livesync {
namespace {

using namespace std::chrono_literals;
using server::session::File;

constexpr std::string_view kSheet =
    "<html><body><div sheet-workbook><script type=\"application/json\" sheet-commit=\"\">"
    "{\"v\":2,\"doc\":\"d1\",\"gen\":\"1.00000001\",\"epoch\":1,\"commit\":\"c1\"}</script></div></body></html>";

class SharedLiveSync : public server::testing::MountedSite {
 protected:
  void Make(Options o) {
    ls = LiveSync::New(store.get(), logger.get(), o);
    link = ls->ForSite(*srv);
    srv->SetLiveNotices(link);
  }
  void TearDown() override {
    StopHTTP();
    if (link) link->Detach();
    if (ls) ls->Shutdown();
  }
  SubscriberPtr Follow(const std::shared_ptr<File>& doc, Lane lane) {
    auto s = NewSubscriber(doc->Path(), lane);
    ls->coord().Add(s, link->Follow(doc));
    return s;
  }
  std::unique_ptr<LiveSync> ls;
  std::shared_ptr<SiteLink> link;
};

TEST_F(SharedLiveSync, PollingThreadFindsAnOutsideEdit) {
  Make(Options{});
  auto doc = Open("notes.html", "<html><body>v1</body></html>");
  ASSERT_EQ(Send("GET", "/notes.html", {{"Sec-Fetch-Dest", "document"}}).status, 200);
  auto live = Follow(doc, Lane::kLive);
  ASSERT_TRUE(base::WriteFile(doc->Path(), "<html><body>edited elsewhere</body></html>"));
  auto got = live->ch->RecvFor(20s);
  ASSERT_TRUE(got);
  EXPECT_TRUE(base::Contains(*got->frame, "notes.html changed on disk outside this tab"));
  ls->coord().Remove(live);
  EXPECT_EQ(ls->watcher().FollowedCount(), 0u);
  ls->Shutdown();
  ls->Shutdown();
}

TEST_F(SharedLiveSync, StreamDroppedForAFullQueueReleasesItsWatchOnce) {
  Options o;
  o.watcher.poll_thread = false;
  o.janitor = false;
  Make(o);
  auto doc = Open("notes.html", "<html><body>v1</body></html>");
  auto slow = Follow(doc, Lane::kLive);
  auto other = Follow(doc, Lane::kSaved);
  for (size_t i = 0; i < kStreamQueue; ++i) link->NotifyWarning(*doc, "x");
  EXPECT_FALSE(slow->Stopped());
  link->NotifyWarning(*doc, "one too many");
  EXPECT_TRUE(slow->Stopped());
  EXPECT_TRUE(slow->removed);
  ls->coord().Remove(slow);  // its client went away too
  EXPECT_EQ(ls->watcher().FollowedCount(), 1u);
  ls->coord().Remove(other);
  EXPECT_EQ(ls->watcher().FollowedCount(), 0u);
}

TEST_F(SharedLiveSync, FlushReachesOnlyOpenSheetsAndWaitsForThem) {
  Options o;
  o.watcher.poll_thread = false;
  Make(o);
  auto sheet = Open("sheet.html", std::string(kSheet));
  auto plain = Open("plain.html", "<html><body>p</body></html>");
  auto sheet_tab = Follow(sheet, Lane::kLive);
  auto plain_tab = Follow(plain, Lane::kLive);
  // The sheet's tab saves and closes when told to flush.
  std::thread tab([&] {
    auto q = sheet_tab->ch->RecvFor(20s);
    if (q && base::Contains(*q->frame, "\"type\":\"flush\"")) ls->coord().Remove(sheet_tab);
  });
  const auto t0 = std::chrono::steady_clock::now();
  ls->FlushOpenSheets(20s);
  tab.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s);
  EXPECT_FALSE(ls->hub().AnyOpen({sheet_tab}));
  EXPECT_FALSE(plain_tab->ch->TryRecv());
  // Nobody answers: the wait ends at its limit.
  auto stuck = Follow(sheet, Lane::kSaved);
  ls->FlushOpenSheets(50ms);
  EXPECT_TRUE(ls->hub().AnyOpen({stuck}));
  ls->Shutdown();
  EXPECT_TRUE(stuck->Stopped());
}

TEST_F(SharedLiveSync, ClosedSiteIsNoLongerCalled) {
  Options o;
  o.watcher.poll_thread = false;
  o.janitor = false;
  Make(o);
  auto doc = Open("notes/notes.html", "<html><body>v1</body></html>");
  home.Write("notes/style.css", "a{}");
  ASSERT_EQ(Send("GET", "/notes/style.css").status, 200);
  EXPECT_EQ(ls->watcher().Assets(link.get()), 1u);
  auto live = Follow(doc, Lane::kLive);
  link->Detach();
  EXPECT_TRUE(live->Stopped());
  EXPECT_EQ(ls->watcher().Assets(link.get()), 0u);
  EXPECT_FALSE(link->ProjectPage(*doc, "<html></html>", "", "http://x/"));
  link->Detach();
}

}  // namespace
}  // namespace fernwick::livesync
