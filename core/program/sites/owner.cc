#include "core/program/sites/owner.h"

#include <vector>

#include "core/system/config/config.h"
#include "core/program/sites/served_host.h"
#include "core/program/sites/sites.h"
#include "core/served/mounts/mounts.h"
#include "core/served/mounts/owner.h"
#include "core/pages/session/paths.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::flows {

using hoststate::App;

namespace {
// How long an owner waits for a start that checks its folders, at most.
constexpr auto kStartCheckWait = std::chrono::seconds(5);
}  // namespace

namespace fp = base::filepath;

base::Result<std::string> DocumentPath(const std::string& path) {
  std::string abs = fp::Clean(TRY(fp::Abs(path)));
  if (auto real = fp::EvalSymlinks(abs)) return fp::Clean(*real);
  // The deepest existing folder resolved, the missing names appended.
  std::vector<std::string> missing;
  std::string at = abs;
  while (true) {
    if (base::Lstat(at)) break;
    std::string parent = fp::Dir(at);
    if (parent == at) break;
    missing.push_back(fp::Base(at));
    at = parent;
  }
  std::string out = fp::Clean(TRY(fp::EvalSymlinks(at)));
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) out = fp::Join(out, *it);
  return out;
}

base::Result<Owner> ResolveDocument(App& a, const std::string& path) {
  return OwnerOfResolved(a, TRY(DocumentPath(path)));
}

base::Result<Owner> OwnerOfResolved(App& a, const std::string& resolved) {
  // A start still checking which folders it serves decides this owner.
  if (a.mounts) a.mounts->AwaitChecked(std::chrono::steady_clock::now() + kStartCheckWait);
  if (a.served) {
    if (auto place = a.served->Holding(resolved)) {
      return Owner{kOwnerServed, place->folder_id, place->folder_path, place->relative_path, place->public_origin};
    }
  }
  // A serving entry owns its files whether or not this process mounted it.
  if (auto o = servedmount::OwnerOf(a.rt->cfg->ServedFolderList(), resolved, "fernwick.localhost", a.rt->port.load())) {
    return Owner{kOwnerServed, o->folder_id, o->folder_path, o->relative_path, o->public_origin};
  }
  if (auto anchor = TrustedAnchor(a, resolved)) {
    auto rel = fp::Rel(*anchor, resolved);
    if (!rel || *rel == ".." || rel->starts_with("../"))
      return base::Failf("could not name {} under {}", resolved, *anchor);
    return Owner{kOwnerTrusted, "", *anchor, *rel, ""};
  }
  return Owner{};
}

std::optional<std::string> ServeTrusted(App& a, const std::string& path) {
  if (!TrustedAnchor(a, path)) return std::nullopt;
  auto routed = Route(a, path, server::session::ViaTrusted);
  if (!routed) return std::nullopt;
  return routed->site->URL(routed->rel);
}

}  // namespace fernwick::flows
