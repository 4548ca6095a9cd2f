// The loopback client against a fake shell interface on 127.0.0.1: the
// requests it sends and how it takes every kind of answer. The run loop runs
// on a FakeClock, so that lookup and reopening delays are checked exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "app/coding/date.h"
#include "app/hostclient/fake_shell_testing.h"
#include "app/hostclient/loopback_client.h"
#include "app/hostclient/relay_client.h"
#include "app/hostclient/snapshot_testing.h"
#include "app/hostwire/host_action.h"

namespace fernwick::app::hostclient {
namespace {

using namespace std::chrono_literals;
using testing::FakeShell;
using testing::SeenRequest;
using testing::SnapshotJSON;
using testing::SnapshotLine;

const std::string kSecret(64, 'c');

HostAction OpenDocument(std::string id) { return {HostAction::openDocument{std::move(id)}}; }

class FakeCore : public ::testing::Test {
 protected:
  FakeCore() {
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
    ::setenv("TZ", "UTC", 1);
  }
  ~FakeCore() override {
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
  }

  std::shared_ptr<LoopbackHostClient> Make(std::vector<double> lookups = {0.2, 0.5, 1, 2},
                                           size_t maxLine = LoopbackHostClient::kMaxLineBytes,
                                           std::vector<double> reconnects = {0.25, 0.5, 1, 2, 4}) {
    auto c = LoopbackHostClient::Make(loop, shell.port(), kSecret, NetworkConfiguration::makeEphemeral(),
                                      [this] { return "ID-" + std::to_string(++ids); }, std::move(lookups),
                                      std::move(reconnects), maxLine);
    c->log = [this](std::string_view line) { logged.emplace_back(line); };
    return c;
  }

  // Runs the loop until done, moving the clock to each timer that falls due.
  bool Drive(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      loop.RunUntil([&] { return done() || loop.NextDue().has_value(); }, 20ms);
      if (!done() && loop.NextDue()) loop.Advance(clock, *loop.NextDue() - loop.Now());
    }
    return true;
  }
  // Runs the loop (clock held) until done.
  bool Until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!loop.RunUntil(done, 20ms))
      if (std::chrono::steady_clock::now() >= until) return false;
    return true;
  }
  loop::Duration NextIn() { return loop.NextDue() ? *loop.NextDue() - loop.Now() : loop::Duration::max(); }

  template <class T>
  std::optional<T> Await(const std::function<void(std::function<void(T)>)>& op) {
    std::optional<T> got;
    op([&](T v) { got = std::move(v); });
    EXPECT_TRUE(Drive([&] { return got.has_value(); }));
    return got;
  }
  std::optional<HostOutcome> Perform(LoopbackHostClient& c, const HostAction& a) {
    return Await<HostOutcome>([&](auto done) { c.perform(a, done); });
  }

  base::FakeClock clock;
  loop::Loop loop{clock};
  FakeShell shell;
  int ids = 0;
  std::vector<std::string> logged;
};

HostRefusal RefusalOf(const std::optional<HostOutcome>& o) {
  if (!o || !std::holds_alternative<HostOutcome::refused>(o->value)) return {"<not refused>", ""};
  return std::get<HostOutcome::refused>(o->value).refusal;
}

TEST_F(FakeCore, RequestsCarryTheSecretAndNoCookieAndSkipTheProxy) {
  shell.SetRoute([](http::ResponseWriter& w, http::Request&, const SeenRequest& s) {
    w.header().Set("Set-Cookie", "a=b");
    if (s.target == "/shell/v1/snapshot") return FakeShell::Reply(w, 200, SnapshotJSON(3));
    FakeShell::Reply(w, 200, R"({"ok":true,"rev":4,"snapshot":)" + SnapshotJSON(4) + "}");
  });
  auto c = Make();
  auto loaded = Await<LoadResult>([&](auto done) { c->load(done); });
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ((*loaded)->rev, 3);
  auto done = Perform(*c, OpenDocument("d1"));
  ASSERT_TRUE(done && std::holds_alternative<HostOutcome::done>(done->value));
  EXPECT_EQ(std::get<HostOutcome::done>(done->value).snapshot.rev, 4);
  auto seen = shell.Seen();
  ASSERT_EQ(seen.size(), 2u);
  for (const SeenRequest& s : seen) {
    EXPECT_EQ(s.authorization, "Bearer " + kSecret);
    EXPECT_EQ(s.accept, "application/json");
    EXPECT_EQ(s.cookie, "");
  }
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].contentType, "");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].target, "/shell/v1/actions");
  EXPECT_EQ(seen[1].contentType, "application/json");
  EXPECT_EQ(seen[1].body, R"({"args":{"id":"d1"},"id":"ID-1","type":"document.open"})");
}

