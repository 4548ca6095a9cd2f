// The served-folder data-loss guard: after a save, data write or sync
// download has landed in a page, it compares the page's data with the data
// last accepted (the record's baseline), raises an event with a recover
// copy when the write destroyed data, keeps the event while later writes
// still lack the data, clears it when the data returns, and applies the
// person's choice: revert, restore, put-back or dismiss.
//
// The comparison, the fire rule and the judgement of outside writes are the
// version-store guard's (core/history/loss_guard); this package decides what is
// passed to them and keeps the records (records.h). Each document's judging
// runs under its guard lock, on the writer's task, while the writer holds
// the document's path lock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/served/commits/commit_hooks.h"
#include "core/history/loss_guard/client_event.h"
#include "lib/base/error.h"
#include "lib/json/value.h"

namespace fernwick::servedguard {

inline constexpr std::string_view kRaisedMessage = "Saved data overwritten";
inline constexpr std::string_view kResolvedMessage = "Data guard resolved";

// Where raised and resolved events are told; also whether the guard runs in
// history mode (the document's versions back its judgement).
class GuardLive {
 public:
  virtual ~GuardLive() = default;
  virtual void Notify(const std::string& /*name*/, const std::string& /*msg_type*/, const std::string& /*action*/,
                      const std::string& /*message*/, const json::Value& /*data*/) {}
  virtual bool DataGuardV2() const { return false; }
};

// The result of resolving a choice.
struct ResolveAnswer {
  bool ok = false;
  std::string choice;
  std::string status;
  int http = 0;  // on failure
  std::string message;
};

// The guard's clock (Unix ms) and log; tests replace them.
void SetGuardClock(std::function<int64_t()> now);
void SetGuardLog(std::function<void(const std::string&)> log);

// Makes ahead what judging args will need (see GuardHooks).
void PrepareDataLossGuard(const commits::DataLossGuardArgs& args);
// Judges one write that landed; gives the event when this write raised one.
std::optional<dataguard::ClientEvent> RunDataLossGuard(const commits::DataLossGuardArgs& args, GuardLive* live);
// The open event of a document, against its current page when given.
std::optional<dataguard::ClientEvent> GetGuardEvent(const std::string& base, const std::string& name,
                                                    const std::optional<std::string>& current, GuardLive* live);
// Applies a choice; write_back commits a page text (the caller holds the
// document's path lock).
ResolveAnswer ResolveGuard(const std::string& base, const std::string& name, const std::string& id,
                           const std::string& choice, const std::string& current,
                           const std::function<base::Status(const std::string&)>& write_back, GuardLive* live);
// Judges an edit made outside the program, once per new content.
void CatchUpOutsideEdit(const std::string& base, const std::string& name, std::string_view bytes, GuardLive* live);
// digest: the SHA-256 of bytes in hex when the caller has it, else empty.
void MarkPending(const std::string& base, const std::string& name, std::string_view bytes,
                 std::string_view digest = {});
void NoteSeen(const std::string& base, const std::string& name, std::string_view bytes, std::string_view digest = {});

// The commit host's hooks that run the guard; others do nothing.
class GuardHooks : public commits::CommitHooks {
 public:
  explicit GuardHooks(std::shared_ptr<GuardLive> live) : live_(live ? std::move(live) : std::make_shared<GuardLive>()) {}
  void MarkPending(const std::string& base, const std::string& name, std::string_view stored,
                   std::string_view digest) override;
  void NoteSeen(const std::string& base, const std::string& name, std::string_view stored,
                std::string_view digest) override;
  void RunDataLossGuard(const commits::DataLossGuardArgs& args) override;
  // Indexes the new island's typed values and writes its baseline ahead.
  void PrepareDataLossGuard(const commits::DataLossGuardArgs& args) override;
  bool NamesBaselineByVersion(const commits::PageIsland& island) override;
  GuardLive& live() const { return *live_; }

 private:
  std::shared_ptr<GuardLive> live_;
};

}  // namespace fernwick::servedguard
