// fernwick trust <file>, untrust <file>, developer-mode [on|off] and
// programs: local sub-commands that write the trust records of the
// configuration folder directly; no running core is needed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::client {

// A file checked for trusting: its resolved path and its code identity.
struct TrustTargetFile {
  std::string path;
  std::string hash;       // its bound code (tier::BoundCode)
  int parts = 0;          // code parts of both forms
  bool unpinned = false;  // it loads scripts without integrity (tier::ReachesUnpinned)
};

// Inclusive limit on the size of a file the command line trusts or links.
inline constexpr int64_t kTrustFileLimit = 52428800;

// The resolved, regular, at most 50 MiB HTML file named by file, with its
// code identity; errors read "cannot find <file>", "<file> is not a file",
// "<file> is larger than Fernwick opens", "cannot read <file> as HTML: ...".
base::Result<TrustTargetFile> TrustTarget(const std::string& file);

// Runs the trust family when args[0] is one of its words: its exit code.
std::optional<int> TrustDispatch(const std::vector<std::string>& args);

// Runs a trust family command (args from its word on) on the trust records
// of the configuration folder config_dir.
int RunTrust(const std::string& config_dir, const std::vector<std::string>& args);

}  // namespace fernwick::client
