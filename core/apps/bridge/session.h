// The core's link to one connected app window (AppSession): its page
// loads, its calls in flight, the replies and pushes it is sent, and what
// power Parts keep per window.
//
// Frames come in one at a time on the connection's reader (Frame). A
// "page" frame starts a new load: its served token is claimed for the
// app's document and the old load's calls are cancelled. A "call" frame is
// taken only for the current load (its id is the load id, a point and
// more), at most 16 at a time, and runs on a task of its own through the
// handler registered for its power, which answers exactly once.
//
// Thread-safe. mu_ guards every mutable field; cancels and sends run
// outside it. Power Parts reach their fields of AppCall and the picks under
// Lock().
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "core/apps/bridge/bridge.h"
#include "core/apps/bridge/call.h"
#include "core/apps/bridge/check_result.h"
#include "core/apps/channel/session.h"
#include "core/apps/powers/served.h"
#include "core/apps/store/grant.h"
#include "core/apps/store/record.h"
#include "core/system/stray_sweep/procsweep.h"
#include "core/trust/questions/ask.h"
#include "lib/json/value.h"

namespace base {
struct StillLook;
}  // namespace base

namespace fernwick::appbridge {

class AppSession : public pageapps::Session, public std::enable_shared_from_this<AppSession> {
 public:
  // Made by Bridge::OpenAppSession and OpenDetached.
  AppSession(Bridge& bridge, std::string id, int64_t pid, pageapps::SendFn send);
  ~AppSession() override;

  const std::string& id() const { return id_; }
  int64_t pid() const { return pid_; }
  Bridge& bridge() { return bridge_; }
  const Env& env() const { return bridge_.env(); }

  // pageapps::Session.
  void Frame(const pageapps::Frame& f) override;
  void Close() override;

  // The current load's id ("" before the first "page" frame) and what it
  // was served with (empty facts when its token did not claim).
  std::string Load() const;
  pageapps::Loaded Loaded() const;
  // The loaded page's document moved: its path becomes path, when a page
  // is loaded.
  void LoadedMovedTo(const std::string& path);
  // A context that ends when the session ends (already ended after Close).
  base::Context ClosedSignal() const;
  bool Closed() const;

  // Replies, each one frame: success with value (a value that cannot be
  // written answers "io_error"), success with value as JSON text, the
  // go-ahead (the window carries the call out itself), a refusal with the
  // code's sentence, a refusal with its own message ("" the code's
  // sentence) and the address it names, and "stopped" ("revoked" when the
  // call's power was withdrawn meanwhile).
  void Ok(const std::string& call_id, const json::Value& value);
  void OkJSON(const std::string& call_id, std::string value_json);
  void Native(const std::string& call_id);
  void Fail(const std::string& call_id, std::string_view code);
  void FailWith(const std::string& call_id, std::string_view code, std::string message, std::string url = "");
  void Stopped(const AppCall& call);
  // A piece of a pending call's result before its reply ("text", "progress").
  // With follows, the caller sends the call's next frame at once, and the
  // event goes out with it in one write.
  void Event(const std::string& call_id, std::string name, std::string data_json, bool follows = false);
  // Pushes: "reload" at most once every 10 seconds; any other by name,
  // with the powers it lists.
  void PushReload();
  void Push(std::string name, std::vector<std::string> powers = {});
  // Sends any frame (a "worker" request); false when the write failed.
  bool Send(const pageapps::Frame& f);

  // The power check (check.cc). Check: may the app use power with scope
  // now. Refuse answers the call with a refusal (forgetting the picks and
  // pushing a reload when it says so; "stopped" once the call ended).
  // Input: the facts a decision is made on, and the disk code identity.
  // Use: the method "use" of a power, which never asks.
  CheckResult Check(const CallContext& cc, const std::string& power, const std::string& scope);
  void Refuse(const CallContext& cc, AppCall& call, const CheckResult& r);
  std::pair<pageapps::Input, std::string> Input(const std::string& power, const std::string& scope,
                                                const pageapps::Record& r);
  DiskCode DiskCodeOf(const std::string& path) const;
  // The same when known without reading the file (DiskCodes::Known), as of
  // look when given.
  std::optional<DiskCode> KnownDiskCodeOf(const std::string& path, base::StillLook* look = nullptr) const;
  void NoteDiskCode(const std::string& hash, const pageapps::Record& r);
  void Use(AppCall& call, const std::string& power);

