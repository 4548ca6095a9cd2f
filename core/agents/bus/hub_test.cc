// The hub on a hand-moved clock: attach limits, fan-out and slow readers,
// retained outcomes and their limits, sequence numbers, binding changes.
#include "core/agents/bus/hub.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/base/clock.h"

namespace fernwick::wire {
namespace {

using std::chrono::seconds;

constexpr char kHubDoc[] = "/abs/doc.html";

struct HubTest : ::testing::Test {
  base::FakeClock clock;
  Hub hub{clock};

  SubPtr Observer(const std::string& key = kHubDoc) {
    auto s = std::make_shared<Sub>(key, false);
    EXPECT_TRUE(hub.Add(s, 0).has_value());
    return s;
  }
  static Envelope Env(std::string_view type, std::string id, std::string text = {}) {
    Envelope e;
    e.type = std::string(type);
    e.id = std::move(id);
    e.from = "process";
    e.file = kHubDoc;
    e.text = std::move(text);
    return e;
  }
  static std::vector<std::string> Drain(const SubPtr& s) {
    std::vector<std::string> out;
    while (auto f = s->TryNext()) out.push_back(**f);
    return out;
  }
};

TEST_F(HubTest, AttachLimits) {
  std::vector<SubPtr> obs;
  for (int i = 0; i < 8; ++i) obs.push_back(Observer());
  auto ninth = std::make_shared<Sub>(kHubDoc, false);
  auto r = hub.Add(ninth, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "too many wire subscribers");
  // A handler still attaches beside 8 observers; a second one does not.
  auto h1 = std::make_shared<Sub>(kHubDoc, true, "jsonl");
  ASSERT_TRUE(hub.Add(h1, 0));
  auto h2 = std::make_shared<Sub>(kHubDoc, true);
  auto r2 = hub.Add(h2, 0);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().message(), "a handler is already attached");
  EXPECT_EQ(hub.HandlerMode(kHubDoc), std::make_pair(std::string("jsonl"), true));
  hub.Remove(h1);
  hub.Remove(h1);  // twice is harmless
  EXPECT_TRUE(h1->Stopped());
  ASSERT_TRUE(hub.Add(h2, 0));
  EXPECT_EQ(hub.HandlerMode(kHubDoc), std::make_pair(std::string("raw"), true));
  // Beside a handler only 7 observers fit.
  hub.Remove(obs.back());
  hub.Remove(obs.front());
  EXPECT_TRUE(hub.Add(std::make_shared<Sub>(kHubDoc, false), 0));
  EXPECT_FALSE(hub.Add(std::make_shared<Sub>(kHubDoc, false), 0));
}

TEST_F(HubTest, FanOutFrameBytesAndSender) {
  auto a = Observer();
  auto b = Observer();
  auto h = std::make_shared<Sub>(kHubDoc, true, "jsonl");
  ASSERT_TRUE(hub.Add(h, 0));
  Envelope e = Env(kTypeStatus, "r1", "<b>");
  e.payload = R"({"progress":0.5})";
  auto r = hub.Publish(kHubDoc, e);
  EXPECT_TRUE(r.published);
  EXPECT_EQ(r.handlers, 0);  // an outcome never goes back to the handler
  EXPECT_EQ(r.observers, 2);
  std::string want = "\ndata: {\"v\":1,\"type\":\"wire/status\",\"id\":\"r1\",\"from\":\"process\","
                     "\"file\":\"/abs/doc.html\",\"text\":\"<b>\",\"payload\":{\"progress\":0.5}}\n\n";
  auto got = Drain(a);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].substr(got[0].find('\n')), want);
  EXPECT_GE(std::stoll(got[0].substr(4)),
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now().time_since_epoch()).count());
  EXPECT_EQ(Drain(b).size(), 1u);
  EXPECT_TRUE(Drain(h).empty());
  // A page's request reaches the handler and the observers.
  Envelope req = Env(kTypeRequest, "r1");
  req.from = "page";
  r = hub.Publish(kHubDoc, req);
  EXPECT_EQ(r.handlers, 1);
  EXPECT_EQ(r.observers, 2);
  EXPECT_EQ(Drain(h).size(), 1u);
  Drain(a);
  Drain(b);
  // From the handler: it gets no copy; from anyone else: nothing at all.
  r = hub.PublishFromHandler(kHubDoc, h, Env(kTypeAck, "r1"));
  EXPECT_EQ(r.handlers, 0);
  EXPECT_EQ(r.observers, 2);
  EXPECT_TRUE(Drain(h).empty());
  r = hub.PublishFromHandler(kHubDoc, a, Env(kTypeAck, "r1"));
  EXPECT_FALSE(r.published);
  // Nobody on another document: nothing published, no channel made.
  r = hub.Publish("/abs/other.html", Env(kTypeStatus, "x"));
  EXPECT_FALSE(r.published);
  EXPECT_EQ(hub.Channels(), 1u);
  // A payload that is not JSON publishes nothing.
  Envelope bad = Env(kTypeStatus, "r2");
  bad.payload = "{";
  EXPECT_FALSE(hub.Publish(kHubDoc, bad).published);
}

