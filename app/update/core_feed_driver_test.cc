#include "app/update/core_feed_driver.h"

#include <gtest/gtest.h>

#include <deque>

namespace fernwick::app::update {
namespace {

using hostwire::HostAction;
using hostwire::HostOutcome;
using Ev = UpdateEvent::Kind;

struct FeedHost : hostclient::HostClient {
  std::vector<HostAction> performed;
  std::deque<HostOutcome> answers;  // empty: done
  void load(std::function<void(hostclient::LoadResult)> done) override { done(model::HostSnapshot{}); }
  void perform(const HostAction& a, std::function<void(HostOutcome)> done) override {
    performed.push_back(a);
    if (answers.empty()) return done(HostOutcome{HostOutcome::done{}});
    auto o = answers.front();
    answers.pop_front();
    done(o);
  }
  void check(const HostAction&, std::function<void(hostwire::CheckResult)> done) override {
    done(hostwire::HostCheckAnswer{});
  }
  std::shared_ptr<hostwire::HostSubscription> subscribe(hostclient::SnapshotListener) override {
    return std::make_shared<hostwire::HostSubscription>([] {});
  }
};

HostOutcome Refused(std::string text) {
  hostwire::HostRefusal r;
  r.code = "not-yet";
  r.text = std::move(text);
  return HostOutcome{HostOutcome::refused{r}};
}

TEST(CoreFeedDriver, EventsFollowTheUpdateRecord) {
  FeedUpdate idle;
  FeedUpdate checking = idle;
  checking.checking = true;
  FeedUpdate downloading = checking;
  downloading.downloading = "2.4.0";
  FeedUpdate ready = idle;
  ready.ready = "2.4.0";
  ready.lastCheckAt = "t1";
  ready.lastCheckResult = "found";
  FeedUpdate upToDate = idle;
  upToDate.lastCheckAt = "t2";
  upToDate.lastCheckResult = "up-to-date";
  FeedUpdate failed = idle;
  failed.lastCheckAt = "t3";
  failed.lastCheckResult = "failed";
  failed.lastCheckError = "the feed could not be reached";
  struct Case {
    FeedUpdate before, now;
    std::vector<UpdateEvent> events;
  } cases[] = {
      {idle, checking, {{Ev::checking, ""}}},
      {checking, checking, {}},
      {checking, downloading, {{Ev::found, "2.4.0"}}},
      {downloading, ready, {{Ev::ready, "2.4.0"}, {Ev::checkEnded, ""}}},
      {ready, ready, {}},
      {idle, upToDate, {{Ev::upToDate, ""}, {Ev::checkEnded, ""}}},
      {upToDate, failed, {{Ev::aborted, "the feed could not be reached"}, {Ev::checkEnded, ""}}},
  };
  for (const auto& c : cases) EXPECT_EQ(FeedEvents(c.before, c.now), c.events);
}

TEST(CoreFeedDriver, AsksTheCoreAndSkipsARefusedVersion) {
  FeedHost host;
  CoreFeedDriver driver(host, true);
  std::vector<UpdateEvent> seen;
  driver.start([&](const UpdateEvent& e) { seen.push_back(e); },
               [](const std::string& v) -> std::optional<std::string> {
                 if (v == "2.4.0") return "it exited early";
                 return std::nullopt;
               });
  FeedUpdate r;
  r.ready = "2.4.0";
  driver.observe(r);
  r.ready = "2.5.0";
  driver.observe(r);
  EXPECT_EQ(seen, (std::vector<UpdateEvent>{{Ev::started, ""}, {Ev::upToDate, ""}, {Ev::ready, "2.5.0"}}));

  host.answers = {Refused("No checker runs yet"), Refused("Nothing is ready")};
  driver.checkNow();
  driver.installNow();
  driver.setAutomatic(false);
  EXPECT_FALSE(driver.automatic());
  EXPECT_EQ(host.performed, (std::vector<HostAction>{HostAction{HostAction::checkForUpdates{}},
                                                      HostAction{HostAction::startUpdate{}},
                                                      HostAction{HostAction::setAutoUpdate{false}}}));
  EXPECT_EQ(seen[3], (UpdateEvent{Ev::checkSkipped, "No checker runs yet"}));
  EXPECT_EQ(seen[4], (UpdateEvent{Ev::installFailed, "Nothing is ready"}));
}

}  // namespace
}  // namespace fernwick::app::update
