#include "app/preview/sample_host.h"

#include <utility>

#include "app/preview/sample_checks.h"
#include "app/preview/sample_reducer.h"
#include "app/sample/sample_data.h"

namespace fernwick::app::preview {

namespace Sample = sample::SampleData;
using model::HostSnapshot;

struct SampleHost::State {
  model::Persona persona;
  HostSnapshot current;
  std::map<int64_t, hostclient::SnapshotListener> listeners;
  int64_t listenerCount = 0;
};

namespace {

HostSnapshot SampleSnapshot(model::Persona persona) {
  HostSnapshot s = Sample::snapshot(persona);
  s.isSample = true;
  return s;
}

}  // namespace

SampleHost::SampleHost(loop::Loop& loop, model::Persona persona)
    : loop_(loop), state_(std::make_shared<State>(State{.persona = persona, .current = SampleSnapshot(persona)})) {}

SampleHost::~SampleHost() = default;

model::Persona SampleHost::persona() const { return state_->persona; }
const HostSnapshot& SampleHost::current() const { return state_->current; }

void SampleHost::Tell(State& state) {
  // A listener may subscribe or cancel while it is called: go over a copy
  // of the ids and skip those gone meanwhile.
  std::vector<int64_t> ids;
  ids.reserve(state.listeners.size());
  for (const auto& [id, listener] : state.listeners) ids.push_back(id);
  for (int64_t id : ids) {
    auto it = state.listeners.find(id);
    if (it == state.listeners.end()) continue;
    hostclient::SnapshotListener listener = it->second;
    listener(state.current);
  }
}

void SampleHost::load(std::function<void(hostclient::LoadResult)> done) {
  loop_.Post([state = state_, done = std::move(done)] { done(state->current); });
}

void SampleHost::perform(const hostwire::HostAction& action, std::function<void(hostwire::HostOutcome)> done) {
  loop_.Post([state = state_, action, done = std::move(done)] {
    state->current = SampleReducer::apply(action, std::move(state->current));
    Tell(*state);
    done(hostwire::HostOutcome{hostwire::HostOutcome::done{state->current}});
  });
}

void SampleHost::check(const hostwire::HostAction& action, std::function<void(hostwire::CheckResult)> done) {
  loop_.Post([state = state_, action, done = std::move(done)] { done(SampleCheck(action, state->current)); });
}

std::shared_ptr<hostwire::HostSubscription> SampleHost::subscribe(hostclient::SnapshotListener listener) {
  const int64_t id = ++state_->listenerCount;
  state_->listeners[id] = std::move(listener);
  return std::make_shared<hostwire::HostSubscription>([weak = std::weak_ptr<State>(state_), id] {
    if (std::shared_ptr<State> state = weak.lock()) state->listeners.erase(id);
  });
}

void SampleHost::folderHistory(const std::string& folderID, const std::optional<std::string>& before,
                               std::function<void(std::optional<model::HistoryPage>)> done) {
  (void)folderID;
  loop_.Post([cursor = before, done = std::move(done)] {
    if (cursor) {
      done(std::nullopt);
    } else {
      done(model::HistoryPage{.entries = Sample::history()});
    }
  });
}

void SampleHost::pretend(model::Persona persona) {
  const model::Appearance kept = state_->current.preferences.appearance;
  state_->persona = persona;
  state_->current = SampleSnapshot(persona);
  state_->current.preferences.appearance = kept;
  Tell(*state_);
}

void SampleHost::stage(model::HostSnapshot snapshot) {
  snapshot.isSample = true;
  state_->current = std::move(snapshot);
  Tell(*state_);
}

model::WaitingItem SampleHost::addSampleRequest(model::ProgramRequest::Kind kind) {
  Sample::RequestSample sample = Sample::request(kind);
  HostSnapshot& s = state_->current;
  for (const model::ProgramRequest& r : s.requests) {
    if (r.id == sample.request.id) return sample.item;
  }
  s.requests.push_back(std::move(sample.request));
  s.waiting.push_back(sample.item);
  Tell(*state_);
  return sample.item;
}

bool SampleHost::canToggle(model::PreviewOverlay overlay) const {
  return OverlayCanToggle(overlay, state_->current);
}

bool SampleHost::isOn(model::PreviewOverlay overlay) const { return OverlayIsOn(overlay, state_->current); }

void SampleHost::toggle(model::PreviewOverlay overlay) {
  if (!OverlayCanToggle(overlay, state_->current)) return;
  OverlayToggle(overlay, state_->current);
  Tell(*state_);
}

}  // namespace fernwick::app::preview