TEST_F(HubTest, SilentReaderIsDropped) {
  auto silent = Observer();
  auto reader = Observer();
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(hub.Publish(kHubDoc, Env(kTypeStatus, "r")).observers, 2);
    Drain(reader);
  }
  EXPECT_FALSE(silent->Stopped());
  auto r = hub.Publish(kHubDoc, Env(kTypeStatus, "r"));
  EXPECT_EQ(r.observers, 1);
  EXPECT_TRUE(silent->Stopped());
  EXPECT_EQ(silent->Queued(), 0u);
  EXPECT_EQ(Drain(reader).size(), 1u);
  // Its place is free again.
  EXPECT_EQ(hub.Publish(kHubDoc, Env(kTypeStatus, "r")).observers, 1);
}

TEST_F(HubTest, AHandlerPostingOutcomesNonstopIsNeverDroppedAndGetsEveryCancel) {
  auto h = std::make_shared<Sub>(kHubDoc, true, "jsonl");
  ASSERT_TRUE(hub.Add(h, 0));
  auto page = Observer();
  auto page_frame = [](std::string_view type, std::string id) {
    Envelope e = Env(type, std::move(id));
    e.from = "page";
    return e;
  };
  ASSERT_EQ(hub.Publish(kHubDoc, page_frame(kTypeRequest, "run")).handlers, 1);
  // The helper prints far more than a queue holds; its handler reads none.
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(hub.Publish(kHubDoc, Env(kTypeStatus, "run", "line")).handlers, 0);
    Drain(page);
  }
  EXPECT_FALSE(h->Stopped());
  EXPECT_EQ(h->Queued(), 1u);
  // Requests fill its queue: past 32 they are refused, the handler stays.
  for (int i = 1; i < 40; ++i) {
    auto reach = hub.Publish(kHubDoc, page_frame(kTypeRequest, "q" + std::to_string(i)));
    EXPECT_EQ(reach.handlers, i < 32 ? 1 : 0) << i;
    Drain(page);
  }
  EXPECT_FALSE(h->Stopped());
  // A cancel still gets through, and is read after what came before it.
  EXPECT_EQ(hub.Publish(kHubDoc, page_frame(kTypeCancel, "run")).handlers, 1);
  auto got = Drain(h);
  ASSERT_EQ(got.size(), 33u);
  EXPECT_NE(got.back().find("\"type\":\"wire/cancel\",\"id\":\"run\""), std::string::npos) << got.back();
}

