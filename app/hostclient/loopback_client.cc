#include "app/hostclient/loopback_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "app/coding/document.h"
#include "app/hostclient/history_page.h"
#include "app/hostclient/loopback_reply.h"
#include "app/hostwire/host_action.h"
#include "app/hostwire/snapshot_adapter.h"
#include "app/records/host_wire_coding.h"
#include "lib/base/encoding.h"

namespace fernwick::app::hostclient {

namespace {

using namespace std::chrono_literals;

HostRefusal Own(std::string code, std::string text, bool retryable) {
  HostRefusal r;
  r.code = std::move(code);
  r.text = std::move(text);
  r.retryable = retryable;
  return r;
}

HostOutcome Refused(HostRefusal r) { return {HostOutcome::refused{std::move(r)}}; }

// Percent-encodes everything but the unreserved characters.
std::string Encode(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// The refusal a 409 answer carries, or host-error.
HostRefusal RefusalOf(const LoopbackAnswer& answer) {
  auto reply = LoopbackReply::Read(answer.body);
  if (!reply || !reply->error) return LoopbackRefusals::hostError();
  return reply->error->refusal();
}

}  // namespace

namespace LoopbackRefusals {
HostRefusal unreachable() { return Own("unreachable", "Fernwick isn't responding.", true); }
HostRefusal notYet() { return Own("not-yet", "This isn't available yet.", false); }
HostRefusal hostError() { return Own("host-error", "Fernwick couldn't do that.", false); }
HostRefusal interrupted() { return Own("interrupted", "Fernwick didn't get that. Try again.", true); }
}  // namespace LoopbackRefusals

// One lost action's polling.
struct LoopbackHostClient::Lookup {
  std::string id;
  size_t next = 0;  // index into lookupDelays_
  std::optional<HostRefusal> stillRunning;
  std::function<void(HostOutcome)> done;
};

std::string LoopbackHostClient::newActionID() {
  std::string id = base::NewUUIDv4();
  for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return id;
}

std::shared_ptr<LoopbackHostClient> LoopbackHostClient::Make(loop::Loop& loop, int port, std::string secret,
                                                             NetworkConfiguration configuration,
                                                             std::function<std::string()> makeID,
                                                             std::vector<double> lookupDelays,
                                                             std::vector<double> reconnectDelays,
                                                             size_t maxLineBytes) {
  auto c = std::shared_ptr<LoopbackHostClient>(
      new LoopbackHostClient(loop, port, std::move(secret), configuration, std::move(makeID), std::move(lookupDelays),
                             std::move(reconnectDelays), maxLineBytes));
  std::weak_ptr<LoopbackHostClient> w = c;
  c->transport_->onHead = [w](uint64_t id, int status) {
    if (auto self = w.lock()) self->streamHead(id, status);
  };
  c->transport_->onData = [w](uint64_t id, std::string bytes) {
    if (auto self = w.lock()) self->streamData(id, bytes);
  };
  c->transport_->onEnd = [w](uint64_t id) {
    if (auto self = w.lock()) self->streamFinished(id);
  };
  return c;
}

LoopbackHostClient::LoopbackHostClient(loop::Loop& loop, int port, std::string secret,
                                       NetworkConfiguration configuration, std::function<std::string()> makeID,
                                       std::vector<double> lookupDelays, std::vector<double> reconnectDelays,
                                       size_t maxLineBytes)
    : loop_(loop),
      port_(port),
      secret_(std::move(secret)),
      configuration_(configuration),
      own_(configuration),
      makeID_(makeID ? std::move(makeID) : newActionID),
      lookupDelays_(std::move(lookupDelays)),
      reconnectDelays_(std::move(reconnectDelays)),
      maxLineBytes_(maxLineBytes),
      calendar_(hostwire::TimeZone::Local()),
      transport_(std::make_unique<LoopbackTransport>(loop, LoopbackTransport::Limits{})) {
  own_.cookieStorage = false;
  own_.sendCookies = false;
  own_.acceptCookies = false;
  own_.responseCache = false;
  own_.ignoreCaches = true;
  own_.useProxy = false;
  own_.requestTimeout = 30;
  log = [](std::string_view line) { std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data()); };
}

LoopbackHostClient::~LoopbackHostClient() = default;

std::string LoopbackHostClient::description() const { return fmt::format("LoopbackHostClient(port: {})", port_); }

LoopbackRequest LoopbackHostClient::request(std::string_view method, std::string_view path, std::string body) const {
  LoopbackRequest r;
  r.http.method = std::string(method);
  r.http.address = "127.0.0.1";
  r.http.port = port_;
  r.http.target = fmt::format("/shell/v1/{}", path);
  r.http.header.Set("User-Agent", "fernwick");
  r.http.header.Set("Authorization", "Bearer " + secret_);
  r.http.header.Set("Accept", "application/json");
  if (!body.empty()) {
    r.http.header.Set("Content-Type", "application/json");
    r.body = std::move(body);
  }
  r.http.timeout = std::chrono::milliseconds(static_cast<int64_t>(kRequestLimit * 1000));
  r.http.idle_timeout = std::chrono::milliseconds(static_cast<int64_t>(own_.requestTimeout * 1000));
  return r;
}

void LoopbackHostClient::send(LoopbackRequest req, std::function<void(std::optional<LoopbackAnswer>)> done) {
  transport_->Send(std::move(req), std::move(done));
}

void LoopbackHostClient::logFailure(std::string_view what, const base::Error& e) {
  std::string line = fmt::format("hostclient: {} dropped: {}", what, e.message());
  if (logged_.size() >= 64 || !logged_.insert(line).second) return;
  if (log) log(line);
}

void LoopbackHostClient::accept(const records::WireSnapshot& snapshot) { apply(state_.accept(snapshot)); }

void LoopbackHostClient::acceptAnswer(const LoopbackAnswer& answer) {
  auto reply = LoopbackReply::Read(answer.body);
  if (!reply) return logFailure("an answer", reply.error());
  if (reply->snapshot) accept(*reply->snapshot);
}

HostOutcome LoopbackHostClient::doneOrError() const {
  if (current_) return {HostOutcome::done{*current_}};
  return Refused(LoopbackRefusals::hostError());
}

void LoopbackHostClient::load(std::function<void(LoadResult)> done) {
  auto self = shared_from_this();
  send(request("GET", "snapshot"), [self, done = std::move(done)](std::optional<LoopbackAnswer> answer) {
    if (answer && answer->status == 200) {
      auto snapshot = records::HostWireCoding::Decode<records::WireSnapshot>(answer->body);
      if (snapshot) {
        self->accept(*snapshot);
      } else {
        self->logFailure("a snapshot", snapshot.error());
      }
    }
    if (self->current_) return done(*self->current_);
    done(std::unexpected(LoopbackRefusals::unreachable()));
  });
}

void LoopbackHostClient::perform(const HostAction& action, std::function<void(HostOutcome)> done) {
  auto wire = hostwire::wire(action);
  if (!wire) return done(Refused(LoopbackRefusals::notYet()));
  std::string id = makeID_();
  auto body = hostwire::body(id, *wire);
  if (!body) return done(Refused(LoopbackRefusals::hostError()));
  auto self = shared_from_this();
  send(request("POST", "actions", std::move(*body)),
       [self, id, done = std::move(done)](std::optional<LoopbackAnswer> answer) mutable {
         if (!answer) {
           auto run = std::make_shared<Lookup>();
           run->id = std::move(id);
           run->done = std::move(done);
           return self->lookupStep(std::move(run));
         }
         if (answer->status == 200) {
           self->acceptAnswer(*answer);
           return done(self->doneOrError());
         }
         if (answer->status == 409) return done(Refused(RefusalOf(*answer)));
         done(Refused(LoopbackRefusals::hostError()));
       });
}

void LoopbackHostClient::lookupStep(std::shared_ptr<Lookup> run) {
  if (run->next >= lookupDelays_.size()) {
    auto done = std::move(run->done);
    if (run->stillRunning) return done(Refused(*run->stillRunning));
    return done(Refused(LoopbackRefusals::unreachable()));
  }
  const double delay = lookupDelays_[run->next++];
  auto self = shared_from_this();
  loop_.PostAfter(loop::Seconds(delay), [self, run] {
    self->send(self->request("GET", "actions/" + run->id), [self, run](std::optional<LoopbackAnswer> answer) {
      if (!answer) return self->lookupStep(run);
      auto done = run->done;
      if (answer->status == 200) {
        self->acceptAnswer(*answer);
        return done(self->doneOrError());
      }
      if (answer->status == 404) {
        return self->load([done](LoadResult) { done(Refused(LoopbackRefusals::interrupted())); });
      }
      if (answer->status == 409) {
        HostRefusal r = RefusalOf(*answer);
        if (r.code != "still-running") return done(Refused(std::move(r)));
        run->stillRunning = std::move(r);
        return self->lookupStep(run);
      }
      done(Refused(LoopbackRefusals::hostError()));
    });
  });
}

void LoopbackHostClient::check(const HostAction& action, std::function<void(CheckResult)> done) {
  auto wire = hostwire::wire(action);
  if (!wire) return done(LoopbackRefusals::notYet());
  auto body = hostwire::body(makeID_(), *wire);
  if (!body) return done(LoopbackRefusals::hostError());
  auto self = shared_from_this();
  send(request("POST", "check", std::move(*body)), [self, done = std::move(done)](std::optional<LoopbackAnswer> answer) {
    if (!answer) return done(LoopbackRefusals::unreachable());
    if (answer->status == 200) {
      auto reply = LoopbackReply::Read(answer->body);
      if (!reply) self->logFailure("a check answer", reply.error());
      if (!reply || !reply->preview) return done(LoopbackRefusals::hostError());
      return done(reply->preview->answer());
    }
    if (answer->status == 409) return done(RefusalOf(*answer));
    done(LoopbackRefusals::hostError());
  });
}

void LoopbackHostClient::folderHistory(const std::string& folderID, const std::optional<std::string>& before,
                                       std::function<void(std::optional<model::HistoryPage>)> done) {
  std::string path = "folders/" + Encode(folderID) + "/history";
  if (before) path += "?before=" + Encode(*before);
  auto self = shared_from_this();
  send(request("GET", path), [self, done = std::move(done)](std::optional<LoopbackAnswer> answer) {
    if (!answer || answer->status != 200) return done(std::nullopt);
    auto page = coding::DecodeDocument<WireHistoryPage>(answer->body);
    if (!page) {
      self->logFailure("a history page", page.error());
      return done(std::nullopt);
    }
    done(page->page(std::chrono::system_clock::now(), self->calendar_));
  });
}

std::shared_ptr<HostSubscription> LoopbackHostClient::subscribe(SnapshotListener listener) {
  const uint64_t key = ++listenerCount_;
  listeners_[key] = std::move(listener);
  if (listeners_.size() == 1) openStream();
  std::weak_ptr<LoopbackHostClient> w = weak_from_this();
  return std::make_shared<HostSubscription>([w, key] {
    if (auto self = w.lock()) self->unsubscribe(key);
  });
}

void LoopbackHostClient::unsubscribe(uint64_t key) {
  if (listeners_.erase(key) == 0) return;
  if (listeners_.empty()) stopStream();
}

void LoopbackHostClient::apply(std::vector<HostStreamChange> changes) {
  auto keep = weak_from_this().lock();  // a callback may drop the last other owner
  for (HostStreamChange& change : changes) {
    std::visit(
        [&](auto& c) {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, HostStreamChange::show>) {
            current_ = std::make_shared<const model::HostSnapshot>(
                hostwire::HostSnapshotAdapter::snapshot(c.snapshot, std::chrono::system_clock::now(), calendar_));
            const SharedSnapshot shown = current_;
            auto listeners = listeners_;  // a listener may subscribe or cancel
            for (auto& [key, listener] : listeners)
              if (listener) listener(shown);
          } else if constexpr (std::is_same_v<C, HostStreamChange::newEpoch>) {
            if (onNewEpoch) onNewEpoch(c.old, c.now);
          } else if constexpr (std::is_same_v<C, HostStreamChange::ended>) {
            stopForGood();
            if (onEnded) onEnded(c.reason);
          } else if constexpr (std::is_same_v<C, HostStreamChange::unsupported>) {
            stopForGood();
            if (onUnsupported) onUnsupported(c.version);
          } else if constexpr (std::is_same_v<C, HostStreamChange::notice>) {
            if (onNotice) onNotice(c.value);
          } else if constexpr (std::is_same_v<C, HostStreamChange::openSettings>) {
            if (onOpenSettings) onOpenSettings(c.pane);
          } else if constexpr (std::is_same_v<C, HostStreamChange::openURL>) {
            if (onOpenURL) onOpenURL(c.address);
          } else {
            if (onRestartToUpdate) onRestartToUpdate();
          }
        },
        change.value);
  }
}

