#include "core/apps/app_ai/relay_link.h"

namespace fernwick::appai {

namespace {

class RelayWaiting : public Waiting {
 public:
  explicit RelayWaiting(std::shared_ptr<appfiles::Waiter> w) : w_(std::move(w)) {}
  Got Next(const base::Context& ctx, std::optional<std::chrono::steady_clock::time_point> deadline,
           appworker::Result* out) override {
    switch (w_->Next(ctx, deadline, out)) {
      case appfiles::Waiter::Got::kResult:
        return Got::kResult;
      case appfiles::Waiter::Got::kEnded:
        return Got::kEnded;
      case appfiles::Waiter::Got::kTimedOut:
        break;
    }
    return Got::kTimedOut;
  }
  void GiveUp() override { w_->GiveUp(); }
  const std::shared_ptr<appfiles::Waiter>& waiter() const { return w_; }

 private:
  std::shared_ptr<appfiles::Waiter> w_;
};

}  // namespace

std::shared_ptr<Waiting> RelayLink::Open(const std::string& id, size_t room) {
  std::shared_ptr<appfiles::Waiter> w = relay_->Open(id, room);
  if (!w) return nullptr;
  relay_->MarkRanCommands();
  return std::make_shared<RelayWaiting>(std::move(w));
}

void RelayLink::Remove(const std::string& id, const std::shared_ptr<Waiting>& w) {
  if (auto* r = dynamic_cast<RelayWaiting*>(w.get())) relay_->Remove(id, r->waiter());
}

WorkerAnswer RelayLink::OpFor(const base::Context& ctx, std::chrono::milliseconds limit, appworker::Op op) {
  appfiles::Outcome o = relay_->Call(ctx, limit, std::move(op));
  return {std::move(o.code), std::move(o.result)};
}

}  // namespace fernwick::appai
