// The outside-change watcher over a real site, real files and a real
// version store, ticked by hand on a hand-moved clock.
#include "core/pages/live_sync/watcher.h"

#include <gtest/gtest.h>

#include <future>

#include "core/data/commit_record/find.h"
#include "core/data/commit_record/read.h"
#include "core/pages/live_sync/livesync.h"
#include "core/pages/server/mounted_site.h"
#include "core/shared/entity_tag/etag.h"
#include "core/history/versions/keys.h"
#include "core/history/versions/store.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"

namespace fernwick::livesync {
namespace {

using namespace std::chrono_literals;
using server::session::File;

std::vector<std::string> WatcherDrain(const SubscriberPtr& s) {
  std::vector<std::string> out;
  while (auto q = s->ch->TryRecv()) out.push_back(q->tag + *q->frame);
  return out;
}

int64_t WatcherIdOf(const std::string& frame) { return std::stoll(frame.substr(4, frame.find('\n') - 4)); }

// Writes data into path from another process, as an editor would.
void WriteFromOutside(const std::string& path, const std::string& data) {
  auto r = base::Run({"/bin/sh", "-c", "cat > \"$0\"", path}, data, 10s);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(r->status.ok()) << r->err;
}

class WatchedSite : public server::testing::MountedSite {
 protected:
  void SetUp() override {
    MountedSite::SetUp();
    Options o;
    o.watcher.clock = &clock;
    o.watcher.poll_thread = false;
    o.janitor = false;
    ls = LiveSync::New(store.get(), logger.get(), o);
    link = ls->ForSite(*srv);
    srv->SetLiveNotices(link);
  }
  void TearDown() override {
    StopHTTP();
    link->Detach();
    ls->Shutdown();
  }
  // Opens and serves the page once, as the person's browser does.
  std::shared_ptr<File> OpenServed(const std::string& rel, const std::string& data) {
    auto doc = Open(rel, data);
    EXPECT_EQ(Send("GET", "/" + rel, {{"Sec-Fetch-Dest", "document"}}).status, 200);
    return doc;
  }
  SubscriberPtr Follow(const std::shared_ptr<File>& doc, Lane lane) {
    auto s = NewSubscriber(doc->Path(), lane);
    ls->coord().Add(s, link->Follow(doc));
    return s;
  }
  void Tick() { ls->watcher().Tick(); }
  void Step(std::chrono::milliseconds d) {
    clock.Advance(d);
    Tick();
  }
  size_t Versions(const File& doc) {
    auto l = store->List(const_cast<File&>(doc).HistoryKey(), doc.Path());
    EXPECT_TRUE(l);
    return l ? l->size() : 0;
  }
  server::testing::RawResponse SaveWithout(const File& doc, const std::string& body) {
    return server::testing::RawRequest(port, "POST", "/_/save/" + doc.Token(),
                                       {{"Host", host}, {"Sec-Fetch-Site", "same-origin"}}, body);
  }
  // The outside-change notices among frames.
  static std::vector<std::string> Notices(const std::vector<std::string>& frames) {
    std::vector<std::string> out;
    for (const auto& f : frames) {
      if (base::Contains(f, "changed on disk outside this tab")) out.push_back(f);
    }
    return out;
  }

