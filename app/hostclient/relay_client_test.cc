#include "app/hostclient/relay_client.h"

#include <gtest/gtest.h>

#include "app/hostwire/host_action.h"

namespace fernwick::app::hostclient {
namespace {

model::HostSnapshot Snap(int64_t rev, std::string epoch) {
  model::HostSnapshot s;
  s.rev = rev;
  s.epoch = std::move(epoch);
  return s;
}

// A client that answers at once from what the test put in it.
class ScriptedClient : public HostClient {
 public:
  std::optional<model::HostSnapshot> snapshot;
  std::vector<std::string> calls;
  std::map<int, SnapshotListener> listeners;
  int next = 0;
  std::function<void()> epochChanged;
  bool holdLoad = false;  // a load waits in held until the test answers it
  std::function<void(LoadResult)> held;

  void load(std::function<void(LoadResult)> done) override {
    calls.push_back("load");
    if (holdLoad) {
      held = std::move(done);
      return;
    }
    if (snapshot) return done(*snapshot);
    done(std::unexpected(LoopbackRefusals::unreachable()));
  }
  void perform(const HostAction&, std::function<void(HostOutcome)> done) override {
    calls.push_back("perform");
    done({HostOutcome::refused{{"mine", ""}}});
  }
  void check(const HostAction&, std::function<void(CheckResult)> done) override {
    calls.push_back("check");
    done(HostCheckAnswer{"a"});
  }
  std::shared_ptr<HostSubscription> subscribe(SnapshotListener l) override {
    calls.push_back("subscribe");
    int key = ++next;
    listeners[key] = std::move(l);
    return std::make_shared<HostSubscription>([this, key] { listeners.erase(key); });
  }
  void folderHistory(const std::string&, const std::optional<std::string>&,
                     std::function<void(std::optional<model::HistoryPage>)> done) override {
    calls.push_back("history");
    done(model::HistoryPage{{}, "n"});
  }
  void emit(const model::HostSnapshot& s) {
    auto copy = listeners;
    for (auto& [k, l] : copy) l(s);
  }
};

struct Attached {
  std::shared_ptr<ScriptedClient> client = std::make_shared<ScriptedClient>();
};

class Relay : public ::testing::Test {
 protected:
  Relay() {
    relay->onRestart = [this] { ++restarts; };
    relay->onRestartRequested = [this] { ++restartRequests; };
    sub = relay->subscribe([this](const model::HostSnapshot& s) {
      heard.push_back(std::to_string(s.rev) + s.epoch + (s.hostStopped ? " stopped" : ""));
    });
  }
  std::shared_ptr<ScriptedClient> Attach(std::optional<model::HostSnapshot> first) {
    auto c = std::make_shared<ScriptedClient>();
    c->snapshot = std::move(first);
    bool done = false;
    relay->attach(c, [c](std::function<void()> run) { c->epochChanged = std::move(run); }, [&] { done = true; });
    EXPECT_TRUE(done);
    return c;
  }
  template <class T, class Op>
  T Now(Op op) {
    std::optional<T> got;
    op([&](T v) { got = std::move(v); });
    EXPECT_TRUE(got.has_value());
    return std::move(*got);
  }