void LoopbackHostClient::openStream() {
  if (streamStopped_ || listeners_.empty() || streamOpen()) return;
  ++streamGeneration_;
  streamBuffer_ = HostLineBuffer();
  streamDelivered_ = false;
  LoopbackRequest req = request("GET", fmt::format("events?since={}", state_.since()));
  req.http.timeout = std::chrono::milliseconds(0);  // a stream runs as long as bytes come
  streamIdentifier_ = transport_->Open(std::move(req));
}

void LoopbackHostClient::stopStream() {
  ++streamGeneration_;
  if (streamOpen()) transport_->Cancel(streamIdentifier_);
  streamIdentifier_ = 0;
  streamBuffer_ = HostLineBuffer();
}

void LoopbackHostClient::stopForGood() {
  streamStopped_ = true;
  stopStream();
}

void LoopbackHostClient::streamHead(uint64_t id, int status) {
  if (id != streamIdentifier_ || streamStopped_ || status == 200) return;
  // A failing core (5xx) may answer once it is back; the body is no stream
  // either way and is not read as one.
  if (status < 400 || status >= 500) {
    transport_->Cancel(id);
    return;
  }
  // Refused (a secret or a path the core does not take): asking again gets
  // the same answer, so the stream ends for good, reported once.
  auto keep = weak_from_this().lock();
  stopForGood();
  if (log) log(fmt::format("hostclient: the core refused the event stream ({}); it is not opened again", status));
  if (onStreamRefused) onStreamRefused(status);
}

