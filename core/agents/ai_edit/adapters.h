// The agents an AI edit drives: Claude Code, Codex, Antigravity (agy) and a
// person's own command. Each adapter turns the chosen engine and the user
// turn into one run of the program with no tools, and its output into a
// Result; the runners are shared with asks, page tools and reads.
//
// Every failure is "engine_failed" with one sentence ("reply too large" for
// output past 4 MiB, "... exited (N) ..." with the end of standard error),
// except an agy prompt over 120,000 bytes ("engine_unsupported"); a
// cancelled run gives the context's own error after its group was killed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/agents/ai_edit/engines.h"
#include "core/agents/ai_edit/mock.h"
#include "core/agents/ai_edit/payload.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::aiedit {

// The instruction of every AI edit (five lines, no final line feed).
extern const std::string_view kEditSystemPrompt;
inline constexpr size_t kMaxAgyPrompt = 120'000;

// The reply with one leading and one trailing markdown fence removed.
std::string StripFences(std::string_view reply);

// claude's arguments after the program for an edit with system as the
// appended system prompt.
std::vector<std::string> ClaudeEditArgs(const Engine& e, std::string_view system);
// codex's arguments after the program; dir is the run's folder.
std::vector<std::string> CodexArgs(const Engine& e, const std::string& dir);
// The model word agy runs: the model with its effort level appended.
std::string ResolveAgyModel(std::string_view model, std::string_view effort);

// Runners. argv holds the program's full path first.
base::Result<Result> RunClaude(const base::Context& ctx, std::vector<std::string> argv, std::string input,
                               const DeltaFn& delta, const Engine& e, std::vector<std::string> env);
base::Result<Result> RunCodex(const base::Context& ctx, const std::string& program, std::string prompt,
                              std::vector<std::string> env, const Engine& e);
base::Result<Result> RunAgy(const base::Context& ctx, const std::string& program, const std::string& prompt,
                            std::vector<std::string> env, const Engine& e, const DeltaFn& delta);
base::Result<Result> RunGeneric(const base::Context& ctx, const std::string& program, const std::string& prompt,
                                const std::string& dir, const DeltaFn& delta, const Engine& e,
                                std::vector<std::string> env);

struct AdapterRun {
  std::string base_dir;        // the document's folder
  bool context_files = false;  // a custom command then runs in base_dir
};

// Runs the adapter the engine names with the user turn.
base::Result<Result> RunAdapter(const base::Context& ctx, const Engine& e, const std::string& program,
                                std::string_view turn, const AdapterRun& o, std::vector<std::string> env,
                                const DeltaFn& delta);

}  // namespace fernwick::aiedit
