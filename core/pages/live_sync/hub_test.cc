// The hub with real high-water files and a hand-moved clock: numbering
// across restarts, replay and resync, limits, full queues and frame bytes.
#include "core/pages/live_sync/hub.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/pages/live_sync/frame.h"
#include "core/pages/live_sync/outlet.h"
#include "core/pages/live_sync/seq_file.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/json/value.h"

namespace fernwick::livesync {
namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Every frame waiting on the subscriber's queue.
std::vector<std::string> Drain(const SubscriberPtr& s) {
  std::vector<std::string> out;
  while (auto q = s->ch->TryRecv()) out.push_back(q->tag + *q->frame);
  return out;
}

std::vector<std::string> Frames(const std::vector<FrameRef>& v) {
  std::vector<std::string> out;
  for (const auto& f : v) out.push_back(*f);
  return out;
}

// The number in a frame's "id: " line.
int64_t IdOf(const std::string& frame) {
  EXPECT_TRUE(frame.starts_with("id: ")) << frame;
  return std::stoll(frame.substr(4, frame.find('\n') - 4));
}

class HubTest : public ::testing::Test {
 protected:
  std::string Doc(std::string_view name, std::string_view data = "<html>v1</html>") {
    std::string p = base::filepath::Join(dir.path(), name);
    EXPECT_TRUE(base::WriteFile(p, data));
    return p;
  }
  std::unique_ptr<Hub> NewHub() { return std::make_unique<Hub>(seq_path, &clock); }

  base::ScopedTempDir dir{"fw-hub-test-"};
  std::string seq_path = base::filepath::Join(dir.path(), "versions/.livesync-seq");
  base::FakeClock clock;
};

TEST_F(HubTest, HighWaterAboveTheClockStartsAboveIt) {
  const int64_t x = NowMs() + 3'600'000;  // an hour ahead, as after the clock was set back
  ASSERT_TRUE(base::MkdirAll(base::filepath::Dir(seq_path)));
  ASSERT_TRUE(base::WriteFile(seq_path, std::to_string(x) + "\n"));
  auto hub = NewHub();
  const std::string doc = Doc("notes.html");
  hub->NotifyWarning(doc, "first");
  EXPECT_EQ(hub->Seq(), x + 2);
  EXPECT_EQ(*base::ReadFile(seq_path), std::to_string(x + 10002));
  // Two frames in the same millisecond: consecutive numbers, no new write.
  hub->NotifyWarning(doc, "second");
  EXPECT_EQ(hub->Seq(), x + 3);
  EXPECT_EQ(*base::ReadFile(seq_path), std::to_string(x + 10002));
}

TEST_F(HubTest, UnusableHighWaterStartsFromTheClock) {
  for (const char* content : std::vector<const char*>{"", "abc", "-5", "0", "12x", nullptr}) {
    SCOPED_TRACE(content ? content : "(missing)");
    (void)base::Remove(seq_path);
    if (content) {
      ASSERT_TRUE(base::MkdirAll(base::filepath::Dir(seq_path)));
      ASSERT_TRUE(base::WriteFile(seq_path, content));
    }
    const int64_t before = NowMs();
    auto hub = NewHub();
    hub->NotifyWarning(Doc("notes.html"), "x");
    const int64_t after = NowMs();
    EXPECT_GE(hub->Seq(), before);
    EXPECT_LE(hub->Seq(), after + 1);
    auto written = base::ReadFile(seq_path);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, std::to_string(hub->Seq() + 10000));
    EXPECT_EQ(ReadSeqHighWater(seq_path), hub->Seq() + 10000);
  }
}

TEST_F(HubTest, RestartNumbersAboveEverythingIssuedBefore) {
  const std::string doc = Doc("notes.html");
  int64_t last = 0;
  {
    auto hub = NewHub();
    for (int i = 0; i < 5; ++i) hub->NotifyWarning(doc, "x");
    last = hub->Seq();
  }
  auto hub = NewHub();
  hub->NotifyWarning(doc, "y");
  EXPECT_GT(hub->Seq(), last);
}