void LoopbackHostClient::streamData(uint64_t id, const std::string& bytes) {
  if (id != streamIdentifier_ || streamStopped_) return;
  auto keep = weak_from_this().lock();
  for (const std::string& line : streamBuffer_.append(bytes)) {
    if (streamStopped_ || id != streamIdentifier_) break;
    auto changes = state_.receive(line);
    if (!changes) {
      logFailure("a stream line", changes.error());
      continue;
    }
    streamDelivered_ = true;
    apply(std::move(*changes));
  }
  if (id == streamIdentifier_ && !streamStopped_ && streamBuffer_.buffer().size() > maxLineBytes_) {
    // An endless line: end this stream as if it had failed.
    transport_->Cancel(id);
    streamFinished(id);
  }
}

void LoopbackHostClient::streamFinished(uint64_t id) {
  if (id != streamIdentifier_ || id == 0) return;
  streamIdentifier_ = 0;
  if (streamDelivered_) streamAttempt_ = 0;
  if (streamStopped_ || listeners_.empty()) return;
  const double delay =
      reconnectDelays_.empty() ? 2.0 : reconnectDelays_[std::min(streamAttempt_, reconnectDelays_.size() - 1)];
  ++streamAttempt_;
  const uint64_t generation = streamGeneration_;
  std::weak_ptr<LoopbackHostClient> w = weak_from_this();
  loop_.PostAfter(loop::Seconds(delay), [w, generation] {
    auto self = w.lock();
    if (!self || self->streamGeneration_ != generation || self->streamStopped_ || self->listeners_.empty()) return;
    self->openStream();
  });
}

}  // namespace fernwick::app::hostclient