TEST_F(HubTest, EveryCancelOfAFloodOfCallsReachesTheHandler) {
  constexpr int kCalls = 1000;
  auto page_frame = [](std::string_view type, std::string id) {
    Envelope e = Env(type, std::move(id));
    e.from = "page";
    return e;
  };
  struct Case {
    const char* name;
    int unread_calls;   // calls still queued when the cancels come (the rest were read)
    int other_frames;   // frames that fill the rest of the queue meanwhile
  } cases[] = {
      {"every call read, the queue empty", 0, 0},
      {"every call read, the queue full of other calls", 0, 32},
      {"the last calls still queued, the queue full", 32, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hub hub(clock);
    auto h = std::make_shared<Sub>(kHubDoc, true, "jsonl");
    ASSERT_TRUE(hub.Add(h, 0));
    for (int i = 0; i < kCalls; ++i) {
      ASSERT_EQ(hub.Publish(kHubDoc, page_frame(kTypeRequest, fmt::format("c{}", i))).handlers, 1) << i;
      if (i < kCalls - c.unread_calls) Drain(h);
    }
    for (int i = 0; i < c.other_frames; ++i)
      ASSERT_EQ(hub.Publish(kHubDoc, page_frame(kTypeDescribe, fmt::format("d{}", i))).handlers, 1);
    // The queue is full: another call is refused.
    if (c.unread_calls + c.other_frames == static_cast<int>(kSubQueue)) {
      EXPECT_EQ(hub.Publish(kHubDoc, page_frame(kTypeRequest, "late")).handlers, 0);
    }
    for (int i = 0; i < kCalls; ++i)
      EXPECT_EQ(hub.Publish(kHubDoc, page_frame(kTypeCancel, fmt::format("c{}", i))).handlers, 1) << i;
    auto got = Drain(h);
    ASSERT_EQ(got.size(), static_cast<size_t>(c.unread_calls + c.other_frames + kCalls));
    // Every cancel, in order, after what came before.
    for (int i = 0; i < kCalls; ++i) {
      const std::string& f = got[c.unread_calls + c.other_frames + i];
      EXPECT_NE(f.find(fmt::format("\"type\":\"wire/cancel\",\"id\":\"c{}\"", i)), std::string::npos) << f;
    }
  }
}

TEST_F(HubTest, ACallThatEndedOrWasCancelledKeepsNoPlace) {
  auto h = std::make_shared<Sub>(kHubDoc, true, "jsonl");
  ASSERT_TRUE(hub.Add(h, 0));
  auto page_frame = [](std::string_view type, std::string id) {
    Envelope e = Env(type, std::move(id));
    e.from = "page";
    return e;
  };
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(hub.Publish(kHubDoc, page_frame(kTypeRequest, fmt::format("c{}", i))).handlers, 1);
    Drain(h);
  }
  // The first 32 end; the rest are cancelled once.
  for (int i = 0; i < 32; ++i) hub.PublishFromHandler(kHubDoc, h, Env(kTypeDone, fmt::format("c{}", i)));
  for (int i = 32; i < 64; ++i) ASSERT_EQ(hub.Publish(kHubDoc, page_frame(kTypeCancel, fmt::format("c{}", i))).handlers, 1);
  // Cancels of ended or cancelled calls share the room of unknown ones.
  int reached = 0;
  for (int i = 0; i < 64; ++i) reached += hub.Publish(kHubDoc, page_frame(kTypeCancel, fmt::format("c{}", i))).handlers;
  EXPECT_EQ(reached, static_cast<int>(kSubCancelRoom));
}

TEST_F(HubTest, RetainedOutcomesReplayOnReconnect) {
  auto a = Observer();
  hub.Publish(kHubDoc, Env(kTypeStatus, "r1"));
  clock.Advance(seconds(1));
  auto first = hub.Publish(kHubDoc, Env(kTypeDone, "r1", "first"));
  EXPECT_EQ(first.observers, 1);
  clock.Advance(seconds(1));
  EXPECT_EQ(hub.Publish(kHubDoc, Env(kTypeError, "r1", "second")).observers, 1);  // live, not retained
  auto live = Drain(a);
  ASSERT_EQ(live.size(), 3u);
  EXPECT_EQ(hub.Retained(kHubDoc), 1u);
  // A page that saw the status only gets the first outcome; one that saw
  // everything gets nothing; a fresh page gets a fresh cursor and nothing.
  int64_t status_seq = std::stoll(live[0].substr(4));
  int64_t last_seq = std::stoll(live[2].substr(4));
  auto b = std::make_shared<Sub>(kHubDoc, false);
  auto got = hub.Add(b, status_seq);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->cursor, status_seq);
  ASSERT_EQ(got->replay.size(), 1u);
  EXPECT_EQ(*got->replay[0], live[1]);
  auto c = std::make_shared<Sub>(kHubDoc, false);
  got = hub.Add(c, last_seq);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->replay.empty());
  auto d = std::make_shared<Sub>(kHubDoc, false);
  got = hub.Add(d, 0);
  ASSERT_TRUE(got);
  EXPECT_GT(got->cursor, last_seq);
  EXPECT_TRUE(got->replay.empty());
  hub.ForgetTerminal(kHubDoc, "r1");
  EXPECT_EQ(hub.Retained(kHubDoc), 0u);
  EXPECT_EQ(hub.TerminalBytes(), 0);
}