TEST_F(HubTest, LastEventIDReplaysItsLaneAfterIt) {
  auto hub = NewHub();
  const std::string doc = Doc("notes.html");
  std::vector<int64_t> live;
  for (int i = 0; i < 5; ++i) {
    hub->NotifyWarning(doc, fmt::format("w{}", i));
    live.push_back(hub->Seq());
    hub->BroadcastStored(doc, "<html>saved</html>", "tab", "");  // saved lane: not replayed on live
  }
  auto s = NewSubscriber(doc, Lane::kLive, live[1]);
  AddResult r = hub->Add(s);
  EXPECT_EQ(r.resume_point, live[1]);
  EXPECT_FALSE(r.resync);  // the hub knew the file all along
  std::vector<int64_t> ids;
  for (const auto& f : Frames(r.replay)) ids.push_back(IdOf(f));
  EXPECT_EQ(ids, std::vector<int64_t>(live.begin() + 2, live.end()));
  for (const auto& f : Frames(r.replay)) EXPECT_TRUE(base::Contains(f, "\"msgType\":\"warning\"")) << f;

  // Without a position, or with one past the last number: starts now, no replay.
  for (int64_t pos : {int64_t{0}, hub->Seq() + 1}) {
    auto fresh = NewSubscriber(doc, Lane::kLive, pos);
    AddResult fr = hub->Add(fresh);
    EXPECT_EQ(fr.resume_point, hub->Seq());
    EXPECT_TRUE(fr.replay.empty());
    EXPECT_FALSE(fr.resync);
  }
}

TEST_F(HubTest, ReplacedFileResyncsButTheServersOwnSaveDoesNot) {
  auto hub = NewHub();
  const std::string doc = Doc("notes.html");
  auto first = NewSubscriber(doc, Lane::kLive);
  hub->Add(first);
  hub->NotifyWarning(doc, "a");
  const int64_t seen = hub->Seq();
  hub->NotifyWarning(doc, "b");

  // The server's own atomic save puts a new inode there and says so.
  ASSERT_TRUE(base::WriteFileAtomic(doc, "<html>v2</html>"));
  hub->AcceptServerReplacement(doc);
  AddResult own = hub->Add(NewSubscriber(doc, Lane::kLive, seen));
  EXPECT_FALSE(own.resync);
  EXPECT_EQ(own.replay.size(), 1u);

  // Another program replaces the file (as mv does): old frames do not apply.
  std::string other = Doc("other.html", "<html>theirs</html>");
  ASSERT_TRUE(base::Rename(other, doc));
  AddResult moved = hub->Add(NewSubscriber(doc, Lane::kLive, seen));
  EXPECT_TRUE(moved.resync);
  EXPECT_TRUE(moved.replay.empty());
}

TEST_F(HubTest, ResumeFromBeforeDroppedFramesResyncsWithWhatIsKept) {
  auto hub = NewHub();
  const std::string doc = Doc("notes.html");
  hub->Add(NewSubscriber(doc, Lane::kSaved));  // the hub knows the file
  const int64_t before = hub->Seq();
  std::vector<int64_t> sent;
  for (int i = 0; i < 65; ++i) {
    hub->NotifyWarning(doc, fmt::format("w{}", i));
    sent.push_back(hub->Seq());
  }
  AddResult r = hub->Add(NewSubscriber(doc, Lane::kLive, before));
  EXPECT_TRUE(r.resync);
  ASSERT_EQ(r.replay.size(), 64u);
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(IdOf(*r.replay[i]), sent[i + 1]);
  EXPECT_EQ(hub->Retained().first, 64u);
}

TEST_F(HubTest, OversizedFramesAndIdlePathsAreNotKept) {
  auto hub = NewHub();
  const std::string doc = Doc("notes.html");
  hub->Add(NewSubscriber(doc, Lane::kLive));
  const int64_t before = hub->Seq();
  hub->BroadcastStored(doc, std::string(16 << 20, 'x'), "tab", "");  // a frame of over 16 MiB
  EXPECT_EQ(hub->Retained().first, 0u);
  AddResult r = hub->Add(NewSubscriber(doc, Lane::kSaved, before));
  EXPECT_TRUE(r.resync);
  EXPECT_TRUE(r.replay.empty());

  // Of 300 paths nobody follows, the 256 touched last keep their frames.
  for (int i = 0; i < 300; ++i) {
    hub->NotifyWarning(base::filepath::Join(dir.path(), fmt::format("gone{}.html", i)), "x");
    clock.Advance(std::chrono::milliseconds(1));
  }
  hub->Expire();
  EXPECT_EQ(hub->Retained().first, 256u);
}

