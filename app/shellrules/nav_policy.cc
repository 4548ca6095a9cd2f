#include "app/shellrules/nav_policy.h"

#include <algorithm>

#include "app/shellrules/nav_address.h"
#include "app/shellrules/trim.h"
#include "lib/base/strings.h"

namespace fernwick::app::shellrules {

namespace {

using namespace SafariNavigation;

constexpr std::string_view kRaw[] = {"AllowInWindow", "OpenInBrowser", "AskOpenInBrowser", "Cancel"};

// The name of an "about" address: the text after "about:" up to "?" or "#",
// lower-cased; absent with a host or for a name that begins with "/".
std::optional<std::string> AboutName(const http::URL& url) {
  if (!url.host.empty()) return std::nullopt;
  const std::string whole = base::ToLower(url.String());
  if (!whole.starts_with("about:")) return std::nullopt;
  std::string name = whole.substr(6);
  name = name.substr(0, name.find_first_of("?#"));
  if (name.starts_with("/")) return std::nullopt;
  return name;
}

// "scheme://*.domain[:port]" against an origin already normalised.
bool UnderPattern(std::string_view entry, std::string_view origin) {
  constexpr std::string_view kWild = "://*.";
  const size_t wild = entry.find(kWild);
  const size_t sep = origin.find("://");
  if (wild == std::string_view::npos || sep == std::string_view::npos) return false;
  const std::string_view rest = entry.substr(wild + kWild.size());
  if (rest.find('*') != std::string_view::npos) return false;
  if (entry.substr(0, wild) != origin.substr(0, sep)) return false;
  auto split = [](std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::pair{text, std::string_view{}};
    return std::pair{text.substr(0, colon), text.substr(colon + 1)};
  };
  auto [entryHost, entryPort] = split(rest);
  auto [originHost, originPort] = split(origin.substr(sep + 3));
  if (entryPort != originPort) return false;
  return originHost.size() > entryHost.size() + 1 && originHost.ends_with(entryHost) &&
         originHost[originHost.size() - entryHost.size() - 1] == '.';
}

bool InReach(const std::string& origin, const std::vector<std::string>& reach) {
  return std::any_of(reach.begin(), reach.end(), [&](const std::string& entry) {
    if (!entry.empty() && normalizedOriginString(entry) == origin) return true;
    return UnderPattern(entry, origin);
  });
}

SafariNavAction DecideWeb(const SafariNavRequest& r, const http::URL& target) {
  const std::optional<std::string> o = normalizedOrigin(target);
  if (!o) return SafariNavAction::cancel;
  const std::optional<std::string> d = normalizedOriginString(r.origin);
  const bool same = d && *d == *o;
  const bool elsewhere = isElsewhere(r.owner);
  if (!r.mainFrame) {
    if (same) return matchesDocumentPath(target, r.documentPath) ? SafariNavAction::allowInWindow
                                                                 : SafariNavAction::cancel;
    if (!elsewhere || InReach(*o, r.reach)) return SafariNavAction::allowInWindow;
    return SafariNavAction::cancel;
  }
  if (same && matchesDocumentPath(target, r.documentPath)) return SafariNavAction::allowInWindow;
  if (!r.gesture) return SafariNavAction::cancel;
  if (!elsewhere) return SafariNavAction::openInBrowser;
  if (same) return SafariNavAction::askOpenInBrowser;
  return InReach(*o, r.reach) ? SafariNavAction::openInBrowser : SafariNavAction::askOpenInBrowser;
}

}  // namespace

std::string_view rawValue(SafariNavAction action) { return kRaw[static_cast<int>(action)]; }

std::optional<SafariNavAction> safariNavActionFrom(std::string_view raw) {
  for (int i = 0; i < 4; ++i) {
    if (kRaw[i] == raw) return static_cast<SafariNavAction>(i);
  }
  return std::nullopt;
}

namespace SafariNavigation {

SafariNavAction decide(const SafariNavRequest& r) {
  if (!r.target) return SafariNavAction::cancel;
  const http::URL& t = *r.target;
  if (t.has_user || t.has_password || hasBackslashPath(t) || t.scheme.empty()) return SafariNavAction::cancel;
  const std::string& scheme = t.scheme;  // lower-cased by the parser
  if (scheme == "about") {
    const std::optional<std::string> name = AboutName(t);
    if (name == "blank") return SafariNavAction::allowInWindow;
    if (name == "srcdoc") return r.mainFrame ? SafariNavAction::cancel : SafariNavAction::allowInWindow;
    return SafariNavAction::cancel;
  }
  if (scheme == "data" || scheme == "blob") {
    return r.mainFrame ? SafariNavAction::cancel : SafariNavAction::allowInWindow;
  }
  if (scheme == "mailto") {
    if (!r.mainFrame || !r.gesture || !t.host.empty() || TrimWhiteSpace(decodedPath(t)).empty()) {
      return SafariNavAction::cancel;
    }
    return isElsewhere(r.owner) ? SafariNavAction::askOpenInBrowser : SafariNavAction::openInBrowser;
  }
  if (scheme == "http" || scheme == "https") return DecideWeb(r, t);
  return SafariNavAction::cancel;
}

SafariNavAction decideInSafariWindow(const std::optional<http::URL>& target, int port, bool mainFrame, bool gesture) {
  SafariNavRequest r{.owner = "yours", .target = target, .mainFrame = mainFrame, .gesture = gesture};
  if (target && isFernwickHostAndPort(*target, port)) {
    std::optional<std::string> origin = normalizedOrigin(*target);
    if (!isFernwickLocal(*target, port) || !origin) return SafariNavAction::cancel;
    r.origin = *origin;
    r.documentPath = cleanDocumentPath(decodedPath(*target));
    return decide(r);
  }
  r.origin = "http://" + std::string(dashboardHost()) + ":" + std::to_string(std::max(port, 1));
  r.documentPath = "/";
  return decide(r);
}

}  // namespace SafariNavigation

}  // namespace fernwick::app::shellrules