TEST_F(FakeCore, LostAnswersArePolledForByTheActionsId) {
  struct Case {
    const char* name;
    std::function<void(http::ResponseWriter&)> lookup;
    size_t lookups;
    HostRefusal refusal;
  };
  HostRefusal stillRunning{"still-running", "Still working.", true};
  HostRefusal unreachable = LoopbackRefusals::unreachable();
  const Case cases[] = {
      {"still running every time",
       [](http::ResponseWriter& w) {
         FakeShell::Reply(w, 409, R"({"ok":false,"error":{"code":"still-running","text":"Still working.","retryable":true}})");
       },
       4, stillRunning},
      {"never answered", [](http::ResponseWriter& w) { FakeShell::Drop(w); }, 4, unreachable},
      {"unknown id", [](http::ResponseWriter& w) { FakeShell::Reply(w, 404, "{}"); }, 1,
       LoopbackRefusals::interrupted()},
      {"refused", [](http::ResponseWriter& w) { FakeShell::Reply(w, 409, R"({"error":{"code":"x"}})"); }, 1,
       {"x", "", false}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    shell.SetRoute([&](http::ResponseWriter& w, http::Request&, const SeenRequest& s) {
      if (s.method == "POST") return FakeShell::Drop(w);
      if (s.target.starts_with("/shell/v1/actions/")) return k.lookup(w);
      FakeShell::Reply(w, 503, "");
    });
    const size_t before = shell.Count("/shell/v1/actions/");
    const size_t loadsBefore = shell.Count("/shell/v1/snapshot");
    auto c = Make();
    auto got = Perform(*c, OpenDocument("d1"));
    EXPECT_EQ(RefusalOf(got), k.refusal);
    EXPECT_EQ(shell.Count("/shell/v1/actions/") - before, k.lookups);
    EXPECT_EQ(shell.Count("/shell/v1/actions/ID-1"), shell.Count("/shell/v1/actions/"));
    // Only an unknown id reloads the snapshot, once.
    EXPECT_EQ(shell.Count("/shell/v1/snapshot") - loadsBefore, k.refusal.code == "interrupted" ? 1u : 0u);
    shell.SetRoute({});
    ids = 0;
  }
  // Without delays a lost answer is unreachable at once.
  shell.SetRoute([](http::ResponseWriter& w, http::Request&, const SeenRequest&) { FakeShell::Drop(w); });
  const size_t before = shell.Count("/shell/v1/actions/");
  auto c = Make({});
  EXPECT_EQ(RefusalOf(Perform(*c, OpenDocument("d1"))), LoopbackRefusals::unreachable());
  EXPECT_EQ(shell.Count("/shell/v1/actions/"), before);
}

TEST_F(FakeCore, LookupsWaitTheirDelays) {
  shell.SetRoute([](http::ResponseWriter& w, http::Request&, const SeenRequest&) { FakeShell::Drop(w); });
  auto c = Make();
  std::optional<HostOutcome> got;
  c->perform(OpenDocument("d1"), [&](HostOutcome o) { got = std::move(o); });
  for (double d : {0.2, 0.5, 1.0, 2.0}) {
    ASSERT_TRUE(Until([&] { return loop.NextDue().has_value(); }));
    EXPECT_EQ(NextIn(), loop::Seconds(d));
    loop.Advance(clock, NextIn());
  }
  ASSERT_TRUE(Until([&] { return got.has_value(); }));
  EXPECT_EQ(RefusalOf(got), LoopbackRefusals::unreachable());
}

TEST_F(FakeCore, AnswersOfEveryKind) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    HostRefusal refusal;
  };
  HostRefusal whole{"confirm-needed", "Sure?", true, "path", "f1", {"a.html"}, hostwire::SyncCounts{1, 2, 3},
                    {"run"}};
  const Case cases[] = {
      {"refusal with only a code", 409, R"({"error":{"code":"x"}})", {"x", "", false}},
      {"whole refusal", 409,
       R"({"ok":false,"error":{"code":"confirm-needed","text":"Sure?","retryable":true,"field":"path","subjectID":"f1",)"
       R"("documents":["a.html"],"counts":{"toUpload":1,"toDownload":2,"differ":3},"running":["run"]}})",
       whole},
      {"refusal without code", 409, R"({"error":{"text":"t"}})", LoopbackRefusals::hostError()},
      {"409 not JSON", 409, "oops", LoopbackRefusals::hostError()},
      {"500", 500, R"({"error":{"code":"x"}})", LoopbackRefusals::hostError()},
      {"redirect not followed", 302, "", LoopbackRefusals::hostError()},
      {"200 without snapshot, none held", 200, R"({"ok":true})", LoopbackRefusals::hostError()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    shell.SetRoute([&](http::ResponseWriter& w, http::Request&, const SeenRequest& s) {
      if (s.target == "/elsewhere") return FakeShell::Reply(w, 200, R"({"ok":true,"snapshot":)" + SnapshotJSON(1) + "}");
      w.header().Set("Location", "/elsewhere");
      FakeShell::Reply(w, k.status, k.body);
    });
    auto c = Make();
    EXPECT_EQ(RefusalOf(Perform(*c, OpenDocument("d1"))), k.refusal);
    auto checked = Await<CheckResult>([&](auto done) { c->check(OpenDocument("d1"), done); });
    ASSERT_TRUE(checked);
    ASSERT_TRUE(std::holds_alternative<HostRefusal>(*checked));
    EXPECT_EQ(std::get<HostRefusal>(*checked), k.refusal);
  }
  EXPECT_EQ(shell.Count("/elsewhere"), 0u);
}

