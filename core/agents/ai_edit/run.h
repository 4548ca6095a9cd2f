// One AI edit of one page element: checks the request, chooses the engine,
// gathers the attached files, builds the user turn and runs the agent (or
// the mock engine), accepting the reply only when it ended normally.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/agents/ai_edit/mock.h"
#include "core/agents/ai_edit/payload.h"
#include "core/agents/ai_edit/prompt.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::aiedit {

struct Options {
  std::string file;      // the document; read when the request asks for the page
  std::string base_dir;  // its folder; context files resolve against it
  std::string default_engine;
  std::map<std::string, std::vector<std::string>> engines;  // custom commands
  std::vector<std::string> env;                             // empty: the login environment
  InternalTest internal;
  std::map<std::string, std::string> models;
  std::map<std::string, std::string> efforts;
  bool mock = false;
  std::function<void(const std::string&)> status;
  bool context_files = false;
};

// Runs one edit. An AI edit failure (IsAIEditError) or the context's error.
base::Result<Result> Run(const base::Context& ctx, const DeltaFn& delta, const Payload& p, const Options& o);

// Accepts a reply that ended with "end_turn"; "declined" for "refusal",
// "incomplete" for anything else.
base::Result<Result> Finish(Result r);

}  // namespace fernwick::aiedit
