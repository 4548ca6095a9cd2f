// For tests and benchmarks of the fetch broker: a command line that runs a
// program in a network of the caller's own (a user, network and mount
// namespace), beside an answering host reached by a veth pair (this side
// 203.0.113.1, the host 203.0.113.10 port 80). Nothing reaches the
// machine's own network; no root is needed.
#pragma once

#include <string>
#include <vector>

#include "lib/base/process.h"
#include "lib/base/strings.h"

namespace fernwick::svcrun::testing {

inline constexpr const char* kNetHostAddress = "203.0.113.10";
inline constexpr const char* kNetHostOwnAddress = "203.0.113.1";

// The prefix of the command line: what follows it is the program and its
// arguments. testhost is tests/headless/testhost.sh, fetch_host the
// answering program, hosts a file mounted over /etc/hosts inside.
inline std::vector<std::string> NetHostArgv(const std::string& testhost, const std::string& fetch_host,
                                            const std::string& hosts) {
  return {"unshare", "--user", "--map-root-user", "--net", "--mount", "sh", testhost, fetch_host, hosts};
}

// "" when this machine makes the namespaces and has the tools; else why not.
inline std::string NetHostRefusal() {
  for (const char* tool : {"unshare", "ip", "mount"}) {
    if (!base::LookPath(tool)) return std::string(tool) + " is not installed";
  }
  auto run = base::Run({"unshare", "--user", "--map-root-user", "--net", "--mount", "sh", "-c",
                        "ip link add fwtest0 type veth peer name fwtest1 && unshare --net true"},
                       "", std::chrono::seconds(20));
  if (!run) return run.error().message();
  if (!run->status.ok()) return "network namespaces cannot be made here: " + base::TrimSpace(run->err);
  return "";
}

}  // namespace fernwick::svcrun::testing
