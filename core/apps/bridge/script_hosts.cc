#include "core/apps/bridge/script_hosts.h"

#include <algorithm>

#include "lib/http/url.h"

namespace fernwick::appbridge {

std::vector<std::string> ScriptHosts(const std::vector<std::string>& addresses) {
  std::vector<std::string> out;
  for (const std::string& a : addresses) {
    auto u = http::Parse(a);
    if (!u) continue;
    std::string host = u->Hostname();
    if (host.empty() || std::find(out.begin(), out.end(), host) != out.end()) continue;
    out.push_back(std::move(host));
  }
  return out;
}

}  // namespace fernwick::appbridge
