// The "ai" power of app windows: "available" (whether an engine would
// answer), "use" (the power check's own answer) and "ask" (one question,
// its answer streamed as "text" events and then replied). One AIPower per
// core holds the slots every window's asks share. Reads and agent runs go
// through the window's own worker relay, which the files power keeps.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/agents/ai_tools/service.h"
#include "core/apps/app_ai/ask.h"
#include "core/apps/app_ai/engines.h"
#include "core/apps/app_ai/slots.h"
#include "core/apps/bridge/call.h"

namespace fernwick::appbridge {
class AppSession;
}

namespace fernwick::appai {

// What the power needs of the core beyond the window's bridge.
struct PowerDeps {
  // The AI editing settings (default engine, custom commands, models, efforts).
  std::function<EngineSettings()> settings;
  // The AI tools service (none: folder asks answer "unavailable").
  std::function<std::shared_ptr<aitools::Service>()> tools;
  // Counts one file read of the app under root for its activity log.
  std::function<void(const std::string& app, const std::string& root, std::string_view call)> count_files;
  // Whether MOCK_MODEL=1 (read at each call when unset).
  std::function<bool()> mock;
};

class AIPower {
 public:
  explicit AIPower(PowerDeps deps) : deps_(std::move(deps)) {}

  // The handler of power "ai".
  void Call(appbridge::AppSession& s, const appbridge::CallContext& cc, appbridge::AppCall& call,
            const pageapps::Frame& f);
  AskSlots& slots() { return slots_; }

 private:
  void Available(appbridge::AppSession& s, appbridge::AppCall& call);
  void AskCall(appbridge::AppSession& s, const appbridge::CallContext& cc, appbridge::AppCall& call,
               const pageapps::Frame& f);
  // Answers the ask's call with its outcome (ok, stopped, refused, failed).
  static void Answer(appbridge::AppSession& s, const appbridge::CallContext& cc, appbridge::AppCall& call,
                     const AskOutcome& o);
  bool Mock() const;

  PowerDeps deps_;
  AskSlots slots_;
};

}  // namespace fernwick::appai
