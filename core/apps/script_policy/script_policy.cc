#include "core/apps/script_policy/script_policy.h"

#include <algorithm>
#include <optional>

#include "core/apps/script_policy/references.h"
#include "lib/base/encoding.h"
#include "lib/base/filepath.h"
#include "lib/http/url.h"

namespace fernwick::pageapps {
namespace {

constexpr std::string_view kRuntimePrefix = "/_/wispjs/";
constexpr std::string_view kOfflineBoot = "/_/offline/boot.js";
constexpr std::string_view kCopyPrefix = "/_/appscript/";
constexpr std::string_view kCore = "/_/";

bool Has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool NoQueryOrFragment(const http::URL& u) {
  return u.raw_query.empty() && !u.force_query && u.fragment.empty() && u.raw_fragment.empty();
}

// ref resolved against page when it is of page's origin.
std::optional<http::URL> SameOrigin(const http::URL& page, std::string_view ref) {
  std::optional<http::URL> u = ResolveAgainst(page, ref);
  if (!u || !SameOriginAs(page, *u)) return std::nullopt;
  return u;
}

bool OwnRuntime(const http::URL& page, std::string_view ref) {
  if (Has(ref, "\\") || ContainsFold(ref, "%2e")) return false;
  std::optional<http::URL> u = SameOrigin(page, ref);
  return u && std::string_view(u->path).starts_with(kRuntimePrefix);
}

bool OfflineBoot(const http::URL& page, std::string_view ref) {
  if (Has(ref, "\\") || Has(ref, "%")) return false;
  std::optional<http::URL> u = SameOrigin(page, ref);
  return u && u->path == kOfflineBoot && NoQueryOrFragment(*u);
}

bool OwnAppScript(const http::URL& page, std::string_view ref) {
  if (Has(ref, "\\") || Has(ref, "%")) return false;
  std::optional<http::URL> u = SameOrigin(page, ref);
  if (!u || !NoQueryOrFragment(*u)) return false;
  std::string_view p = u->path;
  if (!p.starts_with(kCopyPrefix) || !p.ends_with(".js")) return false;
  p.remove_prefix(kCopyPrefix.size());
  p.remove_suffix(3);
  return base::IsLowerHex(p, 32);
}

bool FolderPrefix(std::string_view prefix) {
  return !prefix.empty() && prefix.front() == '/' && prefix.back() == '/';
}

bool ReachableSibling(const http::URL& page, std::string_view prefix, std::string_view ref) {
  if (Has(ref, "\\")) return false;
  for (std::string_view escaped : {"%2e", "%2f", "%5c"})
    if (ContainsFold(ref, escaped)) return false;
  if (!FolderPrefix(prefix)) return false;
  std::optional<http::URL> u = SameOrigin(page, ref);
  if (!u) return false;
  const std::string& p = u->path;
  if (p.empty() || p.back() == '/') return false;
  if (base::filepath::Clean("/" + p) != p) return false;
  return !Has(p, kCore) && std::string_view(p).starts_with(prefix);
}

// Characters that would end or split a source in the policy text.
bool BreaksPolicy(std::string_view source) {
  return source.find_first_of(" \t\r\n\f,;'\"") != std::string_view::npos;
}

std::optional<std::string> PolicyReachSource(const http::URL& page, std::string_view prefix) {
  if (!FolderPrefix(prefix) || Has(prefix, "\\")) return std::nullopt;
  std::string canonical = base::filepath::Clean(prefix);
  if (canonical != "/") canonical += '/';
  if (canonical != prefix) return std::nullopt;
  if (prefix.starts_with(kCore) || Has(prefix, kCore)) return std::nullopt;
  http::URL u;
  u.scheme = page.scheme;
  u.host = page.host;
  u.path = std::string(prefix);
  std::string source = u.String();
  if (BreaksPolicy(source)) return std::nullopt;
  return source;
}

std::optional<std::string> PolicySource(const http::URL& page, std::string_view address) {
  std::optional<http::URL> u = ResolveAgainst(page, address);
  if (!u || (u->scheme != "http" && u->scheme != "https") || u->host.empty() || u->has_user) return std::nullopt;
  if (u->path.empty() || u->path.back() == '/') return std::nullopt;
  u->fragment.clear();
  u->raw_fragment.clear();
  std::string source = u->String();
  if (BreaksPolicy(source)) return std::nullopt;
  return source;
}

void AddOnce(std::vector<std::string>& list, const std::string& s) {
  if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
}

}  // namespace

AppScripts FilterAppScripts(std::string_view page_address, std::string_view reach_prefix, const codeset::Set& identity) {
  std::vector<const std::string*> candidates;
  for (const std::string& s : identity.UnpinnedV2) candidates.push_back(&s);
  for (const std::string& s : identity.Excused) candidates.push_back(&s);
  AppScripts out;
  auto page = http::Parse(page_address);
  for (const std::string* ref : candidates) {
    if (page) {
      if (OwnRuntime(*page, *ref) || OfflineBoot(*page, *ref)) continue;
      if (OwnAppScript(*page, *ref) || (!reach_prefix.empty() && ReachableSibling(*page, reach_prefix, *ref))) {
        AddOnce(out.allowed, *ref);
        continue;
      }
    }
    AddOnce(out.unpinned, *ref);
  }
  return out;
}

std::string ScriptPolicy(std::string_view page_address, const std::vector<std::string>& scripts,
                         const std::vector<std::string>& reach_prefixes) {
  auto page = http::Parse(page_address);
  if (!page || (page->scheme != "http" && page->scheme != "https") || page->host.empty())
    return std::string(kNoScriptsPolicy);
  const std::string origin = page->scheme + "://" + page->host;
  std::vector<std::string> sources = {"'unsafe-inline'", "'unsafe-eval'", "'wasm-unsafe-eval'",
                                      origin + std::string(kRuntimePrefix), origin + std::string(kOfflineBoot)};
  for (const std::string& prefix : reach_prefixes)
    if (std::optional<std::string> s = PolicyReachSource(*page, prefix)) AddOnce(sources, *s);
  for (const std::string& script : scripts)
    if (std::optional<std::string> s = PolicySource(*page, script)) AddOnce(sources, *s);
  std::string policy = "script-src";
  for (const std::string& s : sources) policy += " " + s;
  policy += "; worker-src " + origin + "/_/sync/worker.js " + origin + "/_/sync/data-worker.js " + origin +
            "/_/offline/sw.js; object-src 'none'; base-uri 'self'";
  return policy;
}

}  // namespace fernwick::pageapps