TEST_F(HubTest, ResumeIDComesBackWithinFiveMinutes) {
  auto hub = NewHub();
  const std::string doc = Doc("notes.html");
  auto tab = NewSubscriber(doc, Lane::kLive, 0, "tab-1");
  AddResult first = hub->Add(tab);
  EXPECT_FALSE(first.resync);
  const int64_t baseline = first.resume_point;
  hub->Remove(tab);
  hub->NotifyWarning(doc, "while away");

  clock.Advance(std::chrono::minutes(4));
  auto back = NewSubscriber(doc, Lane::kLive, 0, "tab-1");
  AddResult again = hub->Add(back);
  EXPECT_EQ(again.resume_point, baseline);
  ASSERT_EQ(again.replay.size(), 1u);
  EXPECT_TRUE(base::Contains(*again.replay[0], "while away"));
  EXPECT_FALSE(again.resync);
  hub->Remove(back);

  clock.Advance(std::chrono::minutes(5) + std::chrono::seconds(1));
  AddResult later = hub->Add(NewSubscriber(doc, Lane::kLive, 0, "tab-1"));
  EXPECT_EQ(later.resume_point, hub->Seq());
  EXPECT_TRUE(later.replay.empty());
  EXPECT_FALSE(later.resync);
}

TEST_F(HubTest, FramesOlderThanFiveMinutesExpire) {
  auto hub = NewHub();
  const std::string doc = Doc("notes.html");
  hub->Add(NewSubscriber(doc, Lane::kLive));
  const int64_t before = hub->Seq();
  hub->NotifyWarning(doc, "old");
  clock.Advance(std::chrono::minutes(5) + std::chrono::seconds(1));
  hub->NotifyWarning(doc, "new");
  hub->Expire();
  AddResult r = hub->Add(NewSubscriber(doc, Lane::kLive, before));
  ASSERT_EQ(r.replay.size(), 1u);
  EXPECT_TRUE(base::Contains(*r.replay[0], "new"));
  EXPECT_TRUE(r.resync);
}

TEST_F(HubTest, FullQueueEndsOnlyThatStream) {
  auto hub = NewHub();
  const std::string doc = Doc("notes.html");
  auto slow = NewSubscriber(doc, Lane::kLive);
  auto fast = NewSubscriber(doc, Lane::kLive);
  hub->Add(slow);
  hub->Add(fast);
  for (int i = 0; i < 32; ++i) {
    EXPECT_TRUE(hub->NotifyWarning(doc, "x").empty());
    Drain(fast);
  }
  Dropped dropped = hub->NotifyWarning(doc, "33rd");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0], slow);
  EXPECT_TRUE(slow->Stopped());
  EXPECT_FALSE(fast->Stopped());
  auto got = Drain(fast);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(base::Contains(got[0], "33rd"));
  EXPECT_FALSE(hub->AnyOpen({slow}));
  EXPECT_TRUE(hub->AnyOpen({fast}));

  // A flush never drops: a full queue is just not reached.
  for (int i = 0; i < 32; ++i) hub->NotifyWarning(doc, "fill");
  auto full = NewSubscriber(doc, Lane::kSaved);
  hub->Add(full);
  for (int i = 0; i < 32; ++i) hub->BroadcastStored(doc, "<html></html>", "t", "");
  auto reached = hub->SendFlush([](const std::string&) { return true; });
  EXPECT_TRUE(std::find(reached.begin(), reached.end(), full) == reached.end());
  EXPECT_FALSE(full->Stopped());
}

