// The rules that propose and check what a person types or picks in the
// sheets: the folder to serve and its site name (ServeRules), a folder to
// trust (TrustRules), whether a refusal may be retried (SheetRules), the
// folders to move over from Corvanta Local (MoveRules), a sync key
// (ConnectRules), the place of a team folder (TeamSetupRules) and a helper
// program's name (ProgramRules).
//
// Every operation is a pure function of its arguments, the snapshot given
// and the fixed sample lists (app/sample/sample_data.h); problems are texts
// of the text table, none when there is none. Paths are compared exactly as
// the snapshot writes them (home "~", nothing expanded or normalised); a path
// is inside a folder when it begins with the folder's path and "/", so never
// inside itself, and a folder with an empty path holds nothing.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/hostwire/answers.h"
#include "app/model/folder.h"
#include "app/model/folder_move.h"
#include "app/model/host_snapshot.h"
#include "app/strings/setting_texts.h"

namespace fernwick::app::controls {

// The host name of the dashboard, the tail of every folder's loopback name,
// and the prefix of every key of the hosted sync service: the names the
// text table takes from the build.
inline constexpr std::string_view kDashboardHost = strings::kDashboardHost;
inline constexpr std::string_view kSyncKeyPrefix = strings::kSyncKeyPrefix;

// Whether path lies inside folder (see the file comment).
bool IsInside(std::string_view path, std::string_view folder);

namespace ServeRules {
// The index into SampleData::servePaths of the first sample folder that is
// neither served nor inside a served folder (nor, while the move offer
// stands, still Corvanta Local's); 0 when none is.
size_t firstPick(const model::HostSnapshot& snapshot);
// The path of the folder folderID names, else the sample path at pick
// (modulo the list).
std::string path(const std::optional<std::string>& folderID, size_t pick, const model::HostSnapshot& snapshot);
// The site name proposed for a folder: its last path component, lower-cased,
// as runs of a-z and 0-9 joined by "-", at most 40 characters; "folder"
// when nothing is left.
std::string defaultName(std::string_view path);
// Why path cannot be served: Corvanta Local still serves it, it is served
// already, or it lies inside a served folder. The folder folderID names is
// left out of the look.
std::optional<std::string> pathProblem(std::string_view path, const std::optional<std::string>& folderID,
                                       const model::HostSnapshot& snapshot);
// Why a typed site name cannot be used: another served folder has it.
std::optional<std::string> nameProblem(std::string_view name, const std::optional<std::string>& folderID,
                                       const model::HostSnapshot& snapshot);
// A name is typed and neither path nor name has a problem.
bool canServe(std::string_view path, std::string_view name, const std::optional<std::string>& folderID,
              const model::HostSnapshot& snapshot);
// "<name>.fernwick.localhost:1212", the name lower-cased.
std::string address(std::string_view name);
// The site name of a loopback address: what stands before its first ".".
std::string addressName(std::string_view address);
// The name the sheet starts with: the folder's own (from its address, else
// its path), else the one proposed for the first sample pick.
std::string startName(const std::optional<std::string>& folderID, const model::HostSnapshot& snapshot);
}  // namespace ServeRules

namespace TrustRules {
// The code of the check warning that trusted folders lie inside the one
// proposed.
inline constexpr std::string_view insideTrusted = "inside-trusted";
// The first sample candidate that is no folder of the snapshot yet.
std::optional<model::TrustCandidate> firstPick(const model::HostSnapshot& snapshot);
// The first sample candidate other than after that is neither a main folder
// nor a folder of the snapshot.
std::optional<model::TrustCandidate> pick(std::string_view after, const model::HostSnapshot& snapshot);
// Whether path is written exactly as one of the person's main folders.
bool isMainFolder(std::string_view path);
// How many of the snapshot's local folders lie inside path.
size_t trustedInside(std::string_view path, const model::HostSnapshot& snapshot);
}  // namespace TrustRules

namespace SheetRules {
// Whether trying again may help: the refusal says so, or its code is
// "interrupted", "unreachable" or "host-error".
bool isRetryable(const hostwire::HostRefusal& refusal);
}  // namespace SheetRules

namespace MoveRules {
// The ids of the listed folders that are checked, in list order.
std::vector<std::string> ordered(const std::vector<model::MoveFolderInfo>& folders,
                                 const std::set<std::string>& checked);
// Whether the move may start: Corvanta Local has quit, something is checked,
// and a key is typed when one is needed.
bool canMove(const model::MoveBlockers& blockers, const std::set<std::string>& checked, std::string_view key);
}  // namespace MoveRules

namespace ConnectRules {
// Whether a typed key may be a sync key: it begins with kSyncKeyPrefix and
// has at least 12 characters as the person sees them.
bool accepts(std::string_view key);
}  // namespace ConnectRules

namespace TeamSetupRules {
// Where a team folder may go: under ~/corvanta by its name, ~/Documents,
// and under ~/corvanta/velmora by its proposed site name.
std::array<std::string, 3> samplePaths(const model::Folder& team);
// The loopback address the team folder will have.
std::string address(const model::Folder& team);
// Why a team folder cannot go at path: it is a main folder (never empty),
// or it lies inside a folder of the snapshot.
std::optional<std::string> problem(std::string_view path, const model::HostSnapshot& snapshot);
}  // namespace TeamSetupRules

// What is wrong with a typed program name.
enum class ProgramNameProblem { invalid, taken };

namespace ProgramRules {
// The name proposed for a program file: its last path component without
// its extension, lower-cased.
std::string defaultName(std::string_view path);
// invalid for an empty name or one outside a-z, 0-9 and "-"; taken when a
// program of the snapshot has it.
std::optional<ProgramNameProblem> nameProblem(std::string_view name, const model::HostSnapshot& snapshot);
}  // namespace ProgramRules

}  // namespace fernwick::app::controls
