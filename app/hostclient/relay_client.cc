#include "app/hostclient/relay_client.h"

#include "app/hostwire/host_action.h"

namespace fernwick::app::hostclient {

HostRefusal RelayUnreachable() {
  HostRefusal r;
  r.code = "unreachable";
  r.text = "Fernwick isn't running.";
  r.retryable = true;
  return r;
}

std::shared_ptr<RelayHostClient> RelayHostClient::Make() {
  return std::shared_ptr<RelayHostClient>(new RelayHostClient());
}

void RelayHostClient::attach(std::shared_ptr<LoopbackHostClient> client, std::function<void()> done) {
  std::weak_ptr<RelayHostClient> w = weak_from_this();
  client->onNotice = [w](const HostNotice& n) {
    if (auto self = w.lock(); self && self->onNotice) self->onNotice(n);
  };
  client->onRestartToUpdate = [w] {
    if (auto self = w.lock(); self && self->onRestartToUpdate) self->onRestartToUpdate();
  };
  client->onOpenSettings = [w](model::SettingsPane p) {
    if (auto self = w.lock(); self && self->onOpenSettings) self->onOpenSettings(p);
  };
  client->onOpenURL = [w](const std::string& u) {
    if (auto self = w.lock(); self && self->onOpenURL) self->onOpenURL(u);
  };
  LoopbackHostClient* raw = client.get();
  attach(std::move(client),
         [raw](std::function<void()> run) {
           auto callback = std::make_shared<EpochCallback>(EpochCallback{std::move(run)});
           raw->onNewEpoch = [callback](const std::string&, const std::string&) { callback->run(); };
         },
         std::move(done));
}

void RelayHostClient::attach(std::shared_ptr<HostClient> client,
                             const std::function<void(std::function<void()>)>& installEpoch,
                             std::function<void()> done) {
  if (auto old = std::exchange(subscription_, nullptr)) old->cancel();
  ++attachment_;
  if (client_ && announcedAttachment_ != attachment_) announce();
  client_ = client;
  std::weak_ptr<RelayHostClient> w = weak_from_this();
  installEpoch([w] {
    auto self = w.lock();
    if (!self) return;
    ++self->attachment_;
    if (self->announcedAttachment_ != self->attachment_) self->announce();
  });
  // The stream opens once the first load has answered (from that load's
  // revision on, so nothing is missed): opened beside it, it holds up the
  // core's first answer. A client replaced or gone by then gets none.
  client->load([w, client, done = std::move(done)](LoadResult r) {
    auto self = w.lock();
    if (self && r) self->receive(std::make_shared<const model::HostSnapshot>(std::move(*r)));
    if (self && self->client_ == client) {
      self->subscription_ = client->subscribe([w](const SharedSnapshot& s) {
        if (auto self = w.lock()) self->receive(s);
      });
    }
    if (done) done();
  });
}

void RelayHostClient::announce() {
  announcedAttachment_ = attachment_;
  if (onRestart) onRestart();
}

void RelayHostClient::hostGone() {
  if (auto old = std::exchange(subscription_, nullptr)) old->cancel();
  client_.reset();
  auto stopped = std::make_shared<model::HostSnapshot>(*last_);
  stopped->hostStopped = true;
  last_ = std::move(stopped);
  ++attachment_;
  if (announcedAttachment_ != attachment_) announce();
  tell();
}

void RelayHostClient::receive(SharedSnapshot snapshot) {
  if (snapshot->epoch == last_->epoch && snapshot->rev < last_->rev) return;
  last_ = std::move(snapshot);
  tell();
}

void RelayHostClient::tell() {
  const SharedSnapshot shown = last_;  // a listener may change last_
  auto listeners = listeners_;         // or subscribe and cancel
  for (auto& [id, listener] : listeners)
    if (listener) listener(shown);
}

void RelayHostClient::load(std::function<void(LoadResult)> done) {
  if (!client_) return done(*last_);
  client_->load(std::move(done));
}

void RelayHostClient::perform(const HostAction& action, std::function<void(HostOutcome)> done) {
  if (std::holds_alternative<HostAction::restartHost>(action.value)) {
    if (onRestartRequested) onRestartRequested();
    return done({HostOutcome::done{*last_}});
  }
  if (!client_) return done({HostOutcome::refused{RelayUnreachable()}});
  client_->perform(action, std::move(done));
}

void RelayHostClient::check(const HostAction& action, std::function<void(CheckResult)> done) {
  if (!client_) return done(RelayUnreachable());
  client_->check(action, std::move(done));
}

void RelayHostClient::folderHistory(const std::string& folderID, const std::optional<std::string>& before,
                                    std::function<void(std::optional<model::HistoryPage>)> done) {
  if (!client_) return done(std::nullopt);
  client_->folderHistory(folderID, before, std::move(done));
}

std::shared_ptr<HostSubscription> RelayHostClient::subscribe(SnapshotListener listener) {
  const int64_t id = ++listenerCount_;
  listeners_[id] = std::move(listener);
  std::weak_ptr<RelayHostClient> w = weak_from_this();
  return std::make_shared<HostSubscription>([w, id] {
    if (auto self = w.lock()) self->listeners_.erase(id);
  });
}

}  // namespace fernwick::app::hostclient
