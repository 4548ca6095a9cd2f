#include "core/program/sites/origins.h"

#include <charconv>

#include "core/system/config/config.h"
#include "core/program/app_state/held_ports.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"

namespace fernwick::flows {

using hoststate::App;
using hoststate::IsFormerPort;
using hoststate::IsParkedPort;

bool ValidLabel(std::string_view label) {
  if (label.empty() || label.size() > 63) return false;
  for (char c : label) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return label.front() != '-' && label.back() != '-';
}

bool OwnsOrigin(App& a, const std::string& hostport) {
  auto hp = http::SplitHostPort(base::ToLower(hostport));
  if (!hp) return false;
  auto [host, port_text] = *hp;
  int port = 0;
  auto [ptr, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || ptr != port_text.data() + port_text.size()) port = 0;
  if (port == 0) return false;
  if (port != a.rt->port.load() && !IsFormerPort(a, port)) return host == "127.0.0.1" && IsParkedPort(a, port);
  if (host == "localhost" || host == "127.0.0.1" || host == "::1") return true;
  std::string dash_suffix = "." + std::string(kDashboardHost);
  if (base::HasSuffix(host, dash_suffix)) {
    return config::ValidServedName(host.substr(0, host.size() - dash_suffix.size())).has_value();
  }
  if (base::HasSuffix(host, ".localhost")) return ValidLabel(host.substr(0, host.size() - 10));
  return false;
}

}  // namespace fernwick::flows
