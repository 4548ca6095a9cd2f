#include "core/trust/policy/policy.h"

#include <set>

#include "core/system/paths/case_fold.h"
#include "core/system/paths/path_rules.h"
#include "core/system/platform/anchor.h"
#include "core/system/sync_detect/syncdetect.h"
#include "lib/base/dirs.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::trust {
namespace fp = base::filepath;

namespace {

constexpr std::string_view kPersonalNames[] = {"Desktop", "Documents", "Downloads", "Library",
                                               "Movies",  "Music",     "Pictures",  "Public"};
constexpr std::string_view kRedirected[] = {"Desktop", "Documents", "Pictures"};
constexpr std::string_view kSyncRootPrefix = "onedrive";

// a, cleaned, equals b, cleaned, or lies under it, letter case ignored.
bool EqualOrUnderFold(std::string_view a, std::string_view b) {
  return pathrel::EqualOrUnder(pathrel::FoldCase(a), pathrel::FoldCase(b));
}

bool SameFold(std::string_view a, std::string_view b) { return EqualOrUnderFold(a, b) && EqualOrUnderFold(b, a); }

// The spellings a folder may be met under: itself and its resolved form.
std::vector<std::string> Forms(const std::string& path) {
  std::vector<std::string> out{path};
  if (auto resolved = fp::EvalSymlinks(path)) {
    std::string clean = fp::Clean(*resolved);
    if (clean != path) out.push_back(clean);
  }
  return out;
}

struct PersonalDirs {
  std::vector<std::string> personal;
  std::vector<std::string> sync_roots;
};

PersonalDirs Gather(const std::string& home) {
  PersonalDirs d;
  std::set<std::string> seen;
  auto add = [&](std::string_view name) {
    std::string lower = pathrel::FoldCase(name);
    if (!seen.insert(lower).second) return;
    bool sync_root = lower.starts_with(kSyncRootPrefix);
    for (const auto& form : Forms(fp::Join(home, name))) {
      d.personal.push_back(form);
      if (sync_root) d.sync_roots.push_back(form);
    }
  };
  for (std::string_view name : kPersonalNames) add(name);
  for (std::string_view name : syncdetect::kSyncFolderNames) add(name);
  for (const auto& dir : base::XdgUserDirs(home)) {
    if (fp::Dir(dir) == fp::Clean(home) && dir != fp::Clean(home)) add(fp::Base(dir));
  }
  auto entries = base::ListDir(home);
  if (!entries) return d;
  for (const auto& e : *entries) {
    std::string lower = pathrel::FoldCase(e.name);
    if (seen.contains(lower) || !lower.starts_with(kSyncRootPrefix)) continue;
    add(e.name);
  }
  return d;
}

}  // namespace

std::vector<std::string> Policy::PersonalAndRedirected() const {
  PersonalDirs d = Gather(home);
  std::vector<std::string> out = d.personal;
  for (const auto& root : d.sync_roots)
    for (std::string_view name : kRedirected) out.push_back(fp::Join(root, name));
  return out;
}

bool Policy::IsPersonal(std::string_view folder) const {
  for (const auto& e : PersonalAndRedirected())
    if (SameFold(e, folder)) return true;
  return false;
}

bool Policy::RefuseSteered(std::string_view folder) const {
  for (const auto& e : Gather(home).personal)
    if (EqualOrUnderFold(folder, e) || EqualOrUnderFold(e, folder)) return true;
  return false;
}

bool Policy::RefuseOwnFolder(std::string_view folder) const {
  std::vector<std::string> list = PersonalAndRedirected();
  for (const auto& form : Forms(fp::Join(home, "Documents", "GitHub"))) list.push_back(form);
  auto own = base::Stat(std::string(folder));
  for (const auto& e : list) {
    if (EqualOrUnderFold(e, folder)) return true;
    if (!own) continue;
    auto other = base::Stat(e);
    if (other && other->dev == own->dev && other->ino == own->ino) return true;
  }
  return false;
}

base::Result<std::string> Policy::Canonical(std::string_view folder) const {
  auto resolved = fp::EvalSymlinks(folder);
  if (!resolved) return base::FailWrap("cannot resolve folder", resolved.error());
  std::string path = fp::Clean(*resolved);
  if (auto spelled = platform::RealPathOf(path)) {
    std::string disk = fp::Clean(*spelled);
    if (pathrel::EqualOrUnder(disk, path) && pathrel::EqualOrUnder(path, disk)) path = disk;
  }
  auto [rerooted, inside] = pathrel::ContainWithinHome(home, path);
  if (!inside) return base::Failf("{} is outside your home folder", path);
  if (pathrel::HasHiddenComponent(home, rerooted)) return base::Failf("{} is a hidden folder", rerooted);
  if (guard && guard(rerooted)) return base::Failf("{} is used by Fernwick and can't be trusted", rerooted);
  return rerooted;
}

}  // namespace fernwick::trust
