// Test support: runs a script in Node.js over one input, so tests can
// compare the script-compatible writers and text functions with a real
// script engine byte for byte.
#pragma once

#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "lib/base/file_util.h"
#include "lib/base/process.h"

namespace json::testing {

// Where scripts/setup installs node.
inline constexpr const char* kNode = "/usr/bin/node";

// Whether node can be run.
inline bool HaveNode() { return ::access(kNode, X_OK) == 0; }

// Node's standard output for script, run with a file holding input as its
// argument (process.argv[2]); "" when node could not be started.
inline std::string RunNodeOver(std::string_view script, std::string_view input) {
  base::ScopedTempDir dir("fw-node-");
  const std::string js = dir.Sub("check.js"), data = dir.Sub("input.json");
  if (!base::WriteFile(js, script) || !base::WriteFile(data, input)) return "";
  auto run = base::Run({kNode, js, data}, "", std::chrono::minutes(2));
  return run ? run->out : "";
}

}  // namespace json::testing