TEST_F(FakeCore, ChecksGiveTheCoresPreview) {
  struct Case {
    const char* name;
    std::string preview;
    std::optional<HostCheckAnswer> answer;
  };
  const Case cases[] = {
      {"empty", "{}", HostCheckAnswer{}},
      {"whole",
       R"({"address":"a.localhost","name":"n","path":"~/p","sharedService":"s",)"
       R"("warnings":[{"code":"contains-trusted","text":"t","names":["a","b"]},{"code":"bare"}]})",
       HostCheckAnswer{"a.localhost", "n", "~/p", {{"contains-trusted", "t", {"a", "b"}}, {"bare", "", {}}}, "s"}},
      {"warning without code", R"({"warnings":[{"text":"t"}]})", std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    shell.SetRoute([&](http::ResponseWriter& w, http::Request&, const SeenRequest&) {
      FakeShell::Reply(w, 200, R"({"ok":true,"preview":)" + k.preview + "}");
    });
    auto c = Make();
    auto checked = Await<CheckResult>([&](auto done) { c->check({HostAction::trustFolder{"n", "~/p", {}}}, done); });
    ASSERT_TRUE(checked);
    if (k.answer) {
      ASSERT_TRUE(std::holds_alternative<HostCheckAnswer>(*checked));
      EXPECT_EQ(std::get<HostCheckAnswer>(*checked), *k.answer);
    } else {
      ASSERT_TRUE(std::holds_alternative<HostRefusal>(*checked));
      EXPECT_EQ(std::get<HostRefusal>(*checked), LoopbackRefusals::hostError());
    }
  }
  // A lost check is unreachable at once, without lookups.
  shell.SetRoute([](http::ResponseWriter& w, http::Request&, const SeenRequest&) { FakeShell::Drop(w); });
  auto c = Make();
  auto lost = Await<CheckResult>([&](auto done) { c->check(OpenDocument("d1"), done); });
  ASSERT_TRUE(lost && std::holds_alternative<HostRefusal>(*lost));
  EXPECT_EQ(std::get<HostRefusal>(*lost), LoopbackRefusals::unreachable());
  EXPECT_EQ(shell.Count("/shell/v1/actions/"), 0u);
  // Actions without a wire form are never sent.
  const size_t sent = shell.Seen().size();
  EXPECT_EQ(RefusalOf(Perform(*c, {HostAction::restartHost{}})), LoopbackRefusals::notYet());
  EXPECT_EQ(shell.Seen().size(), sent);
}

TEST_F(FakeCore, AnOlderAnswerLeavesTheNewerSnapshotHeld) {
  int rev = 10;
  shell.SetRoute([&](http::ResponseWriter& w, http::Request&, const SeenRequest& s) {
    if (s.target == "/shell/v1/snapshot") return FakeShell::Reply(w, 200, SnapshotJSON(rev));
    if (s.body.find("\"d1\"") != std::string::npos)
      return FakeShell::Reply(w, 200, R"({"ok":true,"snapshot":)" + SnapshotJSON(5) + "}");
    FakeShell::Reply(w, 200, R"({"ok":true})");
  });
  auto c = Make();
  std::vector<int64_t> heard;
  auto sub = c->subscribe([&](const model::HostSnapshot& s) { heard.push_back(s.rev); });
  ASSERT_TRUE(Await<LoadResult>([&](auto done) { c->load(done); }));
  auto older = Perform(*c, OpenDocument("d1"));
  ASSERT_TRUE(older && std::holds_alternative<HostOutcome::done>(older->value));
  EXPECT_EQ(std::get<HostOutcome::done>(older->value).snapshot.rev, 10);
  auto bare = Perform(*c, OpenDocument("d2"));
  ASSERT_TRUE(bare && std::holds_alternative<HostOutcome::done>(bare->value));
  EXPECT_EQ(std::get<HostOutcome::done>(bare->value).snapshot.rev, 10);
  EXPECT_EQ(heard, (std::vector<int64_t>{10}));
  // A load that fails gives the held snapshot.
  rev = -1;
  shell.SetRoute([](http::ResponseWriter& w, http::Request&, const SeenRequest&) { FakeShell::Reply(w, 500, ""); });
  auto held = Await<LoadResult>([&](auto done) { c->load(done); });
  ASSERT_TRUE(held && held->has_value());
  EXPECT_EQ((*held)->rev, 10);
  sub->cancel();
  auto none = Make();
  auto failed = Await<LoadResult>([&](auto done) { none->load(done); });
  ASSERT_TRUE(failed && !failed->has_value());
  EXPECT_EQ(failed->error(), LoopbackRefusals::unreachable());
}

TEST_F(FakeCore, FolderHistoryEncodesItsAddressAndConvertsThePage) {
  const std::string today = coding::WriteDate(std::chrono::system_clock::now());
  shell.SetRoute([&](http::ResponseWriter& w, http::Request&, const SeenRequest& s) {
    if (s.target.starts_with("/shell/v1/folders/gone")) return FakeShell::Reply(w, 404, "{}");
    if (s.target.starts_with("/shell/v1/folders/bad")) return FakeShell::Reply(w, 200, R"({"next":"c"})");
    FakeShell::Reply(w, 200,
                     R"({"entries":[{"id":"1","at":")" + today + R"(","kind":"uploaded","path":"~/a.html"},)"
                     R"({"id":"2","at":"2026-03-02T09:15:00Z","kind":"moved","path":"~/b.html"},)"
                     R"({"id":"3","at":"2026-03-02T09:15:00.250Z","kind":"conflict","path":"~/c.html"},)"
                     R"({"id":"4","at":"2026-03-02","kind":"settled","path":"~/d.html"}],"next":"4"})");
  });
  auto c = Make();
  using Page = std::optional<model::HistoryPage>;
  auto page = Await<Page>([&](auto done) { c->folderHistory("f1", std::string("x y+z/é"), done); });
  ASSERT_TRUE(page && page->has_value());
  const model::HistoryPage& p = **page;
  EXPECT_EQ(p.next, "4");
  ASSERT_EQ(p.entries.size(), 3u);
  EXPECT_EQ(p.entries[0].id, "1");
  EXPECT_EQ(p.entries[0].title, "Uploaded ~/a.html");
  EXPECT_EQ(p.entries[0].day, "Today");
  EXPECT_NE(p.entries[0].time, "");
  EXPECT_EQ(p.entries[0].detail, "");
  EXPECT_EQ(p.entries[1].title, "Conflict in ~/c.html");
  EXPECT_EQ(p.entries[1].time, "9:15 AM");
  EXPECT_EQ(p.entries[1].day, "Mar 2, 2026");
  EXPECT_EQ(p.entries[2].title, "Settled a conflict in ~/d.html");
  EXPECT_EQ(p.entries[2].time, "");
  EXPECT_EQ(p.entries[2].day, "");

  EXPECT_TRUE(Await<Page>([&](auto done) { c->folderHistory("f 1", std::nullopt, done); }).value());
  EXPECT_FALSE(Await<Page>([&](auto done) { c->folderHistory("gone", std::nullopt, done); }).value());
  EXPECT_FALSE(Await<Page>([&](auto done) { c->folderHistory("bad", std::nullopt, done); }).value());
  auto seen = shell.Seen();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].target, "/shell/v1/folders/f1/history?before=x%20y%2Bz%2F%C3%A9");
  EXPECT_EQ(seen[1].target, "/shell/v1/folders/f%201/history");
  // The page that did not read is logged once.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("entries"), std::string::npos) << logged[0];
}

