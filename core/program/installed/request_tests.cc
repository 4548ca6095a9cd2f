#include "core/program/installed/request_tests.h"

#include <array>

#include "lib/base/strings.h"
#include "lib/http/response.h"

namespace fernwick::installed {

bool SitePageLoad(const http::Request& r) {
  if (r.method != "GET") return false;
  if (r.header.Get("Wisp-Source") == "1") return false;
  if (r.query().Has("data")) return false;
  const std::string dest = r.header.Get("Sec-Fetch-Dest");
  return dest.empty() || dest == "document";
}

bool EligibleAppSelfRedirect(const http::Request& r) {
  if (!SitePageLoad(r)) return false;
  const std::string site = r.header.Get("Sec-Fetch-Site");
  return site.empty() || site == "same-origin" || site == "none";
}

bool SameOriginAppPost(const http::Request& r, std::string_view host) {
  if (r.header.Get("Sec-Fetch-Site") != "same-origin") return false;
  if (!r.header.Has("Origin")) return true;
  return base::EqualFold(r.header.Get("Origin"), "http://" + std::string(host));
}

std::optional<std::string> ExtractSiteHTMLRel(std::string_view p) {
  if (!p.empty() && p[0] == '/') p.remove_prefix(1);
  if (p.empty() || base::HasPrefix(p, "_/")) return std::nullopt;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '.') continue;
    for (std::string_view ext : {std::string_view(".html"), std::string_view(".fernwick")}) {
      if (p.size() - i < ext.size() || !base::EqualFold(p.substr(i, ext.size()), ext)) continue;
      size_t end = i + ext.size();
      if (end == p.size() || p[end] == '/') return std::string(p.substr(0, end));
    }
  }
  return std::nullopt;
}

bool HasActiveSiteMarkupExt(std::string_view p) {
  if (size_t slash = p.rfind('/'); slash != std::string_view::npos) p.remove_prefix(slash + 1);
  auto ext_of = [](std::string_view name) -> std::string {
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? "" : base::ToLower(name.substr(dot));
  };
  std::string ext = ext_of(p);
  if (ext == ".gz" || ext == ".br") ext = ext_of(p.substr(0, p.size() - ext.size()));
  static constexpr std::array<std::string_view, 12> kActive = {".htm",  ".shtml", ".xhtml", ".xht",
                                                               ".xml",  ".xsl",   ".xslt",  ".mathml",
                                                               ".mml",  ".rss",   ".atom",  ".rdf"};
  for (std::string_view a : kActive) {
    if (ext == a) return true;
  }
  return false;
}

void WriteMovedOrDeletedConflict(http::ResponseWriter& w) {
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("Content-Type", "application/json; charset=utf-8");
  w.WriteHeader(409);
  (void)w.Write(
      R"({"code":"moved-or-deleted","msg":"This file has been moved or deleted. Please refresh the page.","msgType":"error"})"
      "\n");
}

void WriteAppRedirect(http::ResponseWriter& w, const std::string& location) {
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("Location", location);
  w.WriteHeader(302);
}

void WriteForbidden(http::ResponseWriter& w) { http::Error(w, "Forbidden", 403); }

}  // namespace fernwick::installed
