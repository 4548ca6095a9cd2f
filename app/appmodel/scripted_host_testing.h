// A HostClient for the app model's tests whose answers wait until the test
// releases them: it records every action performed and checked, holds each
// perform's done until answered, and passes snapshots to its listeners when
// told to.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/appmodel/app_model.h"
#include "app/hostclient/host_client.h"
#include "app/hostwire/host_action.h"
#include "app/loop/loop.h"
#include "lib/base/clock.h"

namespace fernwick::app::appmodel::testing {

using hostwire::HostAction;
using hostwire::HostOutcome;
using hostwire::HostRefusal;

class ScriptedHost : public hostclient::HostClient {
 public:
  struct Call {
    HostAction action;
    std::function<void(HostOutcome)> done;
  };

  void load(std::function<void(hostclient::LoadResult)> done) override { done(model::HostSnapshot{}); }
  void perform(const HostAction& action, std::function<void(HostOutcome)> done) override {
    performed.push_back(action);
    waiting.push_back({action, std::move(done)});
  }
  void check(const HostAction& action, std::function<void(hostwire::CheckResult)> done) override {
    checked.push_back(action);
    if (holdChecks) return checkWaiting.push_back({action, std::move(done)});
    if (checkAnswers.empty()) return done(hostwire::HostCheckAnswer{.name = "checked"});
    hostwire::CheckResult r = std::move(checkAnswers.front());
    checkAnswers.pop_front();
    done(std::move(r));
  }
  std::shared_ptr<hostwire::HostSubscription> subscribe(hostclient::SnapshotListener listener) override {
    const int id = next_++;
    listeners_[id] = std::move(listener);
    return std::make_shared<hostwire::HostSubscription>([this, id] { listeners_.erase(id); });
  }

  // Passes s to every listener.
  void push(const model::HostSnapshot& s) {
    auto copy = listeners_;
    for (auto& [id, l] : copy) l(s);
  }
  void push(const hostclient::SharedSnapshot& s) {
    auto copy = listeners_;
    for (auto& [id, l] : copy) l(s);
  }
  // Answers the oldest waiting perform.
  void answer(HostOutcome outcome) {
    Call c = std::move(waiting.front());
    waiting.pop_front();
    c.done(std::move(outcome));
  }
  void answerDone(model::HostSnapshot s = {}) { answer(HostOutcome{HostOutcome::done{std::move(s)}}); }
  void answerRefused(std::string code, std::string text) {
    answer(HostOutcome{HostOutcome::refused{HostRefusal{.code = std::move(code), .text = std::move(text)}}});
  }
  // The wire types of the performed actions, in order.
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    for (const HostAction& a : performed) out.push_back(hostwire::wire(a)->type);
    return out;
  }

  // Answers a held check: the index-th of those still waiting.
  void answerCheck(size_t index, hostwire::CheckResult r) {
    CheckCall c = std::move(checkWaiting.at(index));
    checkWaiting.erase(checkWaiting.begin() + static_cast<std::ptrdiff_t>(index));
    c.done(std::move(r));
  }

  struct CheckCall {
    HostAction action;
    std::function<void(hostwire::CheckResult)> done;
  };
  std::vector<HostAction> performed, checked;
  std::deque<Call> waiting;
  // Checks wait in checkWaiting until answered when holdChecks is set; else
  // each is answered at once with the next of checkAnswers, or a plain
  // answer when there is none.
  bool holdChecks = false;
  std::deque<hostwire::CheckResult> checkAnswers;
  std::deque<CheckCall> checkWaiting;

 private:
  std::map<int, hostclient::SnapshotListener> listeners_;
  int next_ = 0;
};

// A model over a scripted host on a loop whose clock moves only when told.
struct ModelRig {
  explicit ModelRig(model::HostSnapshot initial = {}) {
    model = AppModel::Make(loop, host, std::move(initial));
    listening = model->onChange.subscribe([this](AppModel::Property p) { changes.push_back(p); });
  }
  // Runs what is posted, and what that posts, until nothing is left to run
  // now.
  void drain() {
    while (loop.RunDue() > 0) {
    }
  }
  // Moves the clock by seconds, running the timers met on the way.
  void advance(double seconds) {
    loop.Advance(clock, loop::Seconds(seconds));
    drain();
  }
  bool changed(AppModel::Property p) const {
    for (AppModel::Property c : changes)
      if (c == p) return true;
    return false;
  }

  base::FakeClock clock;
  loop::Loop loop{clock};
  std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>();
  std::shared_ptr<AppModel> model;
  std::vector<AppModel::Property> changes;
  Listening listening;
};

}  // namespace fernwick::app::appmodel::testing
