// The in-app web windows' navigation policy: every navigation a page in
// such a window starts (a followed link, a form, a script, a sub-frame, a
// popup) gets one of four answers. decide judges a whole request;
// decideInSafariWindow builds the request for an in-app window at the
// core's port, where a core page is judged as the document itself and
// everything else as if the dashboard had started it. Malformed input
// always ends in cancel.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/http/url.h"

namespace fernwick::app::shellrules {

enum class SafariNavAction { allowInWindow, openInBrowser, askOpenInBrowser, cancel };

// "AllowInWindow", "OpenInBrowser", "AskOpenInBrowser", "Cancel".
std::string_view rawValue(SafariNavAction action);
// The action of exactly that raw value (case matters); absent otherwise.
std::optional<SafariNavAction> safariNavActionFrom(std::string_view raw);

// The whole input of one decision.
struct SafariNavRequest {
  std::string origin;        // origin of the document shown; normalised again
  std::string documentPath;  // the document's path on that origin
  std::string owner;         // "" or "yours" for the person's own document
  std::vector<std::string> reach;  // origins or "scheme://*.domain[:port]" patterns
  std::optional<http::URL> target;
  bool mainFrame = true;
  bool gesture = false;
};

namespace SafariNavigation {

SafariNavAction decide(const SafariNavRequest& request);
// The answer for a navigation of an in-app window while the core listens at
// port.
SafariNavAction decideInSafariWindow(const std::optional<http::URL>& target, int port, bool mainFrame, bool gesture);

}  // namespace SafariNavigation

}  // namespace fernwick::app::shellrules
