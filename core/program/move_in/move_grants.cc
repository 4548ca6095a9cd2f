#include "core/program/move_in/move_grants.h"

#include <algorithm>

#include "core/system/config/config.h"
#include "core/system/platform/folder_identity.h"
#include "lib/base/filepath.h"

namespace fernwick::hostmove {

namespace fp = base::filepath;
using hoststate::App;

namespace {
constexpr int64_t kNanosPerMilli = 1'000'000;
}  // namespace

bool BuiltInHelper(std::string_view name) {
  return name == "file-search" || name == "file-convert" || name == "folder-watch";
}

void MoveGrants(App& a, const localimport::Settings& settings, const std::vector<std::string>& moved_roots) {
  config::Config& cfg = *a.rt->cfg;
  std::vector<std::string> folders;
  for (const localimport::Root& r : settings.roots) {
    if (std::find(moved_roots.begin(), moved_roots.end(), r.id) == moved_roots.end()) continue;
    const std::string clean = fp::Clean(r.path);
    auto real = fp::EvalSymlinks(clean);
    folders.push_back(real ? fp::Clean(*real) : clean);
  }
  int64_t programs = 0;
  for (const localimport::Program& p : settings.programs) {
    if (BuiltInHelper(p.name)) continue;
    config::HelperProgram h{.ID = p.id, .Name = p.name, .Path = p.path, .AnyDocument = p.any_document,
                            .AddedAt = p.added_at * kNanosPerMilli};
    if (cfg.RestoreHelperProgram(h)) programs++;
  }
  std::vector<config::HelperDecision> decisions;
  int64_t left_out = 0;
  for (const localimport::Decision& d : settings.AllowsIn(folders, &left_out)) {
    if (BuiltInHelper(d.name)) continue;
    config::HelperDecision h;
    h.Document = d.document;
    h.Name = d.name;
    h.Program = d.program;
    h.Allowed = true;
    h.DecidedAt = d.decided_at * kNanosPerMilli;
    h.Scope = cfg.ScopeOf(d.document, [](const std::string& p) { return platform::DirIdentity(p); });
    decisions.push_back(std::move(h));
  }
  const int64_t allowed = decisions.empty() ? 0 : cfg.RestoreHelperDecisions(decisions);
  if (left_out > 0) {
    a.Logf("Left out {} document permissions from Corvanta Local: their documents are not files inside the moved "
           "folders",
           left_out);
  }
  if (programs == 0 && allowed == 0) return;
  hoststate::SaveConfig(a, "carry programs from Corvanta Local");
  a.Logf("Carried {} programs and {} document permissions from Corvanta Local", programs, allowed);
}

}  // namespace fernwick::hostmove
