// Which engine answers an app's ask: the built-in agents, the settings an
// ask reads them from, and the answer to the power's "available" method.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/ai_edit/ask.h"
#include "core/apps/store/grant.h"

namespace fernwick::appai {

// The AI editing settings an ask reads.
struct EngineSettings {
  std::string default_engine;
  std::map<std::string, std::vector<std::string>> engines;  // custom commands
  std::map<std::string, std::string> models, efforts;
};

struct Builtin {
  std::string name;     // "claude", "fable", "codex" or "agy"
  std::string adapter;  // the agent program it runs
  std::string model;    // its default model
};

// The built-in engine of name ("" is "claude"); none for any other name.
std::optional<Builtin> BuiltinAgent(std::string_view name);

// The options of AI edit's ask for these settings.
aiedit::AskOptions AskOptionsFor(const EngineSettings& s, bool allow_generic, bool mock);

struct Availability {
  bool ready = false;
  std::string engine;
};

// The "available" answer: not ready after a standing "never" of the whole
// "ai" power among rows; else whether an engine is ready (the mock
// engine's built-in name when mock and none is).
Availability Available(const std::vector<pageapps::Grant>& rows, const EngineSettings& s, bool full_access,
                       bool mock);

// The JSON of an "available" answer.
std::string AvailabilityJSON(const Availability& a);

}  // namespace fernwick::appai
