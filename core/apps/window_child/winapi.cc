#include "core/apps/window_child/winapi.h"

#include <algorithm>
#include <cctype>

namespace fernwick::winapi {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The port written after the host, "" when none.
std::string PortOf(const std::string& host) {
  size_t colon = host.rfind(':');
  if (colon == std::string::npos) return "";
  if (host.starts_with("[") && host.rfind(']') > colon) return "";
  return host.substr(colon + 1);
}

}  // namespace

std::string NormalizedOrigin(const http::URL& url) {
  if (url.has_user) return "";
  std::string scheme = Lower(url.scheme);
  std::string default_port;
  if (scheme == "http" || scheme == "ws") default_port = "80";
  else if (scheme == "https" || scheme == "wss") default_port = "443";
  else return "";
  std::string host = Lower(url.Hostname());
  if (host.ends_with(".")) host.pop_back();
  if (host.empty()) return "";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  std::string port = PortOf(url.host);
  if (!port.empty() && !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
    return "";
  std::string origin = scheme + "://" + host;
  if (!port.empty() && port != default_port) origin += ":" + port;
  return origin;
}

std::string NormalizedOriginString(std::string_view address) {
  if (address.empty()) return "";
  auto url = http::Parse(address);
  if (!url) return "";
  return NormalizedOrigin(*url);
}

}  // namespace fernwick::winapi