  std::shared_ptr<RelayHostClient> relay = RelayHostClient::Make();
  std::shared_ptr<HostSubscription> sub;
  int restarts = 0, restartRequests = 0;
  std::vector<std::string> heard;
};

TEST_F(Relay, AnswersForTheCoreWhileNoneIsAttached) {
  auto loaded = Now<LoadResult>([&](auto d) { relay->load(d); });
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, model::HostSnapshot{});
  auto done = Now<HostOutcome>([&](auto d) { relay->perform({HostAction::openDocument{"x"}}, d); });
  EXPECT_EQ(done, (HostOutcome{HostOutcome::refused{RelayUnreachable()}}));
  EXPECT_EQ(RelayUnreachable().text, "Fernwick isn't running.");
  EXPECT_TRUE(RelayUnreachable().retryable);
  auto checked = Now<CheckResult>([&](auto d) { relay->check({HostAction::openDocument{"x"}}, d); });
  EXPECT_EQ(checked, CheckResult(RelayUnreachable()));
  auto page = Now<std::optional<model::HistoryPage>>([&](auto d) { relay->folderHistory("f", std::nullopt, d); });
  EXPECT_FALSE(page);
  auto restart = Now<HostOutcome>([&](auto d) { relay->perform({HostAction::restartHost{}}, d); });
  EXPECT_EQ(restart, (HostOutcome{HostOutcome::done{model::HostSnapshot{}}}));
  EXPECT_EQ(restartRequests, 1);
}

TEST_F(Relay, ForwardsToTheAttachedClientButNeverRestartHost) {
  auto c = Attach(Snap(5, "e1"));
  EXPECT_EQ(Now<HostOutcome>([&](auto d) { relay->perform({HostAction::openDocument{"x"}}, d); }),
            (HostOutcome{HostOutcome::refused{{"mine", ""}}}));
  EXPECT_EQ(Now<CheckResult>([&](auto d) { relay->check({HostAction::openDocument{"x"}}, d); }),
            CheckResult(HostCheckAnswer{"a"}));
  EXPECT_TRUE(Now<std::optional<model::HistoryPage>>([&](auto d) { relay->folderHistory("f", "b", d); }));
  auto restart = Now<HostOutcome>([&](auto d) { relay->perform({HostAction::restartHost{}}, d); });
  EXPECT_EQ(restart, (HostOutcome{HostOutcome::done{Snap(5, "e1")}}));
  EXPECT_EQ(c->calls, (std::vector<std::string>{"load", "subscribe", "perform", "check", "history"}));
  // A failing load passes through; last stays.
  c->snapshot.reset();
  EXPECT_FALSE(Now<LoadResult>([&](auto d) { relay->load(d); }));
  EXPECT_EQ(relay->last(), Snap(5, "e1"));
}

TEST_F(Relay, RestartsAreAnnouncedOnceEach) {
  auto first = Attach(Snap(5, "e1"));
  EXPECT_EQ(restarts, 0);
  relay->hostGone();
  EXPECT_EQ(restarts, 1);
  auto second = Attach(Snap(2, "e2"));
  EXPECT_EQ(restarts, 1);
  auto third = Attach(Snap(1, "e3"));  // replaces a client still attached
  EXPECT_EQ(restarts, 2);
  third->epochChanged();
  EXPECT_EQ(restarts, 3);
  second->epochChanged();  // the hook of a replaced client still counts once
  EXPECT_EQ(restarts, 4);
  EXPECT_TRUE(second->listeners.empty());
  EXPECT_EQ(first->listeners.size(), 0u);
  EXPECT_EQ(third->listeners.size(), 1u);
}

TEST_F(Relay, TheNewerSnapshotWinsAndAnotherEpochAlwaysPasses) {
  auto c = Attach(Snap(5, "e1"));
  c->emit(Snap(5, "e1"));  // equal revision passes
  c->emit(Snap(4, "e1"));  // older: dropped
  c->emit(Snap(6, "e1"));
  relay->hostGone();
  EXPECT_TRUE(relay->last().hostStopped);
  auto loaded = Now<LoadResult>([&](auto d) { relay->load(d); });
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->hostStopped);
  EXPECT_TRUE(c->listeners.empty());
  auto next = Attach(Snap(1, "e2"));
  EXPECT_EQ(heard, (std::vector<std::string>{"5e1", "5e1", "6e1", "6e1 stopped", "1e2"}));
  EXPECT_FALSE(relay->last().hostStopped);
}

// The stream opens only once the first load has answered, and only for the
// client still attached then: a client replaced or a core gone before its
// load answered never opens one.
TEST_F(Relay, TheStreamOpensAfterTheFirstLoadForTheClientStillAttached) {
  struct Case {
    const char* name;
    std::function<void(RelayHostClient&)> meanwhile;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"nothing", [](RelayHostClient&) {}, {"load", "subscribe"}},
      {"core gone", [](RelayHostClient& r) { r.hostGone(); }, {"load"}},
      {"another client", [](RelayHostClient& r) { r.attach(std::make_shared<ScriptedClient>(), [](auto) {}, {}); },
       {"load"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = RelayHostClient::Make();
    auto client = std::make_shared<ScriptedClient>();
    client->holdLoad = true;
    bool done = false;
    r->attach(client, [](auto) {}, [&] { done = true; });
    EXPECT_EQ(client->calls, (std::vector<std::string>{"load"}));
    c.meanwhile(*r);
    client->held(Snap(3, "e1"));
    EXPECT_TRUE(done);
    EXPECT_EQ(client->calls, c.calls);
    EXPECT_EQ(client->listeners.size(), c.calls.size() - 1);
  }
}

// The client's snapshot reaches every listener and the relay's last as
// the one snapshot, not a copy each; a listener that only reads is handed
// the same. One going away meanwhile changes none of them.
TEST_F(Relay, EveryListenerIsHandedTheClientsOneSnapshot) {
  auto c = Attach(Snap(5, "e1"));
  std::vector<SharedSnapshot> kept;
  std::vector<const model::HostSnapshot*> read;
  auto keeper = relay->subscribe([&](const SharedSnapshot& s) { kept.push_back(s); });
  auto reader = relay->subscribe([&](const model::HostSnapshot& s) { read.push_back(&s); });
  const auto sent = std::make_shared<const model::HostSnapshot>(Snap(6, "e1"));
  for (auto& [key, listener] : std::map<int, SnapshotListener>(c->listeners)) listener(sent);
  ASSERT_EQ(kept.size(), 1u);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(kept[0], sent);
  EXPECT_EQ(read[0], sent.get());
  EXPECT_EQ(&relay->last(), sent.get());
  relay->hostGone();  // the stopped snapshot is a new one; the one sent stays as it was
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(kept[1]->hostStopped);
  EXPECT_FALSE(sent->hostStopped);
  EXPECT_EQ(kept[1]->rev, 6);
}

TEST_F(Relay, SubscriptionsEndOnce) {
  auto c = Attach(Snap(5, "e1"));
  auto other = relay->subscribe([&](const model::HostSnapshot&) { heard.push_back("other"); });
  other->cancel();
  other->cancel();
  c->emit(Snap(6, "e1"));
  EXPECT_EQ(heard, (std::vector<std::string>{"5e1", "6e1"}));
  std::weak_ptr<RelayHostClient> w = relay;
  relay.reset();
  EXPECT_TRUE(w.expired());
  sub->cancel();  // after the relay is gone: nothing
}

}  // namespace
}  // namespace fernwick::app::hostclient
