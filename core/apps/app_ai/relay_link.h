// The window's worker relay (apps/app_files) as the link an ask reads and
// runs its agent through.
#pragma once

#include <memory>
#include <string>

#include "core/apps/app_ai/worker_link.h"
#include "core/apps/app_files/worker_relay.h"

namespace fernwick::appai {

class RelayLink : public WorkerLink {
 public:
  // relay outlives the link.
  RelayLink(appfiles::WorkerRelay* relay, std::string config) : relay_(relay), config_(std::move(config)) {}

  std::shared_ptr<Waiting> Open(const std::string& id, size_t room) override;
  void Remove(const std::string& id, const std::shared_ptr<Waiting>& w) override;
  bool Send(const appworker::Op& op) override { return relay_->Send(op); }
  WorkerAnswer OpFor(const base::Context& ctx, std::chrono::milliseconds limit, appworker::Op op) override;
  std::string ConfigDir() const override { return config_; }

 private:
  appfiles::WorkerRelay* relay_;
  std::string config_;
};

}  // namespace fernwick::appai
