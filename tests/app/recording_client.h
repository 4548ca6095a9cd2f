// A host client for live tests that passes everything to another (the
// relay) and keeps the actions performed, in order.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/hostclient/host_client.h"

namespace fernwick::app::testing {

class RecordingClient : public hostclient::HostClient {
 public:
  explicit RecordingClient(std::shared_ptr<hostclient::HostClient> to) : to_(std::move(to)) {}
  void load(std::function<void(hostclient::LoadResult)> done) override { to_->load(std::move(done)); }
  void perform(const hostwire::HostAction& action, std::function<void(hostwire::HostOutcome)> done) override {
    performed.push_back(action);
    to_->perform(action, std::move(done));
  }
  void check(const hostwire::HostAction& action, std::function<void(hostwire::CheckResult)> done) override {
    to_->check(action, std::move(done));
  }
  std::shared_ptr<hostwire::HostSubscription> subscribe(hostclient::SnapshotListener listener) override {
    return to_->subscribe(std::move(listener));
  }
  std::vector<hostwire::HostAction> performed;

 private:
  std::shared_ptr<hostclient::HostClient> to_;
};

}  // namespace fernwick::app::testing
