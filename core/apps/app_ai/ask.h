// One "ask" of an app window's "ai" power, from its arguments to its one
// answer: the checks of the arguments and the power, what it reads, the
// engine, the slot gate, the agent's run (AI edit without a folder, the AI
// tools inside the window's worker with one), the answer streamed as
// "text" pieces within 4 MiB, the reply and the activity entry.
//
// The window's parts (power check, reads, slots, runs, frames, the log)
// come in as hooks, so that the bridge wires them and tests replace them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/agents/ai_edit/ask.h"
#include "core/agents/ai_tools/service.h"
#include "core/apps/app_ai/engines.h"
#include "core/apps/app_ai/hourly.h"
#include "core/apps/app_ai/reads.h"
#include "core/apps/store/activity.h"

namespace fernwick::appai {

inline constexpr std::string_view kNoEngineNotice = "ask-ai-no-engine";

// How the call is answered.
struct AskOutcome {
  enum class Kind { kOk, kFail, kRefuse, kStopped };
  Kind kind = Kind::kOk;
  std::string value;  // kOk: the reply's JSON
  std::string code;   // kFail, kRefuse
  Refusal refusal;    // kRefuse
};

struct AskHooks {
  std::string app_id, app_name;
  // The power check for "ai" with its question; none when allowed.
  std::function<std::optional<Refusal>(const base::Context&)> check;
  ReadHooks reads;
  // Records on the call, under the window's lock, the roots a read used
  // and whether it needed full access.
  std::function<void(const ResolvedRead&)> note_read;
  // Marks the call as running under full access (a custom command answers).
  std::function<void()> mark_full_access;
  std::function<EngineSettings()> settings;
  // Sets the app's notice ("ask-ai-no-engine"), or clears it ("").
  std::function<void(std::string_view)> notice;
  AskSlots* slots = nullptr;
  HourlyHooks hourly;
  // Starts the tracked run of kind "ai"; gives its end (which also tells
  // the shells of the change).
  std::function<std::function<void()>(const std::string& engine, const std::string& label)> start_run;
  // Sends one "text" piece of the answer to the window.
  std::function<void(std::string_view)> send_text;
  // Answers the call, once the slot is free and the run ended, with the
  // outcome of an ask that ran its engine (Ask returns it too); its activity
  // entry is written after the reply, off the reply's way. Outcomes decided
  // before the engine ran are only returned.
  std::function<void(const AskOutcome&)> answer;
  std::function<void(pageapps::Activity)> log;
  bool mock = false;        // MOCK_MODEL=1
  std::string document_dir;  // where a custom command works
  // The engines. Unset: AI edit's AskReady and Ask, the AI tools' Ask
  // through tools_starter.
  std::function<aiedit::Readiness(const aiedit::AskOptions&)> ready;
  std::function<base::Result<aiedit::AskAnswer>(const base::Context&, std::string_view system,
                                                std::string_view prompt,
                                                const std::function<void(std::string_view)>& piece,
                                                const aiedit::AskOptions&)>
      edit_ask;
  std::function<base::Result<aitools::AskResult>(const base::Context&, const aitools::AskJob&)> tools_ask;
  aitools::Starter* tools_starter = nullptr;
};

// Runs the ask of args (the call's raw JSON arguments) under ctx, the
// call's own context.
AskOutcome Ask(const base::Context& ctx, std::string_view args, const AskHooks& h);

}  // namespace fernwick::appai