TEST_F(HubTest, LargePageNoticeCarriesOnlyTheSaveID) {
  auto hub = NewHub();
  const std::string doc = Doc("notes.html");
  auto live = NewSubscriber(doc, Lane::kLive);
  auto saved = NewSubscriber(doc, Lane::kSaved);
  hub->Add(live);
  hub->Add(saved);
  const std::string page = "<html>" + std::string((12 << 20) + 1 - 13, 'a') + "</html>";
  ASSERT_EQ(page.size(), (12u << 20) + 1);
  const std::string etag = specwire::Etag(page);

  ExternalResult with = hub->PublishExternalChangeWith(doc, "notes.html was saved", page, etag, "save-7", std::nullopt);
  EXPECT_EQ(with.with_data, 1);
  EXPECT_TRUE(with.delivered);
  auto notice = Drain(live);
  ASSERT_EQ(notice.size(), 1u);
  const int64_t n = IdOf(notice[0]);
  EXPECT_EQ(notice[0], fmt::format("id: {0}\ndata: {{\"type\":\"notification\",\"msgType\":\"warning\","
                                   "\"msg\":\"notes.html was saved\",\"seq\":{0},\"data\":{{\"kind\":\"external-change\","
                                   "\"sender\":\"file-system\",\"etag\":\"{1}\",\"saveId\":\"save-7\"}}}}\n\n",
                                   n, etag));
  auto page_frame = Drain(saved);
  ASSERT_EQ(page_frame.size(), 1u);
  const int64_t p = IdOf(page_frame[0]);
  EXPECT_GT(p, n);
  EXPECT_TRUE(page_frame[0] == fmt::format("id: {0}\ndata: {{\"html\":\"{1}\",\"sender\":\"file-system\",\"seq\":{0}}}\n\n",
                                           p, page));

  ExternalResult without = hub->PublishExternalChangeWith(doc, "changed", page, etag, "", std::nullopt);
  EXPECT_EQ(without.with_data, 0);
  notice = Drain(live);
  ASSERT_EQ(notice.size(), 1u);
  EXPECT_FALSE(base::Contains(notice[0], "\"data\"")) << notice[0].substr(0, 200);
}

TEST_F(HubTest, ExternalChangeFramesAreByteExact) {
  auto hub = NewHub();
  const std::string doc = Doc("notes.html");
  auto live = NewSubscriber(doc, Lane::kLive);
  auto saved = NewSubscriber(doc, Lane::kSaved);
  hub->Add(live);
  hub->Add(saved);
  const std::string page = "<html><p title=\"a&b\">x < y\n</p></html>";
  const std::string etag = specwire::Etag(page);
  hub->PublishExternalChangeWith(doc, "notes.html changed on disk outside this tab", page, etag, "", std::nullopt);
  auto notice = Drain(live);
  ASSERT_EQ(notice.size(), 1u);
  const int64_t n = IdOf(notice[0]);
  EXPECT_EQ(notice[0],
            fmt::format("id: {0}\ndata: {{\"type\":\"notification\",\"msgType\":\"warning\",\"msg\":\"notes.html "
                        "changed on disk outside this tab\",\"seq\":{0},\"data\":{{\"kind\":\"external-change\","
                        "\"html\":\"<html><p title=\\\"a&b\\\">x < y\\n</p></html>\",\"sender\":\"file-system\","
                        "\"etag\":\"{1}\"}}}}\n\n",
                        n, etag));
  // The page frame carries the tag only for an ordered sheet.
  auto page_frame = Drain(saved);
  ASSERT_EQ(page_frame.size(), 1u);
  const int64_t p = IdOf(page_frame[0]);
  EXPECT_GT(p, n);
  EXPECT_EQ(page_frame[0], fmt::format("id: {0}\ndata: {{\"html\":\"<html><p title=\\\"a&b\\\">x < y\\n</p></html>\","
                                       "\"sender\":\"file-system\",\"seq\":{0}}}\n\n",
                                       p));
}

TEST(FrameTest, NumberedFrameAndStrings) {
  EXPECT_EQ(Frame(7, "{\"a\":1}"), "id: 7\ndata: {\"a\":1}\n\n");
  std::string s;
  AppendString(&s, std::string("<a href=\"x\">&\u2028\n\x01\xff</a>"));
  EXPECT_EQ(s, "\"<a href=\\\"x\\\">&\\u2028\\n\\u0001\\ufffd</a>\"");
}

