#include "app/shellrules/document_rules.h"

#include "app/shellrules/nav_address.h"
#include "lib/base/strings.h"
#include "lib/json/writer.h"

namespace fernwick::app::shellrules::SafariNavigation {

bool matchesDocument(const std::optional<http::URL>& url, std::string_view origin, std::string_view documentPath) {
  if (!url) return false;
  const std::optional<std::string> a = normalizedOriginString(origin);
  const std::optional<std::string> b = normalizedOrigin(*url);
  return a && b && *a == *b && matchesDocumentPath(*url, documentPath);
}

bool downloadStaysLocal(const http::URL& url, std::string_view origin) {
  if (url.scheme.empty()) return false;
  if (url.scheme == "blob" || url.scheme == "data") return true;
  if (url.scheme != "http" && url.scheme != "https") return false;
  const std::optional<std::string> a = normalizedOrigin(url);
  const std::optional<std::string> b = normalizedOriginString(origin);
  return a && b && *a == *b;
}

std::optional<std::string> rewriteDocumentURL(std::string_view url, std::string_view origin, std::string_view from,
                                              std::string_view to) {
  std::optional<http::URL> u = ParseAddress(url);
  if (!u || !matchesDocument(u, origin, from) || !u->opaque.empty()) return std::nullopt;
  const std::string f = cleanDocumentPath(from);
  const std::string t = cleanDocumentPath(to);
  const std::string c = cleanDocumentPath(decodedPath(*u));
  std::string suffix;
  if (f != "/" && c.size() > f.size() && c.starts_with(f) && c[f.size()] == '/') suffix = c.substr(f.size());
  u->path = t + suffix;
  u->raw_path.clear();
  return u->String();
}

bool onRoute(const std::optional<http::URL>& url, std::string_view documentPath) {
  if (!url || documentPath.empty()) return false;
  return cleanDocumentPath(decodedPath(*url)) != documentPath;
}

std::string jsonStringLiteral(std::string_view text) { return json::Quoted(text); }

std::string replacePathScript(std::string_view from, std::string_view to) {
  http::URL next;
  next.path = cleanDocumentPath(to);
  const std::string prev = jsonStringLiteral(cleanDocumentPath(from));
  const std::string nextPath = jsonStringLiteral(next.EscapedPath());
  return "(function(){if(window.top!==window)return;const prev=" + prev + ",next=" + nextPath +
         ";const cur=location.pathname;let suffix='';"
         "if(prev!=='/'&&cur.startsWith('/')){const p=prev.slice(1).split('/'),c=cur.slice(1).split('/');"
         "const same=(a,b)=>{try{return decodeURIComponent(b)===a}catch(e){return b===a}};"
         "if(c.length>p.length&&p.every((s,i)=>same(s,c[i])))suffix='/'+c.slice(p.length).join('/')}"
         "history.replaceState(history.state,'',next+suffix+location.search+location.hash)})();";
}

std::optional<WindowCookie> makeWindowCookie(const http::URL& url, std::optional<std::string_view> windowKey) {
  if (!windowKey || windowKey->empty() || url.has_user || url.has_password) return std::nullopt;
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
  std::string host = base::ToLower(url.Hostname());
  if (host.ends_with('.')) host.pop_back();
  if (host.empty()) return std::nullopt;
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  const std::string port = url.Port();
  return WindowCookie{"wisp-window", std::string(*windowKey),
                      url.scheme + "://" + host + (port.empty() ? "" : ":" + port) + "/", "/", true};
}

std::optional<std::string> peerConnectionsOffScript(std::optional<std::string_view> owner) {
  if (owner != "elsewhere") return std::nullopt;
  return "(function(){try{delete window.RTCPeerConnection}catch(e){}"
         "try{delete window.webkitRTCPeerConnection}catch(e){}})();";
}

}  // namespace fernwick::app::shellrules::SafariNavigation
