// For tests: whether this machine can make the services' sandbox, and the
// paths of the runtime and the runner.
#pragma once

#include <cstdlib>
#include <string>

#include "lib/base/filepath.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"

namespace fernwick::svcrun::testing {

// "" when bubblewrap makes its namespaces here; else why it cannot.
inline std::string SandboxRefusal() {
  auto bwrap = base::LookPath("bwrap");
  if (!bwrap) return "bubblewrap (bwrap) is not installed";
  auto run = base::Run({*bwrap, "--unshare-all", "--unshare-user", "--disable-userns", "--ro-bind", "/", "/", "true"},
                       "", std::chrono::seconds(20));
  if (!run) return run.error().message();
  if (!run->status.ok()) return "bwrap cannot make namespaces here: " + base::TrimSpace(run->err);
  return "";
}

// The Node.js program on PATH, or "".
inline std::string NodePath() {
  auto node = base::LookPath("node");
  return node ? *node : std::string();
}

// The runner script of the source tree.
inline std::string RunnerScript() {
  if (const char* src = std::getenv("FW_SOURCE_DIR"); src && *src) {
    return std::string(src) + "/core/apps/headless/svc.cjs";
  }
  std::string here = base::filepath::Dir(__FILE__);
  return here + "/svc.cjs";
}

}  // namespace fernwick::svcrun::testing