// A stream route that answers each events request with the next body of a
// script (the last one repeats) and then ends the answer.
FakeShell::Route Script(std::vector<std::pair<int, std::string>> bodies) {
  auto next = std::make_shared<size_t>(0);
  auto mu = std::make_shared<std::mutex>();
  return [bodies, next, mu](http::ResponseWriter& w, http::Request&, const SeenRequest& s) {
    if (!s.target.starts_with("/shell/v1/events")) return FakeShell::Reply(w, 200, SnapshotJSON(1));
    std::pair<int, std::string> b;
    {
      std::lock_guard lk(*mu);
      b = bodies[std::min(*next, bodies.size() - 1)];
      ++*next;
    }
    FakeShell::Reply(w, b.first, b.second);
  };
}

TEST_F(FakeCore, TheStreamContinuesAfterTheHeldRevision) {
  shell.SetRoute(Script({{200, R"({"type":"ping"})" "\n" + SnapshotLine(57) + "\n"}, {200, ""}}));
  auto c = Make();
  std::vector<int64_t> heard;
  auto sub = c->subscribe([&](const model::HostSnapshot& s) { heard.push_back(s.rev); });
  ASSERT_TRUE(Until([&] { return loop.NextDue().has_value(); }));  // the stream ended
  EXPECT_EQ(heard, (std::vector<int64_t>{57}));
  EXPECT_EQ(NextIn(), loop::Seconds(0.25));
  loop.Advance(clock, NextIn());
  ASSERT_TRUE(shell.WaitCount("/shell/v1/events", 2));
  auto seen = shell.Seen();
  EXPECT_EQ(seen[0].target, "/shell/v1/events?since=0");
  EXPECT_EQ(seen[1].target, "/shell/v1/events?since=57");
  EXPECT_EQ(seen[1].authorization, "Bearer " + kSecret);
  sub->cancel();
}

