// One question to an outside agent, answered once as text (New App asks for
// a whole page this way), and whether an installed agent would answer one.
//
// The configured agent answers (never a substitute) through the AI edit
// runners, Claude Code with the system text as its own prompt file. In test
// mode the answer is "mock answer: " and the trimmed message, from engine
// claude and model mock, or, when the message holds the marker [mock:hang],
// nothing until the context ends.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/ai_edit/engines.h"
#include "core/agents/ai_edit/mock.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::aiedit {

inline constexpr std::string_view kMockAnswer = "mock answer: ";
inline constexpr std::string_view kMockHang = "[mock:hang]";

struct AskOptions {
  std::string default_engine;                               // empty: claude
  std::map<std::string, std::vector<std::string>> engines;  // custom commands
  std::vector<std::string> env;                             // empty: the login environment
  std::map<std::string, std::string> models;
  std::map<std::string, std::string> efforts;
  bool mock = false;
  bool allow_generic = false;  // a custom command may answer
  std::string dir;             // where a custom command runs; empty: a fresh folder
};

struct AskAnswer {
  std::string answer;
  std::string engine;
  std::string model;
};

// Asks once; partial (may be empty) gets pieces of the answer as they come.
base::Result<AskAnswer> Ask(const base::Context& ctx, std::string_view system, std::string_view message,
                            const std::function<void(std::string_view)>& partial, const AskOptions& o);

struct Readiness {
  std::string agent;     // the engine that would answer
  bool ready = false;    // its program is installed
  bool generic = false;  // it is a custom command
};

// Whether the configured agent would answer an ask with these options: its
// program found on the login PATH (or on o.env's); a custom command only
// when allowed. Not ready has an empty agent.
Readiness AskReady(const AskOptions& o);

// One question to Claude Code: system.md and settings.json (hooks off) in a
// fresh folder, no tools, the person's CLAUDE.md files left out, the
// question on standard input.
base::Result<Result> RunAskClaude(const base::Context& ctx, const std::string& program, std::string_view system,
                                  std::string_view question, const DeltaFn& delta, const Engine& e,
                                  std::vector<std::string> env);

}  // namespace fernwick::aiedit
