// A host client for live tests that passes everything to another (the
// relay) and keeps the actions performed, in order, and how each ended.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/hostclient/host_client.h"

namespace fernwick::app::testing {

class RecordingClient : public hostclient::HostClient {
 public:
  explicit RecordingClient(std::shared_ptr<hostclient::HostClient> to) : to_(std::move(to)) {}
  void load(std::function<void(hostclient::LoadResult)> done) override { to_->load(std::move(done)); }
  void perform(const hostwire::HostAction& action, std::function<void(hostwire::HostOutcome)> done) override {
    performed.push_back(action);
    to_->perform(action, [this, done = std::move(done)](hostwire::HostOutcome outcome) {
      const auto* r = std::get_if<hostwire::HostOutcome::refused>(&outcome.value);
      codes.push_back(r ? r->refusal.code : "done");
      done(std::move(outcome));
    });
  }
  void check(const hostwire::HostAction& action, std::function<void(hostwire::CheckResult)> done) override {
    to_->check(action, std::move(done));
  }
  std::shared_ptr<hostwire::HostSubscription> subscribe(hostclient::SnapshotListener listener) override {
    return to_->subscribe(std::move(listener));
  }
  std::vector<hostwire::HostAction> performed;
  std::vector<std::string> codes;  // "done" or the refusal's code, per action ended

 private:
  std::shared_ptr<hostclient::HostClient> to_;
};

}  // namespace fernwick::app::testing