TEST_F(HubTest, StoredOrderedPageStampsTheLiveLane) {
  auto hub = NewHub();
  const std::string doc = Doc("notes.html");
  auto live = NewSubscriber(doc, Lane::kLive);
  auto saved = NewSubscriber(doc, Lane::kSaved);
  hub->Add(live);
  hub->Add(saved);
  hub->BroadcastStored(doc, "<html>s</html>", "file-system", "0123456789abcdef");
  EXPECT_EQ(Drain(live), std::vector<std::string>{"data: {\"etag\":\"0123456789abcdef\"}\n\n"});
  auto s = Drain(saved);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(base::Contains(s[0], ",\"etag\":\"0123456789abcdef\"}")) << s[0];
  hub->BroadcastStored(doc, "<html>s</html>", "file-system", "");
  EXPECT_TRUE(Drain(live).empty());
}

// A stored page of a tab's save: the saving tab's stream hears of it without
// the page, under the same number; every other stream gets the page's frame
// as before with the save id added, and that frame is the one replayed. A
// save without both ids is sent whole to everyone, as before.
TEST_F(HubTest, ATabsSaveReachesItsOwnStreamWithoutThePage) {
  auto hub = NewHub();
  const std::string doc = Doc("notes.html");
  auto on = [&](Lane lane, std::string stream_id) {
    auto s = NewSubscriber(doc, lane);
    s->stream_id = std::move(stream_id);
    hub->Add(s);
    return s;
  };
  auto saver = on(Lane::kSaved, "tab-a");
  auto saver_live = on(Lane::kLive, "tab-a");
  auto other = on(Lane::kSaved, "tab-b");
  auto unnamed = on(Lane::kSaved, "");
  const std::string page = R"(<html>s "q"</html>)";
  const std::string quoted = R"({"html":"<html>s \"q\"</html>","sender":"file-system","seq":)";
  struct Case {
    std::string etag;
    StoredBy by;
    bool pageless;      // the saver's stream gets the frame without the page
    std::string added;  // what the page's frame carries after its number
  };
  const std::vector<Case> cases = {
      {"", {"s1", "tab-a"}, true, R"(,"saveId":"s1"})"},
      {"0123456789abcdef", {"s2", "tab-a"}, true, R"(,"etag":"0123456789abcdef","saveId":"s2"})"},
      {"", {"s3", ""}, false, R"(,"saveId":"s3"})"},
      {"", {"", "tab-a"}, false, "}"},
      {"", {"s4", "tab-c"}, false, R"(,"saveId":"s4"})"},
      {"", {}, false, "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.by.save_id) + "/" + std::string(c.by.stream_id));
    const int64_t before = hub->Seq();
    hub->BroadcastStored(doc, page, "file-system", c.etag, /*quote_now=*/false, c.by);
    const int64_t n = hub->Seq();
    const std::string whole = "id: " + std::to_string(n) + "\ndata: " + quoted + std::to_string(n) + c.added + "\n\n";
    for (const auto& s : {other, unnamed}) EXPECT_EQ(Drain(s), std::vector<std::string>{whole});
    std::string own = whole;
    if (c.pageless) {
      own = "id: " + std::to_string(n) + "\ndata: {\"sender\":\"file-system\",\"seq\":" + std::to_string(n) +
            c.added + "\n\n";
    }
    EXPECT_EQ(Drain(saver), std::vector<std::string>{own});
    // The live lane hears only the stamp of an ordered page, as before.
    EXPECT_EQ(Drain(saver_live).size(), c.etag.empty() ? 0u : 1u);
    AddResult back = hub->Add(NewSubscriber(doc, Lane::kSaved, before));
    ASSERT_EQ(back.replay.size(), 1u);
    EXPECT_EQ(*back.replay[0], whole);
  }
}

