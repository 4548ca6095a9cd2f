// AI edit engines: the built-in agents (Claude Code, Codex, Antigravity),
// custom commands, the choice of engine for a request (configured default,
// an "@name" mention at the start of the comment, substitutes when a
// program is missing) and program lookup on an environment's PATH.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::aiedit {

struct Engine {
  std::string name;     // lower case; the word after "@"
  std::string adapter;  // "claude", "codex", "agy" or "generic"
  std::string model;
  std::string effort;
  std::vector<std::string> command;  // custom commands only
};

using EngineTable = std::map<std::string, Engine>;

// The four built-in engines plus each custom command whose lower-cased
// name is 1-32 of [a-z0-9_-] and not taken (the first of equal names wins).
EngineTable ResolveEngines(const std::map<std::string, std::vector<std::string>>& custom);

// "Claude Code", "Fable", "Codex", "Gemini", else the name.
std::string EngineLabel(std::string_view name);
// By adapter: "Claude Code", "Codex", "Antigravity CLI (agy)"; a generic
// engine's EngineLabel.
std::string ProgramLabel(const Engine& e);

struct Route {
  std::string request;  // the comment without its mention
  bool routed = false;  // the comment named an engine
  Engine engine;
};
// Reads a leading "@name" mention; "unknown_engine" for a name the table
// lacks. "@page" and file references ("@a.md", "@docs/x") are no mention.
base::Result<Route> RouteEngine(std::string_view comment, const EngineTable& table, const Engine& fallback);

// The program an engine runs; "engine_failed" for an empty custom command.
base::Result<std::string> EngineProgram(const Engine& e);

// The value of the first entry of env named name in any case; "" if none.
std::string EnvValue(const std::vector<std::string>& env, std::string_view name);
// The full path of program on env's PATH (empty elements skipped), or the
// program itself when it holds "/"; kNotExist when not found. Only regular
// files with an execute bit count.
base::Result<std::string> LookPathIn(std::string_view program, const std::vector<std::string>& env);

// "engine_unavailable": "@%s isn't available: %s was not found on this
// machine. ..." for e.
base::Error UnavailableError(const Engine& e);

}  // namespace fernwick::aiedit
