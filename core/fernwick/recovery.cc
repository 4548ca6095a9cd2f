#include "core/fernwick/recovery.h"

#include "core/config/config.h"
#include "core/platform/folder_identity.h"
#include "lib/base/file_util.h"

namespace fernwick::fernwick {

// Both pages share one frame: the title, the stylesheet with a dark variant,
// a heading, one paragraph and two tips.
#define FW_RECOVERY_HEAD                                                                                      \
  "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"                                  \
  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>Fernwick</title>\n"      \
  "<style>\n:root{color-scheme:light dark}\n"                                                                 \
  "body{margin:0;font:15px/1.5 -apple-system,BlinkMacSystemFont,\"Segoe UI\",system-ui,sans-serif;"          \
  "background:#f6f6f4;color:#1d1d1b}\n"                                                                        \
  "main{max-width:29rem;margin:12vh auto;padding:0 1.25rem}\n"                                                \
  "h1{font-size:1.3rem;margin:0 0 .75rem}\nol{padding-left:1.2rem}\nli{margin:.4rem 0}\n"                    \
  "@media (prefers-color-scheme:dark){body{background:#1c1c1e;color:#ececea}}\n</style>\n</head>\n<body>\n<main>\n"

const std::string_view kNothingOpenPage =
    FW_RECOVERY_HEAD
    "<h1>Nothing is open at this address</h1>\n"
    "<p>Fernwick is running and holding this address, but no file is served here right now.</p>\n"
    "<ol>\n<li>Open the file from your file manager to find its current address.</li>\n"
    "<li>Trust the file's project folder from the Fernwick menu, so bookmarks reopen without setup. When this "
    "address is remembered and a trusted folder still covers it, Fernwick takes you to its current address.</li>\n"
    "</ol>\n</main>\n</body>\n</html>\n";

const std::string_view kApproveAgainPage =
    FW_RECOVERY_HEAD
    "<h1>This trusted folder needs approving again</h1>\n"
    "<p>Fernwick can no longer confirm that the folder at this location is the one you trusted. It may have been "
    "moved, deleted or replaced, and nothing is served here until you approve it again.</p>\n"
    "<ol>\n<li>Open Settings, go to Folders, choose to trust a folder and select the same folder.</li>\n"
    "<li>Reload this page to reach its current address.</li>\n</ol>\n</main>\n</body>\n</html>\n";

#undef FW_RECOVERY_HEAD

void RecoveryHeaders(http::ResponseWriter& w) {
  w.header().Set("Cache-Control", "no-store");
  w.header().Set("X-Frame-Options", "DENY");
  w.header().Set("Content-Security-Policy", "frame-ancestors 'none'");
}

void WriteRecoveryPage(http::ResponseWriter& w, std::string_view page) {
  RecoveryHeaders(w);
  w.header().Set("Referrer-Policy", "no-referrer");
  w.header().Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(404);
  (void)w.Write(page);
}

bool RetiredIsDead(App& a, const std::string& key) {
  for (const config::TrustedFolder& tf : a.rt->cfg->TrustedFolderList()) {
    if (tf.Path != key) continue;
    if (!base::IsDir(tf.Path)) return true;
    return !tf.Identity.empty() && !platform::MatchDirIdentity(tf.Path, tf.Identity, a.rt->home).match;
  }
  return false;
}

void ServeRetired(App& a, http::ResponseWriter& w, http::Request&, const std::string& label) {
  std::string_view page = kNothingOpenPage;
  if (auto key = a.rt->cfg->SiteKeyForSlug(label)) {
    // Redirects to a page's current address need the recovery targets of
    // moved sites, which this build does not have: a remembered label only
    // chooses the page.
    if (RetiredIsDead(a, *key)) page = kApproveAgainPage;
  }
  WriteRecoveryPage(w, page);
}

}  // namespace fernwick::fernwick