TEST_F(HubTest, FileChangedNoticeGoesToBothLanesWithTheirOwnNumbers) {
  auto hub = NewHub();
  const std::string doc = Doc("notes.html");
  const std::string other = Doc("other.html");
  auto live = NewSubscriber(doc, Lane::kLive);
  auto saved = NewSubscriber(doc, Lane::kSaved);
  auto elsewhere = NewSubscriber(other, Lane::kLive);
  hub->Add(live);
  hub->Add(saved);
  hub->Add(elsewhere);
  hub->NotifyFileChanged([&](const std::string& p) { return p == doc; }, "file-changed", "/style.css", "change",
                         "1700000000000");
  auto l = Drain(live), s = Drain(saved);
  ASSERT_EQ(l.size(), 1u);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_NE(IdOf(l[0]), IdOf(s[0]));
  EXPECT_TRUE(base::Contains(l[0], "\"msgType\":\"info\",\"msg\":\"A file this page uses changed, so reload to get "
                                   "the update.\""));
  EXPECT_TRUE(base::Contains(l[0], "\"data\":{\"kind\":\"file-changed\",\"path\":\"/style.css\",\"change\":\"change\","
                                   "\"stamp\":\"1700000000000\"}}"));
  EXPECT_TRUE(Drain(elsewhere).empty());
}

TEST_F(HubTest, GuardNoticeAndShutdown) {
  auto hub = NewHub();
  const std::string doc = Doc("notes.html");
  auto live = NewSubscriber(doc, Lane::kLive);
  hub->Add(live);
  json::Object data;
  data.Set("id", json::Value("ev-1"));
  hub->NotifyGuard(doc, "raised", "Saved data overwritten", json::Value(std::move(data)));
  auto got = Drain(live);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(base::Contains(got[0], "\"msgType\":\"data-loss\",\"action\":\"raised\",\"msg\":\"Saved data "
                                     "overwritten\",\"seq\":"));
  EXPECT_TRUE(base::Contains(got[0], ",\"data\":{\"id\":\"ev-1\"}}"));

  hub->StartJanitor();
  hub->Shutdown();
  hub->Shutdown();
  EXPECT_TRUE(live->Stopped());
  EXPECT_TRUE(hub->Closing().Done());
  auto late = NewSubscriber(doc, Lane::kLive);
  hub->Add(late);
  EXPECT_TRUE(late->Stopped());
  EXPECT_FALSE(hub->PublishExternalChangeWith(doc, "m", "<html></html>", "", "", std::nullopt).delivered);
}

// The server's own save that swaps its new file in keeps the old one under
// another name, to write over later: the hub's handle of it is let go as
// the save says so, not when the janitor comes round, so that nobody holds
// it open by then (a write lease on it can be had).
TEST_F(HubTest, AReplacedFileThatKeepsANameIsLetGoAtOnce) {
  auto hub = NewHub();
  hub->StartJanitor();
  const std::string doc = Doc("notes.html");
  hub->Add(NewSubscriber(doc, Lane::kLive));
  const std::string kept = Doc("kept.html", "<html>v2</html>");
  ASSERT_EQ(::renameat2(AT_FDCWD, kept.c_str(), AT_FDCWD, doc.c_str(), RENAME_EXCHANGE), 0) << strerror(errno);
  auto lease = [&] {
    const int fd = ::open(kept.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    const bool had = ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    if (had) (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    return had;
  };
  EXPECT_FALSE(lease()) << "the hub holds the page it followed";
  hub->AcceptServerReplacement(doc);
  EXPECT_TRUE(lease()) << strerror(errno);
  hub->Shutdown();
}

// With the janitor running, a high water that the numbers near is moved
// ahead by it: frames meanwhile get their numbers without waiting for the
// write, and the file ends above every number handed out.
TEST_F(HubTest, JanitorMovesTheHighWaterAheadWithoutHoldingFrames) {
  auto hub = NewHub();
  const std::thread::id me = std::this_thread::get_id();
  std::mutex mu;
  std::condition_variable cv;
  int janitor_writes = 0, mine_while_held = 0;
  bool held = false, open = false, timed_out = false;
  hub->SetHighWaterHook([&](int64_t) {
    std::unique_lock lk(mu);
    if (std::this_thread::get_id() == me) {
      if (held) ++mine_while_held;
      return;
    }
    // The janitor's first write, made when the numbers come near the high
    // water the first frame wrote, is held until the test opens it. A frame
    // that waited for it would come only after the time-out.
    if (++janitor_writes > 1 || held) return;
    held = true;
    cv.notify_all();
    timed_out = !cv.wait_for(lk, std::chrono::seconds(20), [&] { return open; });
  });
  hub->StartJanitor();
  const std::string doc = Doc("notes.html");
  // Frames faster than one a millisecond number on by one: within half the
  // headroom the janitor is asked to move the high water.
  for (int i = 0; i < 3 * static_cast<int>(kSeqHeadroom); ++i) {
    hub->NotifyWarning(doc, "x");
    std::lock_guard lk(mu);
    if (held) break;
  }
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(20), [&] { return held; }));
  }
  auto live = NewSubscriber(doc, Lane::kLive);
  hub->Add(live);
  for (int i = 0; i < 20; ++i) hub->NotifyWarning(doc, "while the high water is written");
  {
    std::lock_guard lk(mu);
    open = true;
    cv.notify_all();
  }
  EXPECT_EQ(Drain(live).size(), 20u);
  const int64_t last = hub->Seq();
  hub->Shutdown();  // joins the janitor, whose write is done then
  std::lock_guard lk(mu);
  EXPECT_FALSE(timed_out);
  EXPECT_EQ(mine_while_held, 0);
  EXPECT_GT(ReadSeqHighWater(seq_path).value_or(0), last + kSeqHeadroom / 2);
}

