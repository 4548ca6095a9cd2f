#include "core/served/answers/gate.h"

#include <array>

#include "core/served/storage/paths.h"
#include "core/served/answers/answers.h"
#include "lib/base/strings.h"

namespace fernwick::servedfront {
namespace {

struct SystemSegment {
  std::string_view name;
  bool page_only;  // writes must come from a browser page
};

constexpr std::array<SystemSegment, 30> kSystemSegments = {{
    {"save", true},
    {"live-sync", true},
    {"sync", true},
    {"wire", false},
    {"data-loss", true},
    {"unsaved", true},
    {"api", false},
    {"meta", false},
    {"upload", true},
    {"install-app", true},
    {"open-app", true},
    {"uploads", false},
    {"versions", false},
    {"version", false},
    {"restore", true},
    {"wispjs", false},
    {"appscript", false},
    {"presence", true},
    {"blockeditor-state", false},
    {"reveal", true},
    {"open", true},
    {"page-call", true},
    {"page-events", false},
    {"agent-send", true},
    {"service-call", true},
    {"service-events", false},
    {"versions-folder", true},
    {"export", true},
    {"code-editor", true},
    {"duplicate", true},
}};

const SystemSegment* FindSegment(std::string_view segment) {
  for (const SystemSegment& s : kSystemSegments)
    if (s.name == segment) return &s;
  return nullptr;
}

// The first value of a header, and whether it is there at all.
bool FirstValue(const http::Request& r, std::string_view name, std::string* value) {
  if (!r.header.Has(name)) return false;
  *value = r.header.Get(name);
  return true;
}

}  // namespace

// host and origin are lower-case: equal to the value lower-cased is equal to
// it but for the case of ASCII letters.
bool OriginPolicy::HostAllowed(std::string_view host_header) const { return base::EqualFold(host_header, host); }

bool OriginPolicy::OwnOrigin(std::string_view origin_value) const { return base::EqualFold(origin_value, origin); }

bool IsWriteMethod(std::string_view m) { return m == "PUT" || m == "POST" || m == "PATCH" || m == "DELETE"; }

std::string_view SystemRouteSegment(std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  return path.substr(0, path.find_first_of("/?#"));
}

bool KnownSystemSegment(std::string_view segment) { return FindSegment(segment) != nullptr; }

bool AdmittedAsPage(const http::Request& r) { return r.header.Has("Sec-Fetch-Site") || r.header.Has("Origin"); }

bool SameOriginFetch(const http::Request& r) {
  std::string site;
  if (!FirstValue(r, "Sec-Fetch-Site", &site)) return true;
  return site == "same-origin" || site == "none";
}

bool IsPageOnlyWriteRoute(std::string_view path, bool system) {
  if (!system) return path == "/save" || path == "/sync" || path == "/live-sync/save";
  const SystemSegment* s = FindSegment(SystemRouteSegment(path));
  return s != nullptr && s->page_only;
}

bool BareAllowed(std::string_view path, bool system) {
  if (system) return true;
  for (std::string_view exact : {"/meta", "/presence", "/sync/data", "/sync/worker.js", "/sync/data-worker.js", "/api"})
    if (path == exact) return false;
  for (std::string_view prefix : {"/api/", "/uploads/", "/versions/", "/version/", "/restore/"})
    if (path.starts_with(prefix)) return false;
  return true;
}

void RefuseOrigin(http::ResponseWriter& w, const http::Request& r) {
  OrderedObject o = {{"msg", kCrossOrigin}, {"msgType", "error"}};
  const std::string uri = r.target.empty() ? r.url.RequestURI() : r.target;
  if (std::string_view(uri).substr(0, uri.find('?')) == "/_/sync/data") o.push_back({"code", "forbidden"});
  auto body = JsonStringify(o);
  if (!body) {
    SendText(w, r, 500, kInternalError);
    return;
  }
  SendJSON(w, r, 403, *body);
}

bool OriginAllowed(http::ResponseWriter& w, const http::Request& r, const OriginPolicy& policy) {
  bool allowed = SameOriginFetch(r);
  std::string origin;
  if (allowed && FirstValue(r, "Origin", &origin)) allowed = origin != "null" && policy.OwnOrigin(origin);
  if (!allowed) RefuseOrigin(w, r);
  return allowed;
}

void SetSessionCookies(http::ResponseWriter& w) {
  w.header().Add("Set-Cookie", kAdminCookie);
  w.header().Add("Set-Cookie", kLoggedInCookie);
}

GateResult GateFor(http::ResponseWriter& w, const http::Request& r, const OriginPolicy& policy, bool from_service) {
  if (!policy.HostAllowed(r.host)) {
    SendText(w, r, 403, kInvalidHost);
    return {};
  }
  const bool write = IsWriteMethod(r.method);
  if (write && !OriginAllowed(w, r, policy)) return {};
  const std::string& path = r.path();
  const bool system = path.starts_with("/_/");
  std::string route = system ? path.substr(2) : path;
  if (system) {
    if (!KnownSystemSegment(SystemRouteSegment(route))) {
      SendText(w, r, 404, served::kFileNotFound);
      return {};
    }
    if (!SameOriginFetch(r)) {
      RefuseOrigin(w, r);
      return {};
    }
  }
  if (!from_service && write && IsPageOnlyWriteRoute(route, system) && !AdmittedAsPage(r)) {
    RefuseOrigin(w, r);
    return {};
  }
  SetSessionCookies(w);
  GateResult res;
  res.ok = true;
  res.system = system;
  res.path = std::move(route);
  return res;
}

}  // namespace fernwick::servedfront
