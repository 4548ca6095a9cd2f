#include "core/program/services/runtime.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::svchost {

namespace {

// Words split at runs of white space.
std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

std::string ProcessEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

base::Result<Runtime> ResolveServiceRuntime(const EnvLookup& env) {
  const std::string node = env("FERNWICK_SVC_NODE"), script = env("FERNWICK_SVC_SCRIPT");
  if (!node.empty() && !script.empty()) return Runtime{node, script};
  if (auto w = Words(env("FERNWICK_SVC_CMD")); w.size() >= 2) return Runtime{w[0], w[1]};
  if (auto w = Words(env("FERNWICK_SERVICE_CMD")); w.size() >= 2) {
    const std::string beside = base::filepath::Join(base::filepath::Dir(w.back()), "svc.cjs");
    if (base::IsRegular(beside)) return Runtime{w[0], beside};
  }
  return std::unexpected(base::Error(std::string(kNoRunnerText), "no_runner"));
}

}  // namespace fernwick::svchost
