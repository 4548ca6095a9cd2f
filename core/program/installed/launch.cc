#include "core/program/installed/launch.h"

#include <sys/stat.h>

#include <chrono>

#include <re2/re2.h>

#include "core/apps/declaration/parse.h"
#include "core/apps/declaration/spec_json.h"
#include "core/apps/launchers/window_key.h"
#include "core/apps/store/paths.h"
#include "core/program/installed/addresses.h"
#include "core/program/installed/find_app.h"
#include "core/program/installed/app_site.h"
#include "core/sync/service_program/runner.h"
#include "core/system/config/config.h"
#include "core/system/detached/detached.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/html/entities.h"
#include "lib/http/url.h"
#include "lib/json/writer.h"

namespace fernwick::installed {

using hoststate::App;
using pageapps::Launch;
using pageapps::Record;

namespace {

constexpr size_t kTitleWindow = 524288;
constexpr auto kServiceWait = std::chrono::seconds(20);

Launch Refusal(std::string code, const Record& r, bool with_path) {
  Launch l = Launch::Refuse(std::move(code));
  if (with_path) l.path = r.document_path;
  l.title = r.name;
  return l;
}

bool RegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string WindowKeyFor(App& a, const std::string& id) {
  auto secret = pageapps::WindowSecret(a.rt->config_dir);
  if (!secret) {
    a.Logf("HTML file apps: no window secret: {}", secret.error().message());
    return "";
  }
  return pageapps::WindowKey(*secret, id);
}

std::string DocumentTitle(std::string_view page) {
  static const RE2 kTitle("(?is)<title[^>]*>(.*?)</title>");
  if (page.size() > kTitleWindow) page = page.substr(0, kTitleWindow);
  re2::StringPiece text;
  if (!RE2::PartialMatch(re2::StringPiece(page.data(), page.size()), kTitle, &text)) return "";
  return std::string(base::TrimSpace(html::DecodeEntities(std::string_view(text.data(), text.size()), false)));
}

Launch ResolveLaunch(App& a, const Record& given) {
  if (!a.rt->cfg->PageAppsEnabled()) return Refusal("appsOff", given, false);
  // A document gone from its place is looked for through its bookmarks.
  Record r = RelocateForLaunch(a, given);
  if (pageapps::InTrash(r.document_path) || !RegularFile(r.document_path)) return Refusal("missing", r, true);
  r = EnsureAppAddress(a, r);
  AppTarget target = DocumentTargetForApp(a, r);
  if (!target.refusal.empty()) return Refusal(target.refusal == "file-missing" ? "missing" : "failed", r, true);
  if (target.served && a.service) {
    // The window opens either way; the wait only gives the live-room
    // service its moment to take the folder.
    (void)a.service->WaitReady(kServiceWait);
  }
  auto url = http::Parse(target.url);
  if (!url) return Launch::Refuse("failed");
  Launch l;
  l.type = "launch";
  l.url = target.url;
  l.origin = url->scheme + "://" + url->host;
  l.path = r.document_path;
  l.title = r.name;
  if (auto worker = update::InstallPath()) l.worker = *worker;
  std::string page = base::ReadFile(r.document_path).value_or("");
  if (auto decl = pageapps::ParseDeclaration(page); decl && decl->window.Set()) {
    l.window = json::Write(pageapps::ToJson(decl->window)).value_or("");
  }
  l.owner = a.rt->cfg->DangerAppsOn() ? std::string(pageapps::kYours) : r.owner;
  l.address = r.address;
  l.reach = r.code.reach;
  l.window_key = WindowKeyFor(a, r.id);
  return l;
}

}  // namespace fernwick::installed
