// New App as the core runs it: the "app.new" effect checks the sentence and
// the folder, makes sure an AI agent would answer (else the shells show the
// notice "new-app-no-engine") and starts the one run on a task of its own;
// "app.newStop" stops it. The run asks the agent under the system text, cuts
// the HTML file out of the answer, saves it as NAME.fernwick in the folder,
// records it as the person's own and opens it; a run that fails by itself
// tells the person with a "newAppFailed" notice.
//
// In test mode (MOCK_MODEL=1) the agent's answer is "mock answer: " and the
// sentence, and no agent needs to be ready.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/shell/planner/effect.h"
#include "core/shell/planner/facts.h"
#include "core/program/app_state/app.h"
#include "core/shell/shell_api/wire.h"
#include "core/program/script_fixes/plan.h"
#include "lib/base/context.h"

namespace fernwick::newapp {

// Limits of a run.
inline constexpr size_t kMaxSentence = 500;  // characters, after trimming
inline constexpr auto kRunLimit = std::chrono::seconds(300);
inline constexpr size_t kNoticeName = 40;    // characters of the sentence a failure notice shows
inline constexpr std::string_view kNoEngine = "new-app-no-engine";

// The "app.new" effect.
std::optional<shellapi::Refusal> StartNewApp(hoststate::App& a, const base::Context& ctx, const appcore::Effect& e);
// The "app.newStop" effect; never refused.
std::optional<shellapi::Refusal> StopNewApp(hoststate::App& a, const base::Context& ctx, const appcore::Effect& e);
// The run going on, as the facts carry it.
std::optional<appcore::NewAppRun> NewAppFacts(hoststate::App& a);

// The sentence as a failure notice names it: at most 40 characters, a longer
// one cut to its first 39 and "…".
std::string NoticeName(std::string_view sentence);
// The number of characters (not bytes) of UTF-8 text.
size_t Characters(std::string_view text);

// A new app's file with the https scripts it loads unpinned pinned with
// their integrity or copied in (its origin is "null": it has no file
// yet); the file as it was when any of them cannot be, or any step fails.
// fetch replaces the fetch of the scripts (tests).
std::string PinNewAppScripts(const base::Context& ctx, std::string file, const scriptfix::Fetcher& fetch = {});

}  // namespace fernwick::newapp
