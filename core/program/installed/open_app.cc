#include "core/program/installed/open_app.h"

#include "core/apps/host/host.h"
#include "core/program/installed/app_windows.h"
#include "core/program/installed/find_app.h"
#include "core/program/trusted/open.h"
#include "lib/http/url.h"
#include "core/system/config/config.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"

namespace fernwick::installed {

using hoststate::App;
using pageapps::Record;

bool IsHTMLFile(const std::string& path) {
  const std::string name = base::filepath::Base(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = base::ToLower(name.substr(dot));
  return (ext == ".html" || ext == ".fernwick") && base::IsRegular(path);
}

std::optional<Record> WindowedAppFor(App& a, const std::string& path) {
  if (!a.apps || !a.apps->stores().apps || !a.rt->cfg->PageAppsEnabled()) return std::nullopt;
  std::optional<Record> r = FindPageApp(a, path, true);
  if (!r || r->windowless) return std::nullopt;
  return r;
}

bool OpenInstalledApp(App& a, const std::string& path) {
  std::optional<Record> r = WindowedAppFor(a, path);
  if (!r) return false;
  if (auto st = a.apps->OpenWindow(*r, ""); !st) {
    a.Logf("HTML file apps: could not open {}: {}", r->launcher_path, st.error().message());
    return false;
  }
  return true;
}

std::vector<std::string> FlushPageApps(App& a) {
  std::vector<std::string> unsaved;
  if (!a.apps || !a.apps->stores().apps) return unsaved;
  const std::map<std::string, bool> saved = a.apps->FlushWindows(kFlushWait);
  if (saved.empty()) return unsaved;
  for (const Record& r : a.apps->List()) {
    auto it = saved.find(r.id);
    if (it == saved.end()) continue;
    if (it->second) {
      a.unsaved.ForgetAppWindows(r.document_path);
    } else {
      unsaved.push_back(r.document_path);
    }
  }
  return unsaved;
}

void SaveAppWindowsBeforeRestart(App& a) {
  for (const std::string& path : FlushPageApps(a)) a.Logf("HTML file apps: {} did not save before the restart", path);
  EndAppWindows(a);
}

}  // namespace fernwick::installed

namespace fernwick::installed {

void OpenAppURL(App& a, const std::string& url) {
  if (url.size() > 8192) return;
  auto u = http::Parse(url);
  if (!u) return;
  const std::string scheme = base::ToLower(u->scheme);
  if (scheme != "http" && scheme != "https" && scheme != "mailto") return;
  flows::LaunchBrowser(a, url);
}

}  // namespace fernwick::installed
