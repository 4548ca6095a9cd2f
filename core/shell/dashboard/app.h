// The dashboard's interface under "/api/app/": the dashboard's view of the
// state model's snapshot, its event stream, actions run with the caller
// class of the web dashboard, the tray's menu rows, held sync conflicts and
// template cards; folder and document routes go to their own handlers.
// Every answer carries "Cache-Control: no-store". The dashboard server has
// already admitted every request that arrives here.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/shell/planner/snapshot.h"
#include "core/shell/dashboard/view.h"
#include "core/shell/shell_api/inbox.h"
#include "core/shell/shell_api/wire.h"
#include "lib/base/context.h"
#include "lib/http/handler.h"
#include "lib/json/value.h"

namespace fernwick::dashboard {

// What the interface reaches of the core.
class Core {
 public:
  virtual ~Core() = default;
  // The state model's current snapshot (not yet the dashboard's view).
  virtual shellapi::SnapshotView Snapshot() = 0;
  // The current snapshot record, for the menu.
  virtual appcore::Snapshot Built() = 0;
  // Runs an action as the web dashboard's, once per id.
  virtual shellapi::Outcome Do(const base::Context& ctx, const shellapi::Action& action) = 0;
  // Puts every published snapshot into inbox until the cancel runs.
  virtual std::function<void()> Subscribe(std::shared_ptr<shellapi::Inbox> inbox) = 0;
  // The native rule of the "can" table, or null without native grants.
  virtual CanRule NativeRule() = 0;
  virtual std::string OS() = 0;
  // The held sync conflicts and the template cards, as JSON arrays.
  virtual json::Value Conflicts() = 0;
  virtual json::Value Templates() = 0;
};

class App {
 public:
  static constexpr std::chrono::seconds kPing{15};

  App(Core& core, http::Handler folders, http::Handler documents)
      : core_(core), folders_(std::move(folders)), documents_(std::move(documents)) {}
  void ServeHTTP(http::ResponseWriter& w, http::Request& r);
  http::Handler Handler() {
    return [this](http::ResponseWriter& w, http::Request& r) { ServeHTTP(w, r); };
  }
  // Tests shorten the keep-alive interval.
  void SetPing(std::chrono::steady_clock::duration d) { ping_ = d; }

  // The dashboard's view of the current snapshot.
  shellapi::SnapshotView View();

 private:
  void Action(http::ResponseWriter& w, http::Request& r);
  void Events(http::ResponseWriter& w, http::Request& r);
  void Menu(http::ResponseWriter& w);
  // A snapshot's view and its event-stream text.
  struct MadeView {
    shellapi::SnapshotView view;
    std::string event;
  };
  // The view of s, made once per publication however many ask for it; null
  // when s cannot be read.
  std::shared_ptr<const MadeView> ViewOf(const shellapi::SnapshotView& s);

  Core& core_;
  http::Handler folders_, documents_;
  std::chrono::steady_clock::duration ping_ = kPing;
  std::mutex view_mu_;
  std::shared_ptr<const MadeView> last_;  // guarded by view_mu_
  std::string last_source_;               // the snapshot last_ was made of
};

// The menu rows of a snapshot as the dashboard sends them: each row with
// "action" (type and args, or null), "children", "enabled", "id",
// "separator" and "title"; a row with an action is enabled only when can
// holds true for its type.
json::Value MenuRowsValue(const appcore::Snapshot& snapshot, const std::map<std::string, bool>& can);

}  // namespace fernwick::dashboard