TEST_F(HubTest, OutcomeKeptWhenTheOnlyStreamDropped) {
  auto a = Observer();
  auto cursor = hub.Publish(kHubDoc, Env(kTypeStatus, "run"));
  (void)cursor;
  int64_t seen = std::stoll(Drain(a)[0].substr(4));
  hub.Remove(a);
  EXPECT_EQ(hub.Channels(), 0u);
  // Progress with nobody listening goes nowhere; the outcome waits.
  EXPECT_FALSE(hub.Publish(kHubDoc, Env(kTypeStatus, "run")).published);
  EXPECT_EQ(hub.Channels(), 0u);
  auto r = hub.Publish(kHubDoc, Env(kTypeDone, "run", "rewritten"));
  EXPECT_EQ(r.observers, 0);
  EXPECT_EQ(hub.Retained(kHubDoc), 1u);
  // An outcome without an id is not kept.
  EXPECT_FALSE(hub.Publish("/abs/b.html", Env(kTypeDone, "")).published);
  auto back = std::make_shared<Sub>(kHubDoc, false);
  auto got = hub.Add(back, seen);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->replay.size(), 1u);
  EXPECT_NE(got->replay[0]->find("\"text\":\"rewritten\""), std::string::npos);
  // It still ages out with nobody attached.
  hub.Remove(back);
  clock.Advance(seconds(301));
  Observer("/abs/other.html");
  EXPECT_EQ(hub.Retained(kHubDoc), 0u);
  EXPECT_EQ(hub.Channels(), 1u);
}

TEST_F(HubTest, RetentionLimits) {
  auto a = Observer();
  for (int i = 1; i <= 33; ++i) {
    hub.Publish(kHubDoc, Env(kTypeDone, "r" + std::to_string(i)));
    Drain(a);
    clock.Advance(seconds(1));
  }
  EXPECT_EQ(hub.Retained(kHubDoc), 32u);
  // r1 went first: a replay from the start holds r2..r33.
  auto b = std::make_shared<Sub>(kHubDoc, false);
  auto got = hub.Add(b, 1);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->replay.size(), 32u);
  for (const auto& f : got->replay) EXPECT_EQ(f->find("\"id\":\"r1\","), std::string::npos);
  // 300 s after r33 everything but r33 is too old at the next sweep.
  clock.Advance(seconds(299));
  hub.Remove(b);
  EXPECT_EQ(hub.Retained(kHubDoc), 1u);
  clock.Advance(seconds(2));
  Observer();
  EXPECT_EQ(hub.Retained(kHubDoc), 0u);
  EXPECT_EQ(hub.TerminalBytes(), 0);
}

TEST_F(HubTest, HubWideByteLimit) {
  const std::string big((1 << 20) - 200, 'x');  // eight fit, nine do not
  int64_t total = 0;
  for (int i = 0; i < 9; ++i) {
    std::string file = "/abs/d" + std::to_string(i) + ".html";
    auto r = hub.Publish(file, Env(kTypeDone, "r", big));
    EXPECT_TRUE(r.published);
    clock.Advance(seconds(1));
    if (i < 8) total = hub.TerminalBytes();
  }
  EXPECT_LE(hub.TerminalBytes(), kRetainBytes);
  EXPECT_EQ(hub.Retained("/abs/d0.html"), 0u);  // earliest evicted, channel gone
  EXPECT_EQ(hub.Retained("/abs/d8.html"), 1u);
  EXPECT_EQ(hub.Channels(), 8u);
  EXPECT_EQ(hub.TerminalBytes(), total);  // one in, one out of equal size
}

TEST_F(HubTest, SequenceNumbersWhenTheClockGoesBack) {
  auto a = Observer();
  auto seq = [&] {
    hub.Publish(kHubDoc, Env(kTypeStatus, "r"));
    return std::stoll(Drain(a)[0].substr(4));
  };
  int64_t s1 = seq();
  int64_t s2 = seq();  // clock stands still
  EXPECT_EQ(s2, s1 + 1);
  clock.Set(clock.Now() - seconds(3600));
  EXPECT_EQ(seq(), s2 + 1);
  clock.Set(clock.Now() + seconds(7200));
  EXPECT_GT(seq(), s2 + 1000);
}

