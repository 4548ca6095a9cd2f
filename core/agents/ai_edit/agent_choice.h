// Which agent answers an ask, a page tool or an app read: the configured
// engine by name, and its program found on the environment's PATH (the
// login environment learned once more when it was not given), with another
// built-in agent standing in when the caller allows it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/ai_edit/engines.h"
#include "lib/base/error.h"

namespace fernwick::aiedit {

using CustomEngines = std::map<std::string, std::vector<std::string>>;

// The engine configured under name (lower-cased; empty is claude);
// "unknown_engine" "default engine \"x\" is not configured" otherwise.
base::Result<Engine> EngineNamed(std::string_view name, const CustomEngines& custom);

struct Agent {
  std::string program;  // full path
  std::vector<std::string> env;
  Engine engine;
};

// The called-back pair is (wanted, substitute).
using SubstituteFn = std::function<void(const Engine&, const Engine&)>;

// The program of EngineNamed(name) on env's PATH (empty env: the login
// environment). A missing program is "engine_unavailable" unless
// substitutes are on and another built-in agent is installed.
base::Result<Agent> ChooseAgent(std::string_view name, const CustomEngines& custom, std::vector<std::string> env,
                                bool substitutes, const SubstituteFn& substituted = nullptr);

}  // namespace fernwick::aiedit