TEST_F(FakeCore, AFailingStreamBacksOffToEveryFourSeconds) {
  shell.SetRoute(Script({{503, "no"}}));
  auto c = Make();
  auto sub = c->subscribe([](const model::HostSnapshot&) {});
  size_t opened = 1;
  for (double d : {0.25, 0.5, 1.0, 2.0, 4.0, 4.0, 4.0}) {
    ASSERT_TRUE(shell.WaitCount("/shell/v1/events", opened));
    ASSERT_TRUE(Until([&] { return loop.NextDue().has_value(); }));
    EXPECT_EQ(NextIn(), loop::Seconds(d)) << "after stream " << opened;
    loop.Advance(clock, NextIn());
    ++opened;
  }
  ASSERT_TRUE(shell.WaitCount("/shell/v1/events", opened));
  // The last listener leaving stops the stream and cancels the waiting reopen.
  ASSERT_TRUE(Until([&] { return loop.NextDue().has_value(); }));
  sub->cancel();
  loop.Advance(clock, 10s);
  Until([&] { return loop.Pending() == 0; });
  EXPECT_EQ(shell.Count("/shell/v1/events"), opened);
  EXPECT_FALSE(c->streamOpen());
  // A new listener opens at once and carries on the series.
  auto again = c->subscribe([](const model::HostSnapshot&) {});
  ASSERT_TRUE(shell.WaitCount("/shell/v1/events", opened + 1));
  ASSERT_TRUE(Until([&] { return loop.NextDue().has_value(); }));
  EXPECT_EQ(NextIn(), loop::Seconds(4));
  again->cancel();
}

