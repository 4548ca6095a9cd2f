#include "core/program/trusted/open.h"

#include <sys/stat.h>


#include "core/shell/state/core_state.h"
#include "core/system/opener/browser.h"
#include "core/program/sites/anchors.h"
#include "core/program/sites/document_asks.h"
#include "core/program/sites/owner.h"
#include "core/program/sites/sites.h"
#include "core/program/trusted/trusted_folders.h"
#include "core/sync/service_program/runner.h"
#include "lib/base/strings.h"
#include "lib/http/url.h"
#include "core/pages/session/paths.h"
#include "lib/base/filepath.h"

namespace fernwick::flows {

using hoststate::App;

namespace fp = base::filepath;

namespace {

constexpr auto kServiceReadyWait = std::chrono::seconds(20);

}  // namespace

bool IsShellLocalhostURL(std::string_view url, int port) {
  if (port <= 0) return false;
  auto u = http::Parse(url);
  if (!u || u->scheme != "http" || u->has_user) return false;
  std::string host = u->host;
  auto colon = host.rfind(':');
  if (colon == std::string::npos || host.find(']') != std::string::npos) return false;
  if (host.substr(colon + 1) != std::to_string(port)) return false;
  std::string name = base::ToLower(host.substr(0, colon));
  if (base::HasSuffix(name, ".")) name.pop_back();
  return base::HasSuffix(name, ".localhost");
}

base::Result<std::string> ValidateDocumentPath(App& a, const std::string& path) {
  auto abs = fp::Abs(path);
  if (!abs) {
    a.Logf("Error resolving path: {}", abs.error().message());
    return base::Fail(std::string(kRefuseFailed));
  }
  struct stat st;
  if (::stat(abs->c_str(), &st) != 0 && errno == ENOENT) {
    a.Logf("File not found: {}", *abs);
    return base::Fail(std::string(kRefuseMissing));
  }
  auto real = fp::EvalSymlinks(*abs);
  if (!real) {
    a.Logf("Error resolving symlinks: {}", real.error().message());
    return base::Fail(std::string(kRefuseFailed));
  }
  auto [inside, ok] = server::session::ContainWithinHome(a.rt->home, fp::Clean(*real));
  if (!ok) {
    a.Logf("Refusing file outside home: {}", fp::Clean(*real));
    return base::Fail(std::string(kRefuseOutsideHome));
  }
  return inside;
}

std::optional<std::string> OpenPath(App& a, const std::string& path) {
  auto valid = ValidateDocumentPath(a, path);
  if (!valid) return valid.error().message();
  // No app is installed by this build. A document of a served folder opens
  // at the folder's address (a single-file site of it would be a second
  // writer of its files); every other one on its site.
  std::string url;
  bool served = false;
  if (auto owner = ResolveDocument(a, *valid); owner && owner->kind == kOwnerServed) {
    // The question about a stranger runs beside the open, which goes on.
    if (Stranger(a, *valid) && a.document_asks) a.document_asks->Ask(*valid, "open");
    url = ServedURL(*owner);
    if (a.rt->core) a.rt->core->NoteOpen(*valid, "served", true);
    served = true;
  } else {
    auto routed = Route(a, *valid, server::session::ViaOpened);
    if (!routed) return std::string(kRefuseFailed);
    // Built through the site's escaping: "my #1 50%.html" must not turn
    // into a fragment or an escape.
    url = routed->site->URL(routed->rel);
    if (a.rt->core) a.rt->core->NoteOpen(*valid, "file", true);
  }
  a.Logf("Serving {} at {}", fp::Base(*valid), url);
  // The live-room service, when one is named, gets up to 20 seconds to take
  // its folders first; the page opens either way.
  if (served && a.service && !a.service->Inert()) (void)a.service->WaitReady(kServiceReadyWait);
  LaunchBrowser(a, url);
  return std::nullopt;
}

bool DeliverShellOpenURL(App& a, const std::string& url) {
  if (!a.shell || !a.rt->shell_forwards_open_url || !IsShellLocalhostURL(url, a.rt->port.load())) return false;
  shellapi::Notice n{.type = "openURL", .detail = url};
  auto wait = a.rt->shell_open_wait > std::chrono::milliseconds::zero() ? a.rt->shell_open_wait
                                                                         : std::chrono::milliseconds(2000);
  return a.rt->notices.DeliverOrWait(wait, n);
}

void LaunchBrowser(App& a, const std::string& url) {
  if (DeliverShellOpenURL(a, url)) {
    if (auto u = http::Parse(url)) a.Logf("Sent openURL to the desktop app: {}://{}{}", u->scheme, u->host, u->path);
    return;
  }
  a.Logf("Opening in default browser: {}", url);
  auto st = a.rt->launch_browser ? a.rt->launch_browser(url) : browser::OpenURL(url);
  if (!st) a.Logf("Error opening browser: {}", st.error().message());
}

void OpenFile(App& a, const std::string& path) {
  auto refusal = OpenPath(a, path);
  if (!refusal || *refusal != kRefuseOutsideHome) return;
  auto abs = fp::Abs(path);
  std::string name = fp::Base(abs ? *abs : path);
  a.NoticeLater("Fernwick can't open this file",
                fmt::format("{} is outside your home folder. Fernwick only opens files inside {}.", name, a.rt->home),
                "Could not show notification");
}

}  // namespace fernwick::flows
