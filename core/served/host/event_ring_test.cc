#include "core/served/host/event_ring.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/served/host/test_host.h"
#include "lib/base/file_util.h"
#include "lib/http/plain_client.h"

namespace fernwick::servedhost {
namespace {

constexpr std::string_view kEpoch = "0123456789abcdef";

EventRing::Options Fixed(SysTime* now) {
  EventRing::Options o;
  o.epoch = std::string(kEpoch);
  o.now = [now] { return *now; };
  return o;
}

std::shared_ptr<const OpAnswer> Text(std::string s) {
  auto a = std::make_shared<OpAnswer>();
  a->pieces.push_back(std::make_shared<const std::string>(std::move(s)));
  return a;
}

std::string Seq(const std::string& frame) {
  std::string seq;
  RE2::PartialMatch(frame, R"re("cursor":"[0-9a-f]{16}:(\d+)")re", &seq);
  return seq;
}

TEST(EventRing, CursorsStartAtOneUnderTheEpoch) {
  EventRing ring;
  EXPECT_TRUE(RE2::FullMatch(ring.epoch(), "[0-9a-f]{16}"));
  EXPECT_EQ(ring.CurrentCursor(), ring.epoch() + ":0");
  EXPECT_EQ(ring.AppendChange("r1", "add", "a.html"), ring.epoch() + ":1");
  EXPECT_NE(EventRing().epoch(), ring.epoch());
}

TEST(EventRing, FramesAreWrittenByteExact) {
  SysTime now{};
  EventRing ring(Fixed(&now));
  ring.RecordCommit("o1", "r1", "browser-save", "a.html", "committed", "");
  ring.AppendChange("r1", "unlink", "b<&>.html");
  ring.AppendNotice("r1", "a.html", json::Value::MakeObject().Set("msgType", "warning").Set("msg", "a\u2028b"));
  ring.RecordCommit("o2", "r1", "exact", "c.html", "committed", "abc");
  auto b = ring.BacklogFor(std::string(kEpoch) + ":0");
  ASSERT_EQ(b.frames.size(), 4u);
  EXPECT_EQ(b.gap, "");
  EXPECT_EQ(
      b.frames[0],
      R"({"type":"commit","root":"r1","kind":"browser-save","rel":"a.html","outcome":"committed","checksum":null,"opId":"o1","cursor":"0123456789abcdef:1"})");
  EXPECT_EQ(b.frames[1],
            R"({"type":"change","root":"r1","event":"unlink","rel":"b<&>.html","cursor":"0123456789abcdef:2"})");
  EXPECT_EQ(b.frames[2],
            "{\"type\":\"notice\",\"root\":\"r1\",\"rel\":\"a.html\",\"payload\":{\"msgType\":\"warning\",\"msg\":"
            "\"a\u2028b\"},\"cursor\":\"0123456789abcdef:3\"}");
  EXPECT_NE(b.frames[3].find(R"("checksum":"abc")"), std::string::npos);
  auto op = ring.LookupOp("o1");
  ASSERT_TRUE(op);
  EXPECT_EQ(op->state, "committed");
  EXPECT_EQ(op->cursor, std::string(kEpoch) + ":1");
}

TEST(EventRing, BacklogFromACursor) {
  SysTime now{};
  EventRing ring(Fixed(&now));
  for (int i = 0; i < 10; i++) ring.AppendChange("r1", "change", "a.html");
  const std::string e(kEpoch);
  struct Case {
    std::string since;
    bool gap;
    std::string first, last;  // sequence numbers of the frames, "" for none
    uint64_t next;
  } cases[] = {
      {"", false, "", "", 11},         {e + ":5", false, "6", "10", 11}, {e + ":10", false, "", "", 11},
      {e + ":42", false, "", "", 43},  {e, true, "1", "10", 11},         {"ffffffffffffffff:3", true, "1", "10", 11},
      {e + ":x", true, "1", "10", 11}, {e + ":-1", true, "1", "10", 11},
  };
  for (const Case& c : cases) {
    auto b = ring.BacklogFor(c.since);
    EXPECT_EQ(!b.gap.empty(), c.gap) << c.since;
    if (c.gap) {
      EXPECT_EQ(b.gap, R"({"type":"gap","cursor":"0123456789abcdef:10"})");
    }
    EXPECT_EQ(b.frames.empty() ? "" : Seq(b.frames.front()), c.first) << c.since;
    EXPECT_EQ(b.frames.empty() ? "" : Seq(b.frames.back()), c.last) << c.since;
    EXPECT_EQ(b.next, c.next) << c.since;
  }
}

TEST(EventRing, HoldsTenThousandFrames) {
  SysTime now{};
  EventRing ring(Fixed(&now));
  for (int i = 0; i < 10001; i++) ring.AppendChange("r1", "change", "a.html");
  EXPECT_EQ(ring.held_frames(), 10000u);
  auto b = ring.BacklogFor(std::string(kEpoch) + ":0");
  EXPECT_EQ(b.gap, R"({"type":"gap","cursor":"0123456789abcdef:10001"})");
  ASSERT_EQ(b.frames.size(), 10000u);
  EXPECT_EQ(Seq(b.frames.front()), "2");
  EXPECT_EQ(Seq(b.frames.back()), "10001");
  EXPECT_EQ(ring.BacklogFor(std::string(kEpoch) + ":1").gap, "") << "frame 2 on is all held";
}

// A notice may carry a whole page: the ring bounds the bytes it holds too,
// dropping the oldest frames, and a reader behind them hears of the gap.
TEST(EventRing, BoundsTheBytesItHolds) {
  SysTime now{};
  EventRing::Options o = Fixed(&now);
  o.max_bytes = 1 << 20;
  EventRing ring(o);
  const std::string page(300 << 10, 'p');
  for (int i = 0; i < 10; i++) ring.AppendNotice("r1", "a.html", json::Value::MakeObject().Set("data", page));
  EXPECT_LE(ring.held_bytes(), size_t{1} << 20);
  EXPECT_EQ(ring.held_frames(), 3u);
  auto b = ring.BacklogFor(std::string(kEpoch) + ":0");
  EXPECT_NE(b.gap, "");
  EXPECT_EQ(Seq(b.frames.front()), "8");
  // A frame larger than the bound alone is still held, as the newest.
  ring.AppendNotice("r1", "a.html", json::Value::MakeObject().Set("data", std::string(2 << 20, 'q')));
  EXPECT_EQ(ring.held_frames(), 1u);
  EXPECT_EQ(ring.BacklogFor(std::string(kEpoch) + ":10").frames.size(), 1u);
}

TEST(EventRing, OpRecords) {
  SysTime now = SysTime{} + std::chrono::hours(1000);
  EventRing ring(Fixed(&now));
  EXPECT_TRUE(ring.ClaimOp("a"));
  EXPECT_FALSE(ring.ClaimOp("a"));
  EXPECT_FALSE(ring.ClaimOp(""));
  now += std::chrono::minutes(10);
  EXPECT_FALSE(ring.ClaimOp("a")) << "ten minutes is still young";
  now += std::chrono::seconds(1);
  EXPECT_TRUE(ring.ClaimOp("a")) << "pruned after more than ten minutes";

  ring.BeginOp("b");
  ring.RecordOpAnswer("b", Text(R"({"ok":true})"));
  ring.BeginOp("b");
  auto b = ring.LookupOp("b");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->state, "running");
  ASSERT_TRUE(b->answer);
  EXPECT_EQ(b->answer->Text(), R"({"ok":true})") << "a new begin keeps the answer";
  ring.FinishOp("b", "failed", "sum", "c");
  b = ring.LookupOp("b");
  EXPECT_EQ(b->state, "failed");
  ASSERT_TRUE(b->answer);
  EXPECT_EQ(b->answer->Text(), R"({"ok":true})");
  ring.RecordOpAnswer("nobody", Text("x"));
  EXPECT_FALSE(ring.LookupOp("nobody"));
  // A young record at the front holds older ones behind it.
  EventRing order(Fixed(&now));
  order.ClaimOp("young");
  now += std::chrono::minutes(5);
  order.ClaimOp("old-later");
  order.FinishOp("young", "done", "", "");  // young is refreshed, still first in order
  now += std::chrono::minutes(8);
  EXPECT_FALSE(order.ClaimOp("old-later")) << "held behind a younger record at the front";
}

// Answers are held up to their byte bound, the oldest let go first and the
// newest always kept; a record that goes takes its answer's bytes with it.
TEST(EventRing, OpAnswersAreBoundedByBytes) {
  SysTime now = SysTime{} + std::chrono::hours(1000);
  EventRing::Options o = Fixed(&now);
  o.max_answer_bytes = 10;
  EventRing ring(o);
  for (const char* id : {"a", "b", "c", "d"}) ASSERT_TRUE(ring.ClaimOp(id));
  auto answer_of = [&](const char* id) -> std::string {
    auto rec = ring.LookupOp(id);
    if (!rec) return "<no record>";
    return rec->answer ? rec->answer->Text() : "<none>";
  };
  auto held = Text("aaaa");
  ring.RecordOpAnswer("a", held);
  EXPECT_EQ(ring.LookupOp("a")->answer.get(), held.get()) << "the text is shared, not copied";
  ring.RecordOpAnswer("b", Text("bbbb"));
  EXPECT_EQ(ring.held_answer_bytes(), 8u);
  ring.RecordOpAnswer("c", Text("cccc"));
  EXPECT_EQ(answer_of("a"), "<none>") << "the oldest answer goes first";
  EXPECT_EQ(ring.LookupOp("a")->state, "running") << "its record stays";
  EXPECT_EQ(answer_of("b"), "bbbb");
  EXPECT_EQ(answer_of("c"), "cccc");
  EXPECT_EQ(ring.held_answer_bytes(), 8u);
  ring.RecordOpAnswer("b", Text("bb"));  // a later answer of b replaces its first
  EXPECT_EQ(ring.held_answer_bytes(), 6u);
  // An answer's size is its pieces' (one named twice counts twice).
  auto d = std::make_shared<OpAnswer>();
  auto piece = std::make_shared<const std::string>(std::string(10, 'd'));
  d->pieces = {piece, std::make_shared<const std::string>("-----"), piece};
  ring.RecordOpAnswer("d", d);
  EXPECT_EQ(answer_of("b"), "<none>");
  EXPECT_EQ(answer_of("c"), "<none>");
  EXPECT_EQ(answer_of("d"), std::string(10, 'd') + "-----" + std::string(10, 'd'))
      << "the newest stays even past the bound";
  EXPECT_EQ(ring.held_answer_bytes(), 25u);
  now += std::chrono::minutes(11);
  EXPECT_TRUE(ring.ClaimOp("e"));  // prunes every older record
  EXPECT_FALSE(ring.LookupOp("d"));
  EXPECT_EQ(ring.held_answer_bytes(), 0u);
}

// The ndjson stream over HTTP: the backlog with its gap, then frames as they
// come; a stream that falls behind the ring's bounds hears of the gap.
TEST(EventRing, StreamsNdjson) {
  base::ScopedTempDir tmp;
  testing::TestHostFlags flags;
  flags.ring.epoch = std::string(kEpoch);
  flags.ring.max_frames = 4;
  flags.ring.keepalive = std::chrono::milliseconds(100);
  testing::TestHost host(tmp.path(), std::move(flags));
  ASSERT_EQ(host.error, "");
  EventRing& ring = host.host->events();
  for (int i = 0; i < 5; i++) ring.AppendChange("r1", "change", "a.html");

  http::PlainClient client;
  http::PlainRequest req;
  req.port = host.port;
  req.target = "/v1/events?since=" + std::string(kEpoch) + ":0";
  req.header.Set("Host", fmt::format("fernwick.localhost:{}", host.port));
  req.timeout = std::chrono::seconds(30);
  auto resp = client.Do(req);
  ASSERT_TRUE(resp) << resp.error().message();
  EXPECT_EQ((*resp)->status, 200);
  EXPECT_EQ((*resp)->header.Get("Content-Type"), "application/x-ndjson");
  EXPECT_EQ((*resp)->header.Get("Cache-Control"), "no-store");
  std::string buf;
  auto next_line = [&]() -> std::string {
    while (buf.find('\n') == std::string::npos) {
      char chunk[4096];
      auto n = (*resp)->body().Read(chunk, sizeof chunk);
      if (!n || *n == 0) return "<end>";
      buf.append(chunk, *n);
    }
    std::string line = buf.substr(0, buf.find('\n'));
    buf.erase(0, line.size() + 1);
    return line;
  };
  EXPECT_EQ(next_line(), R"({"type":"gap","cursor":"0123456789abcdef:5"})");
  for (const char* seq : {"2", "3", "4", "5"}) EXPECT_EQ(Seq(next_line()), seq);
  ring.AppendChange("r1", "add", "b.html");
  EXPECT_EQ(next_line(), R"({"type":"change","root":"r1","event":"add","rel":"b.html","cursor":"0123456789abcdef:6"})");
  EXPECT_EQ(next_line(), "{}") << "an idle stream carries keep-alive lines";
}

// A writer that holds the stream inside the write of one frame until the
// test lets it go, and keeps every line written.
class HeldWriter : public http::ResponseWriter {
 public:
  explicit HeldWriter(std::string hold_at) : hold_at_(std::move(hold_at)) {}
  http::Header& header() override { return header_; }
  void WriteHeader(int) override {}
  base::Status Write(std::string_view data) override {
    std::unique_lock lk(mu_);
    text_.append(data);
    if (!held_ && data.find(hold_at_) != std::string_view::npos) {
      held_ = true;
      cv_.notify_all();
      cv_.wait(lk, [&] { return released_; });
    }
    cv_.notify_all();
    return base::Ok();
  }
  base::Status Flush() override { return base::Ok(); }
  void WaitHeld() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return held_; });
  }
  void Release() {
    std::lock_guard lk(mu_);
    released_ = true;
    cv_.notify_all();
  }
  // Waits until the text holds needle; false after 30 seconds.
  bool WaitFor(std::string_view needle) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, std::chrono::seconds(30), [&] { return text_.find(needle) != std::string::npos; });
  }
  std::string text() {
    std::lock_guard lk(mu_);
    return text_;
  }

 private:
  std::string hold_at_;
  http::Header header_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string text_;
  bool held_ = false;
  bool released_ = false;
};