TEST_F(FakeCore, ARefusedStreamIsReportedOnceAndNotReopened) {
  for (int status : {401, 403, 404}) {
    SCOPED_TRACE(status);
    FakeShell refusing;
    // Even a body that holds an event is no stream when it was refused.
    refusing.SetRoute(Script({{status, SnapshotLine(5) + "\n"}}));
    auto c = LoopbackHostClient::Make(loop, refusing.port(), kSecret, NetworkConfiguration::makeEphemeral(),
                                      [] { return std::string("ID"); }, {0.2}, {0.25});
    std::vector<std::string> lines;
    c->log = [&](std::string_view line) { lines.emplace_back(line); };
    std::vector<int> refused;
    c->onStreamRefused = [&](int s) { refused.push_back(s); };
    std::vector<int64_t> heard;
    auto sub = c->subscribe([&](const model::HostSnapshot& s) { heard.push_back(s.rev); });
    ASSERT_TRUE(Until([&] { return !refused.empty(); }));
    Until([&] { return loop.Pending() == 0; });
    loop.Advance(clock, 10s);
    Until([&] { return loop.Pending() == 0; });
    EXPECT_EQ(refused, std::vector<int>{status});
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(c->streamStopped());
    EXPECT_FALSE(loop.NextDue().has_value());
    EXPECT_EQ(lines, std::vector<std::string>{fmt::format(
                         "hostclient: the core refused the event stream ({}); it is not opened again", status)});
    // A new listener opens nothing either.
    sub->cancel();
    auto again = c->subscribe([](const model::HostSnapshot&) {});
    Until([&] { return loop.Pending() == 0; });
    EXPECT_EQ(refusing.Count("/shell/v1/events"), 1u);
    again->cancel();
  }
}

TEST_F(FakeCore, ByeStopsTheStreamForGoodWhileRequestsWork) {
  shell.SetRoute(Script({{200, SnapshotLine(3) + "\r\n\r\n" R"({"type":"bye","reason":"quit"})" "\n" + SnapshotLine(4) +
                                   "\n"}}));
  auto c = Make();
  std::vector<int64_t> heard;
  std::optional<std::string> ended;
  c->onEnded = [&](const std::string& r) { ended = r; };
  auto sub = c->subscribe([&](const model::HostSnapshot& s) { heard.push_back(s.rev); });
  ASSERT_TRUE(Until([&] { return ended.has_value(); }));
  EXPECT_EQ(*ended, "quit");
  EXPECT_EQ(heard, (std::vector<int64_t>{3}));
  EXPECT_TRUE(c->streamStopped());
  EXPECT_TRUE(c->state().ended);
  // Nothing reopens; requests still work.
  auto loaded = Await<LoadResult>([&](auto done) { c->load(done); });
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_FALSE(loop.NextDue().has_value());
  sub->cancel();
  auto again = c->subscribe([](const model::HostSnapshot&) {});
  Until([&] { return loop.Pending() == 0; });
  EXPECT_EQ(shell.Count("/shell/v1/events"), 1u);
  again->cancel();
}

