// The live hub, its replay store and the snapshot memory with settable
// clocks: sequence numbers, lanes, file-changed fan-out, dropped streams,
// resume cursors and the snapshot sweep.
#include "core/served/live/hub.h"

#include <gtest/gtest.h>

#include "core/served/storage/snapshot_store.h"
#include "core/served/live/root_live.h"
#include "core/served/live/snapshot_sweep.h"

namespace fernwick::servedlive {
namespace {

using namespace std::chrono_literals;

struct Fixture {
  int64_t now = 1000;
  LiveHub hub{[this] { return now; }};
};

// Everything queued so far (without waiting).
std::string Drain(StreamQueue& q) {
  std::string out;
  (void)q.Take(std::chrono::steady_clock::now(), &out);
  return out;
}

std::shared_ptr<StreamQueue> Subscribe(LiveHub& hub, const std::string& key, const std::string& lane,
                                       const std::string& tag = "") {
  auto q = std::make_shared<StreamQueue>();
  hub.Session([&] { hub.SubscribeLocked(key, q, tag, lane); });
  return q;
}

TEST(LiveHub, SequenceNumbersRiseStrictlyAndFollowTheClock) {
  Fixture f;
  const std::string key = StreamKey("r1", "a.html");
  auto q = Subscribe(f.hub, key, "live");
  f.hub.Broadcast(key, {"live", "<p>1</p>", "t1", std::nullopt, ""});
  EXPECT_EQ(f.hub.last_seq(), 1000);
  f.hub.Broadcast(key, {"live", "<p>2</p>", "t1", std::nullopt, ""});
  EXPECT_EQ(f.hub.last_seq(), 1001);  // same millisecond
  f.now = 500;                        // the clock went back
  f.hub.Broadcast(key, {"live", "<p>3</p>", "t1", std::nullopt, ""});
  EXPECT_EQ(f.hub.last_seq(), 1002);
  f.now = 5000;
  f.hub.Broadcast(StreamKey("r1", "nobody.html"), {"live", "x", "", std::nullopt, ""});
  EXPECT_EQ(f.hub.last_seq(), 1002) << "a broadcast nobody hears takes no number";
  f.hub.Notify(StreamKey("r1", "nobody.html"), "live", "info", "m", "", nullptr);
  EXPECT_EQ(f.hub.last_seq(), 5000) << "a notification always takes one";
  EXPECT_EQ(Drain(*q),
            "data: {\"html\":\"<p>1</p>\",\"sender\":\"t1\",\"seq\":1000}\n\n"
            "data: {\"html\":\"<p>2</p>\",\"sender\":\"t1\",\"seq\":1001}\n\n"
            "data: {\"html\":\"<p>3</p>\",\"sender\":\"t1\",\"seq\":1002}\n\n");
}

TEST(LiveHub, LanesAndWireShapes) {
  Fixture f;
  const std::string key = StreamKey("r1", "a.html");
  auto live = Subscribe(f.hub, key, "live");
  auto saved = Subscribe(f.hub, key, "saved");
  auto empty_lane = Subscribe(f.hub, key, "");
  f.hub.Broadcast(key, {"saved", "S", "file-system", std::string(R"({"a":1})"), "W/\"x\""});
  f.hub.Broadcast(key, {"live", "L", "t1", std::nullopt, "W/\"y\""});
  f.hub.Broadcast(key, {"live", "M", "t1", std::nullopt, ""});
  f.hub.Notify(key, "live", "warning", "Saved data overwritten", "", nullptr);
  EXPECT_EQ(Drain(*saved), "data: {\"html\":\"S\",\"sender\":\"file-system\",\"seq\":1000,\"identityMap\":{\"a\":1}}\n\n");
  const std::string live_text =
      "data: {\"html\":\"L\",\"sender\":\"t1\",\"seq\":1001,\"etag\":\"W/\\\"y\\\"\"}\n\n"
      "data: {\"html\":\"M\",\"sender\":\"t1\",\"seq\":1002}\n\n"
      "data: {\"type\":\"notification\",\"msgType\":\"warning\",\"msg\":\"Saved data overwritten\"}\n\n";
  EXPECT_EQ(Drain(*live), live_text);
  EXPECT_EQ(Drain(*empty_lane), live_text) << "an empty lane counts as live";
}

TEST(LiveHub, FileChangedReachesEveryStreamOfTheFolderButSkipped) {
  Fixture f;
  auto a = Subscribe(f.hub, StreamKey("r1", "a.html"), "saved");
  auto b = Subscribe(f.hub, StreamKey("r1", "docs/page.html"), "live");
  auto other = Subscribe(f.hub, StreamKey("r2", "a.html"), "live");
  auto root_prefix = Subscribe(f.hub, StreamKey("r", "a.html"), "live");
  json::Value data = json::Value::MakeObject();
  data.Set("kind", json::Value("file-changed"));
  f.hub.NotifyFileChanged("r1", {"Docs/Page.html"}, "info", kFileChangedMessage, "", &data);
  EXPECT_EQ(Drain(*a),
            "data: {\"type\":\"notification\",\"msgType\":\"info\",\"msg\":\"A file this page uses changed, so "
            "reload to get the update.\",\"data\":{\"kind\":\"file-changed\"}}\n\n");
  EXPECT_EQ(Drain(*b), "") << "a skip entry matches whatever its letter case";
  EXPECT_EQ(Drain(*other), "");
  EXPECT_EQ(Drain(*root_prefix), "");
}

TEST(LiveHub, AFullOrClosedStreamIsDroppedAndTheOthersStillHear) {
  Fixture f;
  const std::string key = StreamKey("r1", "a.html");
  auto stuck = std::make_shared<StreamQueue>(2, kQueueBytes);
  f.hub.Session([&] { f.hub.SubscribeLocked(key, stuck, "", "live"); });
  auto shared = std::make_shared<StreamQueue>();
  f.hub.Session([&] {
    f.hub.SubscribeLocked(key, shared, "event: s0\n", "live");
    f.hub.SubscribeLocked(key, shared, "event: s1\n", "live");
    f.hub.SubscribeLocked(key, shared, "event: s1\n", "saved");  // the same sink: only its lane changes
  });
  EXPECT_EQ(f.hub.SubscriberCount(key), 3u);
  for (int i = 0; i < 3; i++) f.hub.Broadcast(key, {"live", "x", "", std::nullopt, ""});
  EXPECT_TRUE(stuck->closed());
  EXPECT_EQ(f.hub.SubscriberCount(key), 2u) << "only the stuck stream went";
  EXPECT_EQ(Drain(*shared),
            "event: s0\ndata: {\"html\":\"x\",\"sender\":\"\",\"seq\":1000}\n\n"
            "event: s0\ndata: {\"html\":\"x\",\"sender\":\"\",\"seq\":1001}\n\n"
            "event: s0\ndata: {\"html\":\"x\",\"sender\":\"\",\"seq\":1002}\n\n");
  f.hub.Unsubscribe(key, shared.get(), "event: s0\n");
  f.hub.Unsubscribe(key, shared.get(), "event: s1\n");
  EXPECT_EQ(f.hub.SubscriberCount(key), 0u);
}

TEST(ReplayStore, CursorsFromTheStartStamp) {
  int64_t now = 7000;
  ReplayStore store([&] { return now; });
  now = 9000;
  struct Case {
    int64_t since;
    int64_t cursor;
    bool resync;
  } cases[] = {{0, 7000, false}, {-4, 7000, false}, {7001, 7000, false}, {7000, 7000, false}, {6999, 6999, true}};
  for (const Case& c : cases) {
    Resume r = store.ResumeFrom("r1\0a.html", "live", c.since);
    EXPECT_EQ(r.cursor, c.cursor) << c.since;
    EXPECT_EQ(r.resync, c.resync) << c.since;
    EXPECT_TRUE(r.frames.empty());
  }
}

TEST(ReplayStore, KeepsAtMost1024EmptyBuckets) {
  ReplayStore store([] { return int64_t{1}; });
  for (int i = 0; i < 3000; i++) store.Bucket("k" + std::to_string(i), "live");
  EXPECT_LE(store.buckets(), kMaxEmptyBuckets);
}

TEST(SnapshotSweep, ASnapshotOutlivesASweepAtFourMinutesNotOnePastFive) {
  auto store = served::SnapshotStoreFor("sweep-test");
  const int64_t t0 = 1'000'000;
  store->SetSnapshot("a.html", "<html>x</html>", false, false, t0);
  SweepExpiredSnapshots(t0 + 4 * 60'000);
  EXPECT_TRUE(store->Snapshot("a.html").found);
  SweepExpiredSnapshots(t0 + 5 * 60'000);
  EXPECT_TRUE(store->Snapshot("a.html").found) << "exactly five minutes is not yet older";
  SweepExpiredSnapshots(t0 + 5 * 60'000 + 1);
  EXPECT_FALSE(store->Snapshot("a.html").found);
}

TEST(SnapshotStore, HoldsAtMostItsByteCapOldestDroppedFirst) {
  served::SnapshotStore store;
  const std::string page(served::kSnapshotBytes / 4, 'x');
  for (int i = 0; i < 10; i++) store.SetSnapshot("p" + std::to_string(i) + ".html", page, false, false, 100 + i);
  int kept = 0;
  for (int i = 0; i < 10; i++) kept += store.Snapshot("p" + std::to_string(i) + ".html").found ? 1 : 0;
  EXPECT_EQ(kept, 3);
  EXPECT_TRUE(store.Snapshot("p9.html").found);
  EXPECT_FALSE(store.Snapshot("p6.html").found);
  store.SetSnapshot("huge.html", std::string(served::kSnapshotBytes + 1, 'x'), false, false, 200);
  EXPECT_FALSE(store.Snapshot("huge.html").found) << "a page over the cap is not kept";
  EXPECT_TRUE(store.Snapshot("p9.html").found);
}

TEST(RootLive, AttachedServiceTakesNoticesAndBroadcastsStayQuiet) {
  Fixture f;
  bool attached = true;
  std::vector<std::string> notices;
  RootLiveConfig cfg;
  cfg.id = "r1";
  cfg.notices = [&](const std::string& rel, json::Value payload) {
    notices.push_back(rel + " " + std::string(payload["msg"].string()));
  };
  cfg.attached = [&] { return attached; };
  RootLive live(f.hub, cfg);
  auto q = Subscribe(f.hub, live.Key("a.html"), "live");
  live.Broadcast("a.html", "live", "x", "t1", std::nullopt, "");
  live.Notify("a.html", "live", "info", "hello", "", nullptr);
  EXPECT_EQ(Drain(*q), "");
  EXPECT_EQ(notices, std::vector<std::string>{"a.html hello"});
  attached = false;
  live.Broadcast("a.html", "live", "x", "t1", std::nullopt, "");
  EXPECT_EQ(Drain(*q), "data: {\"html\":\"x\",\"sender\":\"t1\",\"seq\":1000}\n\n") << "the notice took no number";
}

TEST(RootLive, UploadChangesAreAnnouncedUnderBothAddresses) {
  Fixture f;
  RootLiveConfig cfg;
  cfg.id = "r1";
  cfg.kept_apart = [] { return std::vector<std::string>{"page.html"}; };
  RootLive live(f.hub, cfg);
  auto page = Subscribe(f.hub, live.Key("page.html"), "live");
  auto other = Subscribe(f.hub, live.Key("b.html"), "live");
  live.NotifyFileChanged("uploads/assets-page/pic.png", "change", "12");
  const std::string first = Drain(*other);
  EXPECT_NE(first.find("\"path\":\"/uploads/assets-page/pic.png\""), std::string::npos);
  EXPECT_NE(first.find("\"path\":\"/_/uploads/assets-page/pic.png\""), std::string::npos);
  const std::string kept = Drain(*page);
  EXPECT_EQ(kept.find("\"path\":\"/uploads/"), std::string::npos) << "kept apart";
  EXPECT_NE(kept.find("\"path\":\"/_/uploads/assets-page/pic.png\""), std::string::npos) << "its own uploads";
  EXPECT_EQ(URLPathOf("a b/c.css"), "/a%20b/c.css");
}

}  // namespace
}  // namespace fernwick::servedlive
