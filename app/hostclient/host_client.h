// HostClient: the interface through which the desktop app reaches the core,
// implemented by the loopback client of one run of the core and by the
// relay the app holds from launch to quit.
//
// Everything runs on the app's run loop: each operation is called there and
// hands its result to `done` there, exactly once; an answer the client can
// give without asking the core may come before the call returns.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/hostclient/snapshot_listener.h"
#include "app/hostwire/answers.h"
#include "app/hostwire/subscription.h"
#include "app/model/history_entry.h"
#include "app/model/host_snapshot.h"

// Only referred to here: a unit that makes or reads an action includes
// app/hostwire/host_action.h (its 92-case variant costs every unit that
// parses it).
namespace fernwick::app::hostwire {
struct HostAction;
}  // namespace fernwick::app::hostwire

namespace fernwick::app::hostclient {

using hostwire::CheckResult;
using hostwire::HostAction;
using hostwire::HostCheckAnswer;
using hostwire::HostOutcome;
using hostwire::HostRefusal;
using hostwire::HostSubscription;

using LoadResult = std::expected<model::HostSnapshot, HostRefusal>;

class HostClient {
 public:
  virtual ~HostClient() = default;

  // The core's snapshot, or why there is none.
  virtual void load(std::function<void(LoadResult)> done) = 0;
  // Performs action; every failure, an unreachable core included, is a
  // refused outcome.
  virtual void perform(const HostAction& action, std::function<void(HostOutcome)> done) = 0;
  // Has the core plan action without doing it: its preview or refusal.
  virtual void check(const HostAction& action, std::function<void(CheckResult)> done) = 0;
  // Registers listener for every new snapshot from now on (every listener
  // is handed the same one); cancelling the handle removes it.
  virtual std::shared_ptr<HostSubscription> subscribe(SnapshotListener listener) = 0;
  // One page of a folder's sync history older than before (the newest page
  // without it), or nothing.
  virtual void folderHistory(const std::string& folderID, const std::optional<std::string>& before,
                             std::function<void(std::optional<model::HistoryPage>)> done) {
    (void)folderID;
    (void)before;
    done(std::nullopt);
  }
};

}  // namespace fernwick::app::hostclient
