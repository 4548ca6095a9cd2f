// One run of an agent program: its standard output held up to 8 MiB and
// handed line by line to a callback that may stop the run, its standard
// error held up to 64 KiB.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/tool_agents/agent_call.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::aitools {

inline constexpr size_t kHeldOutput = size_t{8} << 20;
inline constexpr size_t kHeldErrors = size_t{64} << 10;

struct Proc {
  std::vector<std::string> argv;  // program path first
  std::string dir;
  std::vector<std::string> env;
  std::string stdin_text;
  Starter* start = nullptr;
  // Each standard-output line without its line feed; false stops the run.
  std::function<bool(std::string_view line)> line;
  std::function<void()> started;
};

struct ProcOutput {
  std::string out, err;
  base::Status status;  // the start or wait error
  bool started = false;
};

ProcOutput RunProgram(const base::Context& ctx, const Proc& p);

}  // namespace fernwick::aitools
