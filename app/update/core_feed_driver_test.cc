#include "app/update/core_feed_driver.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/hostwire/host_action.h"

namespace fernwick::app::update {
namespace {

using hostwire::HostAction;
using hostwire::HostOutcome;
using Ev = UpdateEvent::Kind;

struct FeedHost : hostclient::HostClient {
  std::vector<HostAction> performed;
  std::deque<HostOutcome> answers;  // empty: done
  model::HostSnapshot current;  // what load answers
  void load(std::function<void(hostclient::LoadResult)> done) override { done(current); }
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
  std::shared_ptr<hostwire::HostSubscription> subscribe(hostclient::SnapshotListener l) override {
    listener = std::move(l);
    return std::make_shared<hostwire::HostSubscription>([this] { listener = nullptr; });
  }
  hostclient::SnapshotListener listener;
};

model::UpdateCheck Check(int second, std::string result) {
  return model::UpdateCheck{.at = base::SysTime{} + std::chrono::seconds(second), .result = std::move(result)};
}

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
  ready.lastCheck = Check(1, "found");
  FeedUpdate upToDate = idle;
  upToDate.lastCheck = Check(2, "latest");
  FeedUpdate again = upToDate;
  again.lastCheck->at += std::chrono::milliseconds(1);
  FeedUpdate failed = idle;
  failed.lastCheck = Check(3, "failed");
  FeedUpdate later = idle;
  later.lastCheck = Check(4, "a-word-of-a-later-core");
  struct Case {
    FeedUpdate before, now;
    std::vector<UpdateEvent> events;
  } cases[] = {
      {idle, checking, {{Ev::checking, ""}}},
      {checking, checking, {}},
      {checking, downloading, {{Ev::found, "2.4.0"}}},
      {downloading, ready, {{Ev::ready, "2.4.0"}, {Ev::checkEnded, ""}}},
      {ready, ready, {}},
      {checking, upToDate, {{Ev::upToDate, ""}, {Ev::checkEnded, ""}}},
      // Checks whose start no record showed.
      {idle, upToDate, {{Ev::checking, ""}, {Ev::upToDate, ""}, {Ev::checkEnded, ""}}},
      {upToDate, again, {{Ev::checking, ""}, {Ev::upToDate, ""}, {Ev::checkEnded, ""}}},
      {upToDate, failed, {{Ev::checking, ""}, {Ev::aborted, std::string(kCheckFailed)}, {Ev::checkEnded, ""}}},
      {failed, later, {{Ev::checking, ""}, {Ev::checkEnded, ""}}},
      {idle, ready, {{Ev::checking, ""}, {Ev::ready, "2.4.0"}, {Ev::checkEnded, ""}}},
      {ready, idle, {}},  // a new core: nothing ready, no check yet
  };
  for (const auto& c : cases) EXPECT_EQ(FeedEvents(c.before, c.now), c.events);
}

TEST(CoreFeedDriver, FollowsTheSnapshotsFromItsStartWithoutRepeatingAnOldCheck) {
  FeedHost host;
  host.current.update.lastCheck = Check(1, "latest");  // ended before the driver started
  host.current.update.automatic = false;
  std::vector<UpdateEvent> seen;
  {
    CoreFeedDriver driver(host, true);
    driver.start([&](const UpdateEvent& e) { seen.push_back(e); }, nullptr);
    ASSERT_TRUE(host.listener);
    EXPECT_FALSE(driver.automatic());
    model::HostSnapshot s = host.current;
    s.update.checking = true;
    host.listener(s);
    s.update.checking = false;
    s.update.lastCheck = Check(2, "latest");
    host.listener(s);
    EXPECT_EQ(seen, (std::vector<UpdateEvent>{
                        {Ev::started, ""}, {Ev::checking, ""}, {Ev::upToDate, ""}, {Ev::checkEnded, ""}}));
  }
  EXPECT_FALSE(host.listener);  // the driver's end cancels its subscription

  // A version already ready when the driver first looks is reported.
  host.current.update.ready = "2.4.0";
  CoreFeedDriver driver(host, true);
  seen.clear();
  driver.start([&](const UpdateEvent& e) { seen.push_back(e); }, nullptr);
  EXPECT_EQ(seen, (std::vector<UpdateEvent>{{Ev::started, ""}, {Ev::ready, "2.4.0"}}));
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