TEST_F(FakeCore, CallbacksAndLinesThatAreNoEvents) {
  shell.SetRoute(Script({{200, "garbage\n" + SnapshotLine(1, "e1") + "\n" + SnapshotLine(1, "e2") + "\n" +
                                   R"({"type":"notice","id":"n","kind":"addedToTeam","name":"T"})" "\n"
                                   R"({"type":"openSettings","detail":"apps"})" "\n"
                                   R"({"type":"openURL","detail":"http://x.localhost/"})" "\n"
                                   R"({"type":"restartToUpdate"})" "\n" + SnapshotLine(9, "e2", 2) + "\n"}}));
  auto c = Make();
  std::vector<std::string> events;
  c->onNewEpoch = [&](const std::string& a, const std::string& b) { events.push_back("epoch " + a + ">" + b); };
  c->onNotice = [&](const HostNotice& n) { events.push_back("notice " + n.id + " " + n.name); };
  c->onOpenSettings = [&](model::SettingsPane p) { events.push_back(p == model::SettingsPane::apps ? "apps" : "?"); };
  c->onOpenURL = [&](const std::string& u) { events.push_back("url " + u); };
  c->onRestartToUpdate = [&] { events.push_back("restart"); };
  c->onUnsupported = [&](int64_t v) { events.push_back("unsupported " + std::to_string(v)); };
  auto sub = c->subscribe([&](const model::HostSnapshot& s) { events.push_back("show " + s.epoch); });
  ASSERT_TRUE(Until([&] { return c->streamStopped(); }));
  EXPECT_EQ(events, (std::vector<std::string>{"show e1", "epoch e1>e2", "show e2", "notice n T", "apps",
                                              "url http://x.localhost/", "restart", "unsupported 2"}));
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("data corrupted"), std::string::npos) << logged[0];
  sub->cancel();
}

TEST_F(FakeCore, AnEndlessLineEndsTheStreamAsAFailure) {
  http::Latch release;
  shell.SetRoute([&](http::ResponseWriter& w, http::Request& r, const SeenRequest& s) {
    if (!s.target.starts_with("/shell/v1/events")) return FakeShell::Reply(w, 200, "{}");
    w.WriteHeader(200);
    for (int i = 0; i < 64 && !r.context().Done(); ++i) {
      (void)w.Write(std::string(1024, 'x'));
      (void)w.Flush();
    }
    r.context().WaitFor(20s);  // ends when the client hangs up
  });
  auto c = Make({}, 4096);
  auto sub = c->subscribe([](const model::HostSnapshot&) {});
  ASSERT_TRUE(Until([&] { return loop.NextDue().has_value(); }));
  EXPECT_EQ(NextIn(), loop::Seconds(0.25));
  EXPECT_FALSE(c->streamOpen());
  sub->cancel();
}

TEST_F(FakeCore, WithoutReconnectDelaysEveryReopeningWaitsTwoSeconds) {
  shell.SetRoute(Script({{503, ""}}));
  auto c = Make({}, LoopbackHostClient::kMaxLineBytes, {});
  auto sub = c->subscribe([](const model::HostSnapshot&) {});
  for (size_t opened = 1; opened <= 3; ++opened) {
    ASSERT_TRUE(shell.WaitCount("/shell/v1/events", opened));
    ASSERT_TRUE(Until([&] { return loop.NextDue().has_value(); }));
    EXPECT_EQ(NextIn(), loop::Seconds(2));
    loop.Advance(clock, NextIn());
  }
  sub->cancel();
}

TEST_F(FakeCore, ALaterSnapshotVersionFromALoadStopsTheStreamForGood) {
  shell.SetRoute([](http::ResponseWriter& w, http::Request&, const SeenRequest& s) {
    if (s.target == "/shell/v1/snapshot") return FakeShell::Reply(w, 200, SnapshotJSON(3, "e1", 2));
    FakeShell::Reply(w, 503, "");
  });
  auto c = Make();
  std::optional<int64_t> unsupported;
  c->onUnsupported = [&](int64_t v) { unsupported = v; };
  auto loaded = Await<LoadResult>([&](auto done) { c->load(done); });
  ASSERT_TRUE(loaded && !loaded->has_value());
  EXPECT_EQ(loaded->error(), LoopbackRefusals::unreachable());
  EXPECT_EQ(unsupported, 2);
  EXPECT_TRUE(c->streamStopped());
  auto sub = c->subscribe([](const model::HostSnapshot&) {});
  Until([&] { return loop.Pending() == 0; });
  EXPECT_FALSE(c->streamOpen());
  EXPECT_EQ(shell.Count("/shell/v1/events"), 0u);
  sub->cancel();
}

