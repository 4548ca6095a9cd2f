#include "core/servedfront/gate.h"

#include <array>

#include "core/served/paths.h"
#include "core/servedfront/answers.h"

namespace fernwick::servedfront {
namespace {

constexpr std::array<std::string_view, 30> kSystemSegments = {
    "save",        "live-sync",   "sync",        "wire",         "data-loss",         "unsaved",         "api",
    "meta",        "upload",      "install-app", "open-app",     "uploads",           "versions",        "version",
    "restore",     "wispjs",      "appscript",   "presence",     "blockeditor-state", "reveal",          "open",
    "page-call",   "page-events", "agent-send",  "service-call", "service-events",    "versions-folder", "export",
    "code-editor", "duplicate"};

constexpr std::array<std::string_view, 19> kPageOnlySegments = {
    "open",       "save",        "sync",        "export",       "reveal",         "upload",    "restore",
    "unsaved",    "open-app",    "presence",    "live-sync",    "page-call",      "data-loss", "duplicate",
    "agent-send", "code-editor", "install-app", "service-call", "versions-folder"};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool IsWrite(std::string_view m) { return m == "PUT" || m == "POST" || m == "PATCH" || m == "DELETE"; }

std::string_view FirstSegment(std::string_view system_path) {
  // system_path is what follows "/_/".
  return system_path.substr(0, system_path.find('/'));
}

void RefuseCrossOrigin(http::ResponseWriter& w, const http::Request& r) {
  OrderedObject o = {{"msg", kCrossOrigin}, {"msgType", "error"}};
  if (r.url.EscapedPath() == "/_/sync/data") o.push_back({"code", "forbidden"});
  SendJSON(w, r, 403, *JsonStringify(o));
}

bool SameOriginFetch(const http::Request& r) {
  if (!r.header.Has("Sec-Fetch-Site")) return true;
  const std::string site = r.header.Get("Sec-Fetch-Site");
  return site == "same-origin" || site == "none";
}

}  // namespace

bool KnownSystemSegment(std::string_view segment) {
  for (std::string_view s : kSystemSegments)
    if (s == segment) return true;
  return false;
}

bool AdmittedAsPage(const http::Request& r) { return r.header.Has("Sec-Fetch-Site") || r.header.Has("Origin"); }

GateResult GateFor(http::ResponseWriter& w, const http::Request& r, const OriginPolicy& policy, bool from_service) {
  if (Lower(r.host) != policy.host) {
    SendText(w, r, 403, kInvalidHost);
    return {};
  }
  const std::string& path = r.path();
  const bool system = path.starts_with("/_/");
  if (IsWrite(r.method)) {
    if (!SameOriginFetch(r)) {
      RefuseCrossOrigin(w, r);
      return {};
    }
    if (r.header.Has("Origin")) {
      const std::string origin = Lower(r.header.Get("Origin"));
      if (origin == "null" || origin != policy.origin) {
        RefuseCrossOrigin(w, r);
        return {};
      }
    }
  }
  if (system) {
    const std::string_view segment = FirstSegment(std::string_view(path).substr(3));
    if (!KnownSystemSegment(segment)) {
      SendText(w, r, 404, served::kFileNotFound);
      return {};
    }
    if (!SameOriginFetch(r)) {
      RefuseCrossOrigin(w, r);
      return {};
    }
    bool page_only = false;
    for (std::string_view s : kPageOnlySegments) page_only = page_only || s == segment;
    if (IsWrite(r.method) && page_only && !from_service && !AdmittedAsPage(r)) {
      RefuseCrossOrigin(w, r);
      return {};
    }
  } else if (IsWrite(r.method) && !from_service && !AdmittedAsPage(r) &&
             (path == "/save" || path == "/sync" || path == "/live-sync/save")) {
    RefuseCrossOrigin(w, r);
    return {};
  }
  w.header().Add("Set-Cookie", "isAdminOfCurrentResource=true; Path=/; SameSite=Lax");
  w.header().Add("Set-Cookie", "isLoggedIn=true; Path=/; SameSite=Lax");
  GateResult res;
  res.ok = true;
  res.system = system;
  res.path = system ? path.substr(2) : path;
  return res;
}

}  // namespace fernwick::servedfront
