#include <algorithm>

#include "core/trust/network_reach/netlimit.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"
#include "lib/json/reader.h"

namespace fernwick::netlimit {

std::string Policy(std::string_view page_url, const std::vector<std::string>& allowed) {
  auto u = http::Parse(page_url);
  if (!u || (u->scheme != "http" && u->scheme != "https") || u->host.empty()) {
    return "default-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'";
  }
  std::vector<std::string> sources{"'self'"};
  for (const std::string& a : allowed) {
    if (ValidOrigin(a) && std::find(sources.begin(), sources.end(), a) == sources.end()) sources.push_back(a);
  }
  std::string s = base::Join(sources, " ");
  std::string w = "ws://" + u->host;
  if (u->scheme == "https") w += " wss://" + u->host;
  std::vector<std::string> d = {
      "default-src " + s,
      "script-src " + s + " blob: 'unsafe-inline' 'unsafe-eval' 'wasm-unsafe-eval'",
      "style-src " + s + " 'unsafe-inline'",
      "img-src " + s + " data: blob:",
      "font-src " + s + " data:",
      "media-src " + s + " data: blob:",
      "connect-src " + s + " " + w + " data: blob:",
      "worker-src 'self' blob:",
      "frame-src " + s + " blob:",
      "form-action " + s,
      "object-src 'none'",
      "base-uri 'self'",
      "report-uri /_/blocked",
  };
  return base::Join(d, "; ");
}

std::string BlockedLocal(std::string_view body) {
  std::vector<std::string> candidates;
  auto v = json::Read(body);
  if (v && v->IsObject()) {
    const json::Value* r = v->Find("csp-report");
    const json::Value* b = r != nullptr ? r->Find("blocked-uri") : nullptr;
    if (b != nullptr && b->IsString() && !b->string().empty()) candidates.push_back(b->string());
  }
  if (candidates.empty() && v && v->IsArray()) {
    for (const json::Value& e : v->array()) {
      const json::Value* b = e.IsObject() ? e.Find("body") : nullptr;
      const json::Value* u = b != nullptr && b->IsObject() ? b->Find("blockedURL") : nullptr;
      if (u != nullptr && u->IsString()) candidates.push_back(u->string());
    }
  }
  for (const std::string& c : candidates) {
    auto u = http::Parse(c);
    if (!u || u->host.empty()) continue;
    if (LocalHost(base::ToLower(u->Hostname()))) return base::ToLower(u->scheme) + "://" + base::ToLower(u->host);
  }
  return "";
}

}  // namespace fernwick::netlimit
