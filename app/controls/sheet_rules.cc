#include "app/controls/sheet_rules.h"

#include <algorithm>

#include "app/controls/unicode_text.h"
#include "app/sample/sample_data.h"
#include "app/strings/strings.h"
#include "lib/base/utf8.h"

namespace fernwick::app::controls {
namespace {

namespace Sample = sample::SampleData;

constexpr size_t kMaxSiteName = 40;
constexpr size_t kMinSyncKey = 12;
constexpr std::string_view kDefaultPort = ":1212";

// The last component of a path: a trailing "/" is ignored, "/" alone stays
// "/" and the empty path stays empty.
std::string_view LastComponent(std::string_view path) {
  if (path.empty()) return path;
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return p;
  const size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

bool IsCorvantaLocal(std::string_view path) {
  return std::find(Sample::corvantaLocalPaths.begin(), Sample::corvantaLocalPaths.end(), path) !=
         Sample::corvantaLocalPaths.end();
}

bool IsFolderPath(std::string_view path, const model::HostSnapshot& snapshot) {
  return std::any_of(snapshot.folders.begin(), snapshot.folders.end(),
                     [&](const model::Folder& f) { return f.path == path; });
}

const model::Folder* FolderByID(const std::optional<std::string>& id, const model::HostSnapshot& snapshot) {
  if (!id) return nullptr;
  for (const model::Folder& f : snapshot.folders)
    if (f.id == *id) return &f;
  return nullptr;
}

bool IsOtherFolder(const model::Folder& f, const std::optional<std::string>& folderID) {
  return !folderID || f.id != *folderID;
}

}  // namespace

bool IsInside(std::string_view path, std::string_view folder) {
  return !folder.empty() && path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

namespace ServeRules {

size_t firstPick(const model::HostSnapshot& snapshot) {
  for (size_t i = 0; i < Sample::servePaths.size(); ++i) {
    const std::string_view p = Sample::servePaths[i];
    if (snapshot.localMoveOffer && IsCorvantaLocal(p)) continue;
    const bool taken = std::any_of(snapshot.folders.begin(), snapshot.folders.end(), [&](const model::Folder& f) {
      return f.served && !f.path.empty() && (f.path == p || IsInside(p, f.path));
    });
    if (!taken) return i;
  }
  return 0;
}

std::string path(const std::optional<std::string>& folderID, size_t pick, const model::HostSnapshot& snapshot) {
  if (const model::Folder* f = FolderByID(folderID, snapshot)) return f->path;
  return std::string(Sample::servePaths[pick % Sample::servePaths.size()]);
}

std::string defaultName(std::string_view path) {
  const std::string lower = LowerCase(LastComponent(path));
  std::string out;
  bool gap = false;
  std::string_view rest = lower;
  while (!rest.empty()) {
    const base::DecodedRune r = base::DecodeRune(rest);
    rest.remove_prefix(r.size);
    const char32_t c = r.rune;
    if ((c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z')) {
      if (!out.empty() && gap) {
        if (out.size() >= kMaxSiteName - 1) break;
        out.push_back('-');
      }
      out.push_back(static_cast<char>(c));
      gap = false;
      if (out.size() == kMaxSiteName) break;
    } else if (!out.empty()) {
      gap = true;
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? "folder" : out;
}

std::optional<std::string> pathProblem(std::string_view path, const std::optional<std::string>& folderID,
                                       const model::HostSnapshot& snapshot) {
  if (snapshot.localMoveOffer && IsCorvantaLocal(path)) return std::string(strings::ServeSheet::localStillServing);
  for (const model::Folder& f : snapshot.folders) {
    if (!f.served || !IsOtherFolder(f, folderID) || f.path.empty()) continue;
    if (path == f.path) return strings::ServeSheet::alreadyServed(f.name);
    if (IsInside(path, f.path)) return strings::ServeSheet::insideServed(f.name);
  }
  return std::nullopt;
}

std::optional<std::string> nameProblem(std::string_view name, const std::optional<std::string>& folderID,
                                       const model::HostSnapshot& snapshot) {
  const std::string lower = LowerCase(name);
  if (lower.empty()) return std::nullopt;
  for (const model::Folder& f : snapshot.folders) {
    if (!f.served || !IsOtherFolder(f, folderID)) continue;
    if (addressName(f.address) == lower) return strings::Sheets::taken(name);
  }
  return std::nullopt;
}

bool canServe(std::string_view path, std::string_view name, const std::optional<std::string>& folderID,
              const model::HostSnapshot& snapshot) {
  return !name.empty() && !pathProblem(path, folderID, snapshot) && !nameProblem(name, folderID, snapshot);
}

std::string address(std::string_view name) {
  return LowerCase(name) + "." + std::string(kDashboardHost) + std::string(kDefaultPort);
}

std::string addressName(std::string_view address) { return std::string(address.substr(0, address.find('.'))); }

std::string startName(const std::optional<std::string>& folderID, const model::HostSnapshot& snapshot) {
  if (const model::Folder* f = FolderByID(folderID, snapshot)) {
    std::string name = addressName(f->address);
    return name.empty() ? defaultName(f->path) : name;
  }
  return defaultName(Sample::servePaths[firstPick(snapshot) % Sample::servePaths.size()]);
}

}  // namespace ServeRules

namespace TrustRules {

std::optional<model::TrustCandidate> firstPick(const model::HostSnapshot& snapshot) {
  for (const model::TrustCandidate& c : Sample::trustCandidates())
    if (!IsFolderPath(c.path, snapshot)) return c;
  return std::nullopt;
}

std::optional<model::TrustCandidate> pick(std::string_view after, const model::HostSnapshot& snapshot) {
  for (const model::TrustCandidate& c : Sample::trustCandidates())
    if (c.path != after && !isMainFolder(c.path) && !IsFolderPath(c.path, snapshot)) return c;
  return std::nullopt;
}

bool isMainFolder(std::string_view path) {
  const auto& main = strings::Request::mainFolders;
  return std::find(main.begin(), main.end(), path) != main.end();
}

size_t trustedInside(std::string_view path, const model::HostSnapshot& snapshot) {
  size_t n = 0;
  for (const model::Folder& f : snapshot.localFolders())
    if (IsInside(f.path, path)) ++n;
  return n;
}

}  // namespace TrustRules

namespace SheetRules {

bool isRetryable(const hostwire::HostRefusal& refusal) {
  return refusal.retryable || refusal.code == "interrupted" || refusal.code == "unreachable" ||
         refusal.code == "host-error";
}

}  // namespace SheetRules

namespace MoveRules {

std::vector<std::string> ordered(const std::vector<model::MoveFolderInfo>& folders,
                                 const std::set<std::string>& checked) {
  std::vector<std::string> out;
  for (const model::MoveFolderInfo& f : folders)
    if (checked.contains(f.id)) out.push_back(f.id);
  return out;
}

bool canMove(const model::MoveBlockers& blockers, const std::set<std::string>& checked, std::string_view key) {
  if (blockers.localRunning || checked.empty()) return false;
  if (blockers.needsKey) return !key.empty();
  return true;
}

}  // namespace MoveRules

namespace ConnectRules {

bool accepts(std::string_view key) {
  return key.starts_with(kSyncKeyPrefix) && UserCharacterCount(key) >= kMinSyncKey;
}

}  // namespace ConnectRules

namespace TeamSetupRules {

std::array<std::string, 3> samplePaths(const model::Folder& team) {
  return {"~/corvanta/" + team.name, "~/Documents", "~/corvanta/velmora/" + ServeRules::defaultName(team.name)};
}

std::string address(const model::Folder& team) {
  return LowerCase(ServeRules::defaultName(team.name)) + "." + std::string(kDashboardHost) +
         std::string(kDefaultPort);
}

std::optional<std::string> problem(std::string_view path, const model::HostSnapshot& snapshot) {
  if (TrustRules::isMainFolder(path)) return std::string(strings::TeamSetup::notEmpty);
  for (const model::Folder& f : snapshot.folders)
    if (IsInside(path, f.path)) return strings::TeamSetup::inside(f.name);
  return std::nullopt;
}

}  // namespace TeamSetupRules

namespace ProgramRules {

std::string defaultName(std::string_view path) {
  std::string_view name = LastComponent(path);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return LowerCase(name);
}

std::optional<ProgramNameProblem> nameProblem(std::string_view name, const model::HostSnapshot& snapshot) {
  if (name.empty()) return ProgramNameProblem::invalid;
  const bool clean = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
  if (!clean) return ProgramNameProblem::invalid;
  for (const model::Program& p : snapshot.programs)
    if (p.name == name) return ProgramNameProblem::taken;
  return std::nullopt;
}

}  // namespace ProgramRules

}  // namespace fernwick::app::controls