TEST_F(FakeCore, DroppingTheClientEndsItsStream) {
  std::promise<void> hungUp;
  shell.SetRoute([&](http::ResponseWriter& w, http::Request& r, const SeenRequest&) {
    w.WriteHeader(200);
    // Far more than the client takes while its loop is held.
    const std::string ping = std::string(R"({"type":"ping"})") + "\n";
    std::string block;
    while (block.size() < 64 * 1024) block += ping;
    while (!r.context().Done() && w.Write(block) && w.Flush()) {
    }
    hungUp.set_value();
  });
  auto c = Make();
  auto sub = c->subscribe([](const model::HostSnapshot&) {});
  ASSERT_TRUE(shell.WaitCount("/shell/v1/events", 1));
  ASSERT_TRUE(loop.RunUntil([&] { return loop.Pending() > 0; }, 20s));  // bytes are waiting
  std::weak_ptr<LoopbackHostClient> w = c;
  c.reset();
  EXPECT_TRUE(w.expired());
  EXPECT_EQ(hungUp.get_future().wait_for(20s), std::future_status::ready);
  Until([&] { return loop.Pending() == 0; });  // what was handed over is dropped
  sub->cancel();
}

TEST_F(FakeCore, TheRelayCarriesTheClientsCallbacksAndEpochs) {
  auto stream = Script({{200, SnapshotLine(5, "e1") + "\n" +
                                   R"({"type":"notice","id":"n","kind":"conflict"})" "\n"
                                   R"({"type":"openSettings","detail":"updates"})" "\n"
                                   R"({"type":"openURL","detail":"http://x.localhost/"})" "\n"
                                   R"({"type":"restartToUpdate"})" "\n" + SnapshotLine(1, "e2") + "\n"},
                         {200, ""}});
  shell.SetRoute([stream](http::ResponseWriter& w, http::Request& r, const SeenRequest& s) {
    if (s.target == "/shell/v1/snapshot") return FakeShell::Reply(w, 503, "");  // only the stream delivers
    stream(w, r, s);
  });
  auto relay = RelayHostClient::Make();
  std::vector<std::string> events;
  relay->onRestart = [&] { events.push_back("restart"); };
  relay->onNotice = [&](const HostNotice& n) { events.push_back("notice " + n.id); };
  relay->onOpenSettings = [&](model::SettingsPane p) {
    events.push_back(p == model::SettingsPane::updates ? "updates" : "?");
  };
  relay->onOpenURL = [&](const std::string& u) { events.push_back("url " + u); };
  relay->onRestartToUpdate = [&] { events.push_back("restartToUpdate"); };
  auto sub = relay->subscribe([&](const model::HostSnapshot& s) { events.push_back("show " + s.epoch); });
  bool attached = false;
  relay->attach(Make(), [&] { attached = true; });
  ASSERT_TRUE(Until([&] { return attached && relay->last().epoch == "e2"; }));
  // The first load ends at a moment of its own and may pass on the held
  // snapshot once more; the callbacks come in the stream's order, and the
  // new epoch is announced before its snapshot is shown.
  std::vector<std::string> callbacks;
  for (const std::string& e : events)
    if (!e.starts_with("show ")) callbacks.push_back(e);
  EXPECT_EQ(callbacks, (std::vector<std::string>{"notice n", "updates", "url http://x.localhost/", "restartToUpdate",
                                                 "restart"}));
  auto restart = std::find(events.begin(), events.end(), "restart");
  EXPECT_EQ(std::find(events.begin(), events.end(), "show e2"), restart + 1);
  EXPECT_EQ(events.front(), "show e1");
  sub->cancel();
}

}  // namespace
}  // namespace fernwick::app::hostclient