  // Questions (ask.cc). Ask files q through the app's one question slot:
  // prechecks run once the slot is held (one false: no question, choice
  // ""); a topic (q.scope) quiet for the app gives "deny" to a call the page
  // made by itself; any answer but allow, never, fix-scripts and
  // allow-follow gives "deny" and quiets the topic for 60 seconds.
  Answer Ask(const CallContext& cc, const std::vector<std::function<bool()>>& prechecks, const pageapps::Record& r,
             confirm::Ask q);
  // The power question of a small power after Check said ask: one question
  // per power and scope of this window at a time; the answer stored as a
  // grant. Gives the check result to act on.
  CheckResult AskSmallPower(const CallContext& cc, const CheckResult& asked, const PowerRequest& req);
  // Locks the window's mutex of (power, scope); the unlocking function.
  std::function<void()> LockSmallAsk(const std::string& power, const std::string& scope);

  // Withdrawal from the live window: marks the calls of the listed powers
  // (full-access calls too when "full-access" is listed, and files calls
  // when picks are withdrawn) revoked, forgets the withdrawn picks (all, or
  // those of root ids), runs the parts' revoke hooks, cancels the marked
  // calls and pushes "revoke" with the powers.
  void Revoke(const std::vector<std::string>& powers, bool all_picks, const std::vector<std::string>& roots);
  // The same, leaving the call with id `except` alone (the call whose
  // question withdrew the power answers for itself).
  void RevokeExcept(const std::vector<std::string>& powers, bool all_picks, const std::vector<std::string>& roots,
                    const std::string& except);
  // What the app shows outside its window goes: the parts' outside-window
  // hooks, then a "revoke" push of shortcuts, menu-bar and always-on-top.
  void DropOutsideWindow();

  // The session's lock, for the power Parts' fields of AppCall and picks.
  std::unique_lock<std::mutex> Lock() const { return std::unique_lock(mu_); }
  // Files and folders picked during the current load. REQUIRES: Lock().
  std::map<std::string, pageapps::Root>& PicksLocked() { return picks_; }
  // The calls in flight. REQUIRES: Lock().
  const std::map<std::string, std::shared_ptr<AppCall>>& CallsLocked() const { return calls_; }
  // The state a power Part keeps for this window, made on first use (T
  // default-constructed) and kept until the session goes; T guards itself.
  template <class T>
  std::shared_ptr<T> State() {
    std::lock_guard lock(mu_);
    auto& slot = parts_state_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return std::static_pointer_cast<T>(slot);
  }

 private:
  // Sends a call's last reply, its id freed first.
  void Last(const pageapps::Frame& reply);
  // Answers "busy" to a call that was not taken.
  void Busy(const std::string& call_id);
  friend class Bridge;
  void StartLoad(const std::string& load, std::optional<pageapps::Loaded> loaded);
  void PageFrame(const pageapps::Frame& f);
  void StartCall(const pageapps::Frame& f);
  void Dispatch(const CallContext& cc, AppCall& call, const pageapps::Frame& f);
  // One try of Check; none: try again.
  std::optional<CheckResult> CheckOnce(const CallContext& cc, const std::string& power, const std::string& scope);
  std::optional<CheckResult> CodeChange(const CallContext& cc, const pageapps::Record& r, const pageapps::Input& in,
                                        const std::string& accepted, bool changed);
  void SweepAfterLauncher();

  Bridge& bridge_;
  const std::string id_;
  const int64_t pid_;
  const pageapps::SendFn send_;

  mutable std::mutex mu_;
  std::string load_;
  pageapps::Loaded loaded_;
  std::map<std::string, pageapps::Root> picks_;
  std::map<std::string, std::shared_ptr<AppCall>> calls_;
  std::optional<std::chrono::steady_clock::time_point> last_reload_;
  bool closed_ = false;
  base::Context gone_;  // ended by Close
  std::optional<procsweep::Sweeper> sweep_;
  std::map<std::string, std::shared_ptr<std::mutex>> small_asks_;  // power NUL scope
  std::map<std::type_index, std::shared_ptr<void>> parts_state_;
};

}  // namespace fernwick::appbridge
