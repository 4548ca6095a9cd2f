// Whether a document may use AI editing, and the person's consent for a
// document of a team folder. The tier decides: documents of tier mine or
// ecosystem may; unknown ones once the person allowed their code; team ones
// once their code may run and the person allowed AI editing of exactly this
// document in its current team scope (the "aiEditDocuments" entries of the
// settings). A team document that is not yet allowed raises one
// "teamDocument" question at a time (the desktop app's pending questions,
// else a native two-button dialog); any answer but "allow-document" keeps
// the document quiet for a minute.
//
// Ask never blocks on the person: the question runs on a task of its own,
// and at most one runs per document. mu_ is held only for the two small
// tables; Decide's lock across a grant's or a removal's change of the allow
// list, its save and any undo.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/system/config/records.h"
#include "core/trust/questions/ask.h"
#include "core/trust/tiers/verdict.h"
#include "lib/base/clock.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::flows {

inline constexpr auto kAIEditQuiet = std::chrono::seconds(60);
inline constexpr std::string_view kAIEditProgram = "ai-edit";
// Quiet documents kept at most; past it the ones whose minute is over go.
inline constexpr size_t kAIEditQuietLimit = 1024;

class AIEditAccess {
 public:
  struct Env {
    base::Clock* clock = nullptr;  // null: the system clock
    std::function<bool()> enabled;  // the "aiEdit" switch
    std::function<tier::Verdict(const std::string& path)> verdict;
    std::function<config::Scope(const std::string& path)> scope;
    // The allow list: whether it holds this document in this scope, and a
    // grant (recorded and saved, undone when the save fails).
    std::function<bool(const std::string& path, const config::Scope& scope)> allowed;
    std::function<base::Status(const std::string& path, const config::Scope& scope)> allow;
    // The ordinary question whether the document may run (its code).
    std::function<void(const std::string& path)> ask_document;
    std::function<bool(const std::string& path, const tier::Verdict& v)> team_code_changed;
    std::function<void(const std::string& path, const tier::Verdict& v)> allow_team_code;
    std::function<std::string(const std::string& path)> identity;
    // Who asks: the pending questions (desktop app) or the native dialog.
    std::shared_ptr<confirm::Confirmer> asker;
    // Runs fn on a task of its own; false when it could not start.
    std::function<bool(std::string name, std::function<void(const base::Context&)> fn)> go;
    std::function<void()> changed;
    std::function<void(std::string_view line)> log;
  };

  explicit AIEditAccess(Env env);

  // (allowed now, may be asked for).
  std::pair<bool, bool> For(const std::string& path);
  // Starts the right question for a document that is not allowed.
  void Ask(const std::string& path);
  // The question record for a document in scope.
  confirm::Ask Question(const std::string& path, const config::Scope& scope, const tier::Verdict& v) const;
  // Runs fn holding the lock of the allow list's changes: a grant (Env's
  // allow runs under it) and a removal never interleave.
  template <typename F>
  auto Decide(F&& fn) {
    std::lock_guard lk(decide_mu_);
    return fn();
  }

 private:
  bool Reserve(const std::string& path);
  void Run(const base::Context& ctx, const std::string& path, const config::Scope& scope, const tier::Verdict& v);
  void Log(std::string_view line) const;

  Env env_;
  std::mutex decide_mu_;  // taken before the settings record's own lock
  std::mutex mu_;
  std::map<std::string, bool> asking_;
  std::map<std::string, base::SysTime> quiet_;
};

// The native two-button dialog that asks in place of the pending questions
// ("Let plan.html use AI editing?", Allow or Deny); any failure is "deny".
class AIEditDialog : public confirm::Confirmer {
 public:
  using ConfirmFn =
      std::function<base::Result<bool>(const base::Context& ctx, const std::string& title, const std::string& message)>;
  explicit AIEditDialog(ConfirmFn confirm) : confirm_(std::move(confirm)) {}
  base::Result<confirm::Reply> Ask(const base::Context& ctx, const confirm::Ask& ask) override;
  void Close(const std::string&) override {}

 private:
  ConfirmFn confirm_;
};

}  // namespace fernwick::flows