// A publisher writes a frame to idle streams itself until it has written
// about kPublisherWrites bytes; the streams past that get theirs from their
// own threads.
TEST_F(HubTest, APublisherWritesToIdleStreamsUpToItsShare) {
  auto hub = NewHub();
  const std::string doc = Doc("notes.html");
  const std::string page(kPublisherWrites * 2 / 5, 'p');  // a frame of a little more than 2/5 of the share
  std::vector<SubscriberPtr> subs;
  std::vector<int> writes(4, 0);
  for (int i = 0; i < 4; ++i) {
    auto s = NewSubscriber(doc, Lane::kLive);
    s->outlet = std::make_shared<Outlet>(s->ch, s->end);
    s->outlet->Open([&writes, i](const FrameRef&) -> base::Result<bool> {
      ++writes[i];
      return true;
    });
    hub->Add(s);
    subs.push_back(s);
  }
  hub->Relay(doc, page, "tab", "", "");
  // Three frames pass the share: the fourth stream's is still queued for it.
  EXPECT_EQ(writes, (std::vector<int>{1, 1, 1, 0}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(subs[i]->ch->Size(), i < 3 ? 0u : 1u) << i;
  for (const auto& s : subs) s->outlet->Close();
}

// Whoever writes it, the high water on disk is above every number handed
// out, from a file behind the clock, ahead of it, or none.
TEST_F(HubTest, HighWaterOnDiskStaysAboveNumbersWithTheJanitor) {
  for (int64_t ahead : {int64_t{-1}, int64_t{0}, int64_t{4000}, int64_t{6000}, int64_t{9990}}) {
    SCOPED_TRACE(ahead);
    (void)base::Remove(seq_path);
    if (ahead >= 0) {
      ASSERT_TRUE(base::MkdirAll(base::filepath::Dir(seq_path)));
      ASSERT_TRUE(base::WriteFile(seq_path, std::to_string(NowMs() + ahead)));
    }
    auto hub = NewHub();
    std::mutex mu;
    std::vector<int64_t> writes;
    hub->SetHighWaterHook([&](int64_t v) {
      std::lock_guard lk(mu);
      writes.push_back(v);
    });
    hub->StartJanitor();
    const std::string doc = Doc("notes.html");
    for (int i = 0; i < 200; ++i) {
      hub->NotifyWarning(doc, "x");
      EXPECT_GT(ReadSeqHighWater(seq_path).value_or(0), hub->Seq());
    }
    hub->Shutdown();
    std::lock_guard lk(mu);
    EXPECT_TRUE(std::is_sorted(writes.begin(), writes.end()));
    EXPECT_EQ(std::adjacent_find(writes.begin(), writes.end()), writes.end());
  }
}

}  // namespace
}  // namespace fernwick::livesync