TEST_F(HubTest, RejectNamedForRawHandler) {
  auto obs = Observer();
  Envelope req = Env(kTypeRequest, "q1");
  req.from = "page";
  req.helper = "summarise";
  EXPECT_EQ(hub.RejectNamedForRawHandler(kHubDoc, req), std::make_pair(false, 0));  // no handler
  auto h = std::make_shared<Sub>(kHubDoc, true);
  ASSERT_TRUE(hub.Add(h, 0));
  EXPECT_EQ(hub.RejectNamedForRawHandler(kHubDoc, req), std::make_pair(true, 1));
  EXPECT_TRUE(Drain(h).empty());
  auto got = Drain(obs);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find("data: {\"v\":1,\"type\":\"wire/error\",\"id\":\"q1\",\"from\":\"process\","
                        "\"file\":\"/abs/doc.html\",\"helper\":\"summarise\",\"text\":\"this handler does not "
                        "support named helpers\",\"payload\":{\"source\":\"host\",\"code\":"
                        "\"helper_protocol_unsupported\"}}\n\n"),
            std::string::npos);
  EXPECT_EQ(hub.Retained(kHubDoc), 1u);
  hub.Remove(h);
  auto j = std::make_shared<Sub>(kHubDoc, true, "jsonl");
  ASSERT_TRUE(hub.Add(j, 0));
  EXPECT_EQ(hub.RejectNamedForRawHandler(kHubDoc, req), std::make_pair(false, 0));
}

TEST_F(HubTest, BindingTransitionsCloseAndShutdown) {
  auto o1 = Observer();
  auto o2 = Observer();
  auto h = std::make_shared<Sub>(kHubDoc, true);
  ASSERT_TRUE(hub.Add(h, 0));
  hub.Publish(kHubDoc, Env(kTypeDone, "r"));
  hub.TransitionBinding(kHubDoc, true);
  EXPECT_TRUE(o1->Stopped());
  EXPECT_TRUE(o2->Stopped());
  EXPECT_FALSE(h->Stopped());
  EXPECT_EQ(h->Queued(), 0u);
  EXPECT_EQ(hub.Retained(kHubDoc), 0u);
  hub.TransitionBinding(kHubDoc, false);
  EXPECT_TRUE(h->Stopped());
  EXPECT_EQ(hub.Channels(), 0u);

  auto o3 = Observer();
  hub.Publish(kHubDoc, Env(kTypeDone, "r"));
  hub.CloseChannel(kHubDoc);
  EXPECT_TRUE(o3->Stopped());
  EXPECT_EQ(hub.Channels(), 0u);
  EXPECT_EQ(hub.TerminalBytes(), 0);

  auto o4 = Observer();
  hub.Shutdown();
  hub.Shutdown();
  EXPECT_TRUE(o4->Stopped());
  auto late = hub.Add(std::make_shared<Sub>(kHubDoc, false), 0);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "shutting down");
  EXPECT_FALSE(hub.Publish(kHubDoc, Env(kTypeDone, "r")).published);
}

TEST(Envelope, EncodeDecode) {
  auto e = Decode(R"({"type":"wire/request","id":"a","helper":"ai-edit","payload":{ "b" : [1, 2.50, "<x>"] },"zz":3})");
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->type, "wire/request");
  EXPECT_EQ(*e->payload, R"({"b":[1,2.50,"<x>"]})");
  e->file = "/f";
  EXPECT_EQ(Encode(*e), R"({"v":1,"type":"wire/request","id":"a","file":"/f","helper":"ai-edit","payload":{"b":[1,2.50,"<x>"]}})");
  EXPECT_FALSE(Decode("[1]"));
  EXPECT_FALSE(Decode(R"({"type":5})"));
  EXPECT_FALSE(Decode("{"));
  EXPECT_TRUE(IsTerminal(Envelope{.type = "wire/done"}));
  EXPECT_FALSE(IsTerminal(Envelope{.type = "wire/done/"}));
}

}  // namespace
}  // namespace fernwick::wire