TEST(EventRing, AStreamBehindTheBoundsHearsOfTheGap) {
  SysTime now{};
  EventRing::Options o = Fixed(&now);
  o.max_frames = 4;
  EventRing ring(o);
  const std::string e(kEpoch);
  HeldWriter w("\"cursor\":\"" + e + ":1\"");
  http::Request r = http::Request::Make("GET", "/v1/events?since=" + e + ":0");
  base::Context ctx = base::WithCancel(base::Background());
  r.set_context(ctx);
  ring.AppendChange("r1", "change", "a.html");
  std::thread stream([&] { ring.ServeEvents(w, r); });
  w.WaitHeld();
  for (int i = 0; i < 6; i++) ring.AppendChange("r1", "change", "a.html");  // 2..7; 4..7 held
  w.Release();
  ASSERT_TRUE(w.WaitFor(e + ":7\"}"));
  ctx.Cancel();
  stream.join();
  std::vector<std::string> lines;
  std::string text = w.text();
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(Seq(lines[0]), "1");
  EXPECT_EQ(lines[1], R"({"type":"gap","cursor":"0123456789abcdef:7"})");
  EXPECT_EQ(Seq(lines[2]), "4");
  EXPECT_EQ(Seq(lines[5]), "7");
}

}  // namespace
}  // namespace fernwick::servedhost
