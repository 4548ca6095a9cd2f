// The bridge of a core's app windows: the one place that makes an
// AppSession for every window that connects (OpenAppSession, the launcher
// socket server's bridge callback), routes their calls to the power
// handlers registered here, and keeps what all sessions share: the live
// session of each app, the question slots and quiet topics of each app, and
// the bounded set of tasks calls run on.
//
// A power is wired in by one registration before windows are served:
//   bridge.Handle("clipboard", &ClipboardCall);         // exact power name
//   bridge.HandlePrefix("service:", &ServiceCall);      // names beginning so
//   bridge.HandlePrefixNow("service:", &ServiceCallNow); // first, on the reader
//   bridge.OnFrame("worker", &WorkerFrame);             // a frame type
//   bridge.AddPart({.load = ..., .close = ...});        // life of a session
// A call of a power nobody handles is answered "unavailable".
//
// Thread-safe. Registration takes a write lock; every call reads under it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/apps/bridge/call.h"
#include "core/apps/bridge/disk_code.h"
#include "core/apps/bridge/runners.h"
#include "core/apps/bridge/slot.h"
#include "core/apps/channel/session.h"
#include "core/apps/powers/served.h"
#include "core/apps/snapshots/snapshot.h"
#include "core/apps/store/activity.h"
#include "core/apps/store/record.h"
#include "core/trust/questions/ask.h"

namespace fernwick::appshost {
class Host;
}

namespace fernwick::appbridge {

// The most calls in flight in one window, and in all windows together.
inline constexpr size_t kMaxCallsPerWindow = 16;
inline constexpr size_t kMaxCallTasks = 1024;
// Runners kept waiting for the next call once theirs is answered.
inline constexpr size_t kKeptRunners = 64;
// How long a denied topic stays quiet for calls the page makes by itself.
inline constexpr std::chrono::seconds kQuietAfterDeny{60};
// Reload pushes to one window come at most this often.
inline constexpr std::chrono::seconds kReloadEvery{10};

// What the bridge reads of the core. host and questions are required; an
// unset function does nothing (or answers: apps on, danger off, not shared,
// the path unchanged).
struct Env {
  std::string config_dir;
  appshost::Host* host = nullptr;          // stores, runs, counts, served tokens
  confirm::Confirmer* questions = nullptr;  // the pending-question registry
  std::function<bool()> apps_on;            // HTML file apps are switched on
  std::function<bool()> danger_on;          // every app counts as the person's own
  std::function<bool(const std::string& canonical)> shared_on;  // the document lies in a shared folder
  std::function<std::string(const std::string& path)> canonical;  // links resolved
  std::function<void(const std::string& id, pageapps::Activity entry)> log_app;
  std::function<void(const std::string& id, const pageapps::Snapshot& snap)> save_snapshot;
  std::function<void()> changed;            // the shell state changed
  std::function<void(const pageapps::Record& r)> reconcile_service;  // accepted code of a service app
  std::function<void(const std::string& id)> flush_counts;  // a window's file and clipboard counts
  // Claims a "page" frame's served token for the document (unset: the
  // host's served tokens).
  std::function<std::optional<pageapps::Loaded>(const std::string& token, const std::string& canonical)> claim_served;
};

// What one power Part does at the turning points of a session; every
// function may be left unset. They run outside the session's lock; load
// and close run on the connection's reader and must not block.
struct PartHooks {
  // A new page load began: the old load's calls are about to be cancelled
  // (stop its commands, end its menu-bar run).
  std::function<void(AppSession& s)> load;
  // The session ended (end the menu-bar run, fail waiting worker requests).
  std::function<void(AppSession& s)> close;
  // These powers were withdrawn from the live window.
  std::function<void(AppSession& s, const std::vector<std::string>& powers)> revoke;
  // The page runs code that is no longer on disk and the person is about to
  // be asked about the new code: stop its commands ("code-change") and drop
  // what it shows outside its window.
  std::function<void(AppSession& s)> code_change;
  // What the app shows outside its window goes (DropOutsideWindow).
  std::function<void(AppSession& s)> outside_window;
};

class AppSession;

class Bridge {
 public:
  explicit Bridge(Env env);
  // Stops (Stop).
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Registration, before windows are served; a later one for the same name
  // replaces the earlier.
  void Handle(std::string power, Handler h);
  void HandlePrefix(std::string prefix, Handler h);
  // A call of a power beginning so goes to h on the connection's reader
  // first; what h does not take runs on a task as any other call.
  void HandlePrefixNow(std::string prefix, NowHandler h);
  void OnFrame(std::string type, FrameHandler h);
  void AddPart(PartHooks hooks);

  // The socket server's bridge callback: the session of a window whose
  // hello was answered with a launch; it becomes the app's live session.
  std::shared_ptr<pageapps::Session> OpenAppSession(int64_t pid, pageapps::SendFn send, const pageapps::Record& r);
  // A session no window holds (a background service's power bridge): its
  // page load is `load` with these facts from the start, and it is not the
  // app's live session.
  std::shared_ptr<AppSession> OpenDetached(const pageapps::Record& r, pageapps::SendFn send, std::string load,
                                           std::optional<pageapps::Loaded> loaded);
  // The live session of the app, if a window of it is connected.
  std::shared_ptr<AppSession> SessionOf(const std::string& id) const;
  std::vector<std::shared_ptr<AppSession>> Sessions() const;

  // The question slot of an app (one question at a time, whichever window
  // or service asks), and the second slot the hourly AI question holds.
  Slot& AskSlot(const std::string& id);
  Slot& AnswerSlot(const std::string& id);
  // Quiet topics of an app: quiet while now is before the time set.
  bool IsQuiet(const std::string& id, const std::string& topic) const;
  void QuietFor(const std::string& id, const std::string& topic, std::chrono::steady_clock::duration d);

  const Env& env() const { return env_; }

  // Cancels every call and waits for the tasks of calls. Safe to repeat.
  void Stop();

 private:
  friend class AppSession;
  // The handler of a power ("" none); the parts' hooks; a frame handler.
  Handler HandlerOf(const std::string& power) const;
  NowHandler NowHandlerOf(const std::string& power) const;
  std::vector<PartHooks> Parts() const;
  FrameHandler FrameHandlerOf(const std::string& type) const;
  // Runs fn on a task of its own; false when too many run.
  bool Go(std::function<void()> fn);
  // Forgets the live session of id when it is still s.
  void Forget(const std::string& id, const AppSession* s);

  Env env_;
  mutable std::shared_mutex reg_mu_;
  std::map<std::string, Handler> handlers_;
  std::vector<std::pair<std::string, Handler>> prefixes_;
  std::vector<std::pair<std::string, NowHandler>> now_prefixes_;
  std::map<std::string, FrameHandler> frames_;
  std::vector<PartHooks> parts_;

  mutable std::mutex sessions_mu_;
  std::map<std::string, std::shared_ptr<AppSession>> sessions_;

  std::mutex slots_mu_;
  std::map<std::string, std::unique_ptr<Slot>> ask_slots_, answer_slots_;
  mutable std::mutex quiet_mu_;
  std::map<std::string, std::chrono::steady_clock::time_point> quiet_;  // id, NUL, topic

  DiskCodes disk_codes_;
  Runners tasks_{kMaxCallTasks, kKeptRunners};
};

}  // namespace fernwick::appbridge
