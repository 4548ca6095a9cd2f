// SampleHost: the in-process stand-in for the core program, a HostClient
// over one sample snapshot held in memory, so that every screen can run on
// sample data with no core. It starts from a persona's sample snapshot,
// applies every action with the sample reducer, answers the checks of
// setServed, trustFolder and serveFolder itself (every other check gets the
// empty answer), and tells its listeners after every change.
//
// Every snapshot it hands out has isSample true; it never changes rev or
// epoch itself. perform never refuses and load never fails; check refuses
// only serveFolder, for its path ("path") or its name ("name-taken").
// Nothing is stored on disk.
//
// Everything runs on the loop's thread. load, perform, check and
// folderHistory post their work to the loop and answer from there, one at a
// time in the order posted. Listeners are called synchronously, on the loop,
// from the operation that changed the snapshot (perform, pretend, a toggle
// that passed its guard, an addSampleRequest that added a request), before
// that operation answers; they get ids 1, 2, 3, ... never reused, and
// subscribing calls none. A subscription's cancel holds the host weakly.
// The app's own launch never makes a sample host: a preview harness does,
// and builds the app model over it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "app/hostclient/host_client.h"
#include "app/loop/loop.h"
#include "app/model/host_snapshot.h"
#include "app/model/program_request.h"
#include "app/model/screen_enums.h"
#include "app/model/waiting_item.h"

namespace fernwick::app::preview {

class SampleHost : public hostclient::HostClient {
 public:
  // A host on loop whose current snapshot is persona's sample snapshot.
  // The loop must outlive the host's posted work.
  SampleHost(loop::Loop& loop, model::Persona persona);
  ~SampleHost() override;
  SampleHost(const SampleHost&) = delete;
  SampleHost& operator=(const SampleHost&) = delete;

  model::Persona persona() const;
  const model::HostSnapshot& current() const;

  // The host-client interface.
  void load(std::function<void(hostclient::LoadResult)> done) override;
  void perform(const hostwire::HostAction& action, std::function<void(hostwire::HostOutcome)> done) override;
  void check(const hostwire::HostAction& action, std::function<void(hostwire::CheckResult)> done) override;
  std::shared_ptr<hostwire::HostSubscription> subscribe(hostclient::SnapshotListener listener) override;
  // The four sample history entries for any folder without a cursor; no
  // page with one.
  void folderHistory(const std::string& folderID, const std::optional<std::string>& before,
                     std::function<void(std::optional<model::HistoryPage>)> done) override;

  // Switches to persona's sample snapshot, keeping only the appearance
  // preference of the current one, and tells the listeners.
  void pretend(model::Persona persona);
  // Shows snapshot in place of the current one (isSample set), for a
  // sample situation no persona holds, and tells the listeners.
  void stage(model::HostSnapshot snapshot);
  // Adds kind's sample request and its waiting item unless a request with
  // its id is there already (then nothing changes and nobody is told);
  // returns the waiting item either way.
  model::WaitingItem addSampleRequest(model::ProgramRequest::Kind kind);
  // Whether a sample situation can be switched in the current snapshot, and
  // whether it is present.
  bool canToggle(model::PreviewOverlay overlay) const;
  bool isOn(model::PreviewOverlay overlay) const;
  // Switches a situation on or off and tells the listeners; nothing when it
  // cannot be switched.
  void toggle(model::PreviewOverlay overlay);

 private:
  struct State;

  // Tells every listener of state about its current snapshot.
  static void Tell(State& state);

  loop::Loop& loop_;
  // Shared with the posted work (which keeps it until it ran) and held
  // weakly by the subscriptions.
  std::shared_ptr<State> state_;
};

}  // namespace fernwick::app::preview