  base::FakeClock clock;
  std::unique_ptr<LiveSync> ls;
  std::shared_ptr<SiteLink> link;
};

TEST_F(WatchedSite, OutsideRewriteIsPublishedOnceWithOneVersion) {
  std::vector<std::string> urls;
  server::Hooks hooks;
  hooks.AppScripts = [&urls](const base::Context&, const std::string&, std::string page,
                                                   const std::string& url, bool) {
    urls.push_back(url);
    return page;
  };
  srv->SetHooks(std::move(hooks));
  auto doc = OpenServed("notes.html", "<html><body>v1</body></html>");
  auto live = Follow(doc, Lane::kLive);
  auto saved = Follow(doc, Lane::kSaved);
  // Following an unchanged page announces nothing.
  for (int i = 0; i < 4; ++i) Step(250ms);
  EXPECT_TRUE(WatcherDrain(live).empty());
  const size_t versions = Versions(*doc);

  const std::string v2 = "<html><body>v2 from elsewhere</body></html>";
  WriteFromOutside(doc->Path(), v2);
  Tick();  // the first read of the new content
  EXPECT_TRUE(WatcherDrain(live).empty());
  Step(250ms);
  EXPECT_TRUE(WatcherDrain(live).empty());
  Step(250ms);  // 500 ms after the first read
  auto got = WatcherDrain(live);
  ASSERT_EQ(got.size(), 1u);
  const int64_t n = WatcherIdOf(got[0]);
  EXPECT_EQ(got[0], fmt::format("id: {0}\ndata: {{\"type\":\"notification\",\"msgType\":\"warning\",\"msg\":\"notes.html "
                                "changed on disk outside this tab\",\"seq\":{0},\"data\":{{\"kind\":\"external-change\","
                                "\"html\":\"{1}\",\"sender\":\"file-system\",\"etag\":\"{2}\"}}}}\n\n",
                                n, v2, specwire::Etag(v2)));
  auto page = WatcherDrain(saved);
  ASSERT_EQ(page.size(), 1u);
  EXPECT_GT(WatcherIdOf(page[0]), n);
  EXPECT_EQ(Versions(*doc), versions + 1);
  // The page address of the projection names the site's host.
  ASSERT_FALSE(urls.empty());
  EXPECT_EQ(urls.back(), "http://" + host + "/notes.html");
  // Published once.
  for (int i = 0; i < 8; ++i) Step(250ms);
  EXPECT_TRUE(WatcherDrain(live).empty());
  EXPECT_EQ(Versions(*doc), versions + 1);
  EXPECT_EQ(*base::ReadFile(doc->Path()), v2);
}

TEST_F(WatchedSite, TruncationFollowedByAWriteIsNeverPublishedEmpty) {
  auto doc = OpenServed("notes.html", "<html><body>v1</body></html>");
  auto live = Follow(doc, Lane::kLive);
  Tick();
  WriteFromOutside(doc->Path(), "");  // : > notes.html
  Tick();
  EXPECT_TRUE(ls->watcher().EmptyPending(doc->Path()));
  auto refused = SaveWithout(*doc, "<html><body>tab</body></html>");
  EXPECT_EQ(refused.status, 409);
  EXPECT_TRUE(base::Contains(refused.body, "the file was just emptied on disk; retry once that change reaches the page"))
      << refused.body;
  EXPECT_EQ(*base::ReadFile(doc->Path()), "");
  for (int i = 0; i < 7; ++i) Step(250ms);  // 1.75 s
  EXPECT_TRUE(ls->watcher().EmptyPending(doc->Path()));
  Step(250ms);  // 2 s: the program writes its page
  const std::string v2 = "<html><body>written after truncating</body></html>";
  WriteFromOutside(doc->Path(), v2);
  Tick();
  EXPECT_FALSE(ls->watcher().EmptyPending(doc->Path()));
  for (int i = 0; i < 12; ++i) Step(250ms);
  auto got = Notices(WatcherDrain(live));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(base::Contains(got[0], "written after truncating"));
  EXPECT_FALSE(base::Contains(got[0], "\"html\":\"\""));
}

TEST_F(WatchedSite, EmptyForThreeSecondsIsPublished) {
  auto doc = OpenServed("notes.html", "<html><body>v1</body></html>");
  auto live = Follow(doc, Lane::kLive);
  Tick();
  WriteFromOutside(doc->Path(), "");
  Tick();
  for (int i = 0; i < 11; ++i) Step(250ms);  // 2.75 s
  EXPECT_TRUE(WatcherDrain(live).empty());
  Step(250ms);
  auto got = Notices(WatcherDrain(live));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(base::Contains(got[0], "\"html\":\"\""));
  EXPECT_FALSE(ls->watcher().EmptyPending(doc->Path()));
}

TEST_F(WatchedSite, TheServersOwnSaveIsNeverAnnounced) {
  auto doc = OpenServed("notes.html", "<html><body>v1</body></html>");
  auto live = Follow(doc, Lane::kLive);
  Tick();
  ASSERT_EQ(SaveWithout(*doc, "<html><body>saved by the tab</body></html>").status, 200);
  ls->Poke(doc->Path());
  for (int i = 0; i < 8; ++i) {
    Step(250ms);
    if (i == 2) ls->Poke(doc->Path());
  }
  EXPECT_TRUE(Notices(WatcherDrain(live)).empty());
}

TEST_F(WatchedSite, TheServersOwnSaveIsNotReadAndAnEditAfterItIs) {
  auto doc = OpenServed("notes.html", "<html><body>v1</body></html>");
  auto live = Follow(doc, Lane::kLive);
  Tick();
  const uint64_t reads = ls->watcher().Reads();
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(SaveWithout(*doc, fmt::format("<html><body>saved by the tab, round {}</body></html>", round)).status,
              200);
    for (int i = 0; i < 4; ++i) Step(250ms);
  }
  // The save told the watcher what it wrote: nothing was read again.
  EXPECT_EQ(ls->watcher().Reads(), reads);
  EXPECT_TRUE(Notices(WatcherDrain(live)).empty());
  // Another program's edit right after a save is read and published once.
  ASSERT_EQ(SaveWithout(*doc, "<html><body>the tab's last save</body></html>").status, 200);
  const std::string outside = "<html><body>edited elsewhere after the save</body></html>";
  WriteFromOutside(doc->Path(), outside);
  for (int i = 0; i < 4; ++i) Step(250ms);
  auto notices = Notices(WatcherDrain(live));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(base::Contains(notices[0], "edited elsewhere after the save")) << notices[0];
  EXPECT_GT(ls->watcher().Reads(), reads);
}

// An outside edit that lands while a save's version is still being
// published is kept after that version: the history's newest version is
// what stands on disk.
TEST_F(WatchedSite, AnOutsideEditIsKeptAfterThePendingSaveVersion) {
  auto doc = OpenServed("notes.html", "<html><body>v1</body></html>");
  auto live = Follow(doc, Lane::kLive);
  Tick();
  const std::string saved = "<html><body>the tab's save</body></html>";
  const std::string outside = "<html><body>edited elsewhere</body></html>";
  doc->BeginPublication();  // the save's publication, not run yet
  WriteFromOutside(doc->Path(), outside);
  auto watching = std::async(std::launch::async, [&] {
    Tick();  // the first read of the new content
    for (int i = 0; i < 4; ++i) Step(250ms);
  });
  // The watcher must not keep its version first; give it the time it would
  // need to do so, then publish the save's version.
  (void)watching.wait_for(1s);
  ASSERT_TRUE(store->Backup(doc->HistoryKey(), doc->Path(), saved));
  doc->EndPublication();
  watching.get();
  auto newest = store->NewestHash(doc->HistoryKey(), doc->Path());
  ASSERT_TRUE(newest);
  EXPECT_EQ(*newest, versions::Hash(outside)) << "saved " << versions::Hash(saved);
  EXPECT_EQ(*base::ReadFile(doc->Path()), outside);
  EXPECT_EQ(Notices(WatcherDrain(live)).size(), 1u);
}

TEST_F(WatchedSite, PokeConfirmsOnTheNextTick) {
  auto doc = OpenServed("notes.html", "<html><body>v1</body></html>");
  auto live = Follow(doc, Lane::kLive);
  Tick();
  WriteFromOutside(doc->Path(), "<html><body>helper wrote</body></html>");
  ls->coord().PokeWatcher(*doc);
  Tick();  // poked: the candidate starts nearly quiet
  EXPECT_TRUE(WatcherDrain(live).empty());
  Step(250ms);
  EXPECT_EQ(Notices(WatcherDrain(live)).size(), 1u);
}

constexpr std::string_view kRecordC1 =
    R"({"v":2,"doc":"d1","gen":"1.00000001","epoch":1,"commit":"c1","through":0,"seen":{}})";

std::string SheetPage(std::string_view record, std::string_view cell) {
  return "<html><body><div sheet-workbook><table grid><tr><td>" + std::string(cell) +
         "</td></tr></table><script type=\"application/json\" sheet-commit=\"\">" + std::string(record) +
         "</script></div></body></html>";
}

TEST_F(WatchedSite, OrderedPageEditedOutsideIsFolded) {
  auto doc = OpenServed("sheet.html", SheetPage(kRecordC1, "1"));
  auto live = Follow(doc, Lane::kLive);
  Tick();
  // Another program edits a cell and leaves the record as it was.
  WriteFromOutside(doc->Path(), SheetPage(kRecordC1, "2"));
  Tick();
  Step(250ms);
  Step(250ms);
  auto got = Notices(WatcherDrain(live));
  ASSERT_EQ(got.size(), 1u);
  const std::string now = *base::ReadFile(doc->Path());
  EXPECT_TRUE(base::Contains(now, "<td>2</td>"));
  auto b = commitrecord::Find(now);
  ASSERT_TRUE(b);
  auto rec = commitrecord::Read(now, *b);
  ASSERT_TRUE(rec) << rec.error().message();
  ASSERT_TRUE(rec->Parent);
  EXPECT_EQ(*rec->Parent, "c1");
  EXPECT_NE(rec->Commit, "c1");
  // The tabs and the history get the folded page.
  EXPECT_TRUE(base::Contains(got[0], "\\\"parent\\\":\\\"c1\\\""));
  EXPECT_EQ(*store->Read(doc->HistoryKey(), doc->Path(), store->List(doc->HistoryKey(), doc->Path())->front().name),
            now);
  // Writing the folded bytes back is the watcher's own write: nothing more.
  for (int i = 0; i < 8; ++i) Step(250ms);
  EXPECT_TRUE(Notices(WatcherDrain(live)).empty());
}

TEST_F(WatchedSite, OrderedPageIsFoldedOnceWhenNoTabHearsIt) {
  auto doc = OpenServed("sheet.html", SheetPage(kRecordC1, "1"));
  ls->coord().Lease(link->Follow(doc));  // a page-bus lease, no stream
  Tick();
  WriteFromOutside(doc->Path(), SheetPage(kRecordC1, "2"));
  Tick();
  Step(500ms);
  const std::string folded = *base::ReadFile(doc->Path());
  ASSERT_NE(folded, SheetPage(kRecordC1, "2"));
  const size_t versions = Versions(*doc);
  for (int i = 0; i < 16; ++i) Step(250ms);
  EXPECT_EQ(*base::ReadFile(doc->Path()), folded);
  EXPECT_EQ(Versions(*doc), versions);
}

TEST_F(WatchedSite, StylesheetChangeAndRemovalReachBothLanes) {
  auto doc = OpenServed("notes/page.html", "<html><body>x</body></html>");
  const std::string css = home.Write("notes/style.css", "body{color:red}\n");
  ASSERT_EQ(Send("GET", "/notes/style.css").status, 200);
  EXPECT_EQ(ls->watcher().Assets(link.get()), 1u);
  auto live = Follow(doc, Lane::kLive);
  auto saved = Follow(doc, Lane::kSaved);
  Tick();
  WriteFromOutside(css, "body{color:blue;margin:0}\n");
  Tick();
  Step(250ms);
  EXPECT_TRUE(WatcherDrain(live).empty());
  Step(250ms);
  auto l = WatcherDrain(live), s = WatcherDrain(saved);
  ASSERT_EQ(l.size(), 1u);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(base::Contains(l[0], "\"kind\":\"file-changed\",\"path\":\"/notes/style.css\",\"change\":\"change\""));
  EXPECT_TRUE(base::Contains(s[0], "\"change\":\"change\""));
  ASSERT_TRUE(base::Remove(css));
  Tick();
  Step(500ms);
  l = WatcherDrain(live);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_TRUE(base::Contains(l[0], "\"change\":\"unlink\"")) << l[0];
  EXPECT_EQ(WatcherDrain(saved).size(), 1u);
  EXPECT_EQ(ls->watcher().Assets(link.get()), 0u);
  // Re-created but not served again: nothing.
  home.Write("notes/style.css", "x");
  for (int i = 0; i < 4; ++i) Step(250ms);
  EXPECT_TRUE(WatcherDrain(live).empty());
}

TEST_F(WatchedSite, FollowersHoldTheWatchUntilTheLastLeaves) {
  auto doc = OpenServed("notes.html", "<html><body>v1</body></html>");
  auto a = Follow(doc, Lane::kLive);
  auto b = Follow(doc, Lane::kSaved);
  ls->coord().Lease(link->Follow(doc));
  EXPECT_EQ(ls->watcher().FollowedCount(), 1u);
  ls->coord().Remove(a);
  ls->coord().Remove(a);  // once only
  ls->coord().Remove(b);
  EXPECT_EQ(ls->watcher().FollowedCount(), 1u);
  ls->coord().Unlease(*doc);
  EXPECT_EQ(ls->watcher().FollowedCount(), 0u);
}

TEST_F(WatchedSite, MovedDocumentsStreamReleasesItsWatch) {
  auto doc = OpenServed("notes.html", "<html><body>v1</body></html>");
  const std::string old_path = doc->Path();
  auto stream = Follow(doc, Lane::kLive);
  const std::string moved = home.At("moved.html");
  ASSERT_TRUE(base::Rename(old_path, moved));
  ASSERT_TRUE(reg->MoveRegistration(old_path, moved));
  ls->coord().Lease(link->Follow(doc));  // the entry follows the document to its new path
  ls->coord().Remove(stream);            // opened under the old path
  ls->coord().Unlease(*doc);
  EXPECT_EQ(ls->watcher().FollowedCount(), 0u);
}

TEST_F(WatchedSite, HooksRunUntilTheirHandleGoes) {
  auto doc = OpenServed("notes.html", "<html><body>v1</body></html>");
  auto live = Follow(doc, Lane::kLive);
  std::vector<std::string> calls;
  auto guard = ls->watcher().OnExternalWrite(
      [&](File& d, const std::string&, std::string_view bytes) { calls.push_back("guard " + d.BaseName() + " " + std::string(bytes)); });
  {
    auto after = ls->watcher().AfterExternalWrite(
        [&](File&, const std::string& path, std::string_view) { calls.push_back("after " + path); });
    Tick();
    WriteFromOutside(doc->Path(), "<html>2</html>");
    Tick();
    Step(500ms);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"guard notes.html <html>2</html>", "after " + doc->Path()}));
  guard.Leave();
  WriteFromOutside(doc->Path(), "<html>3</html>");
  Tick();
  Step(500ms);
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(Notices(WatcherDrain(live)).size(), 2u);
}

TEST_F(WatchedSite, MissingDocumentIsMarkedAbsentOnce) {
  auto doc = OpenServed("notes.html", "<html><body>v1</body></html>");
  auto live = Follow(doc, Lane::kLive);
  ls->hub().NotifyWarning(doc->Path(), "kept");
  const int64_t before = ls->hub().Seq() - 1;
  Tick();
  ASSERT_TRUE(base::Remove(doc->Path()));
  Tick();
  AddResult r = ls->hub().Add(NewSubscriber(doc->Path(), Lane::kLive, before));
  EXPECT_TRUE(r.replay.empty());
  EXPECT_TRUE(r.resync);
  WriteFromOutside(doc->Path(), "<html>back</html>");
  Tick();
  Step(500ms);
  EXPECT_EQ(Notices(WatcherDrain(live)).size(), 1u);
}

}  // namespace
}  // namespace fernwick::livesync
