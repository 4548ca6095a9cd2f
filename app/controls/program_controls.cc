#include "app/controls/program_controls.h"

#include <unordered_set>

#include "app/controls/action_types.h"
#include "app/controls/request_texts.h"
#include "app/strings/strings.h"

namespace fernwick::app::controls::ProgramControls {

bool isAIEditing(const model::Program& program) { return program.id == aiEditID; }

std::string programTitle(std::string_view name) {
  return name == aiToolsID ? std::string("AI agent") : std::string(name);
}

std::string documentLabel(std::string_view path) {
  if (path.find('/') == std::string_view::npos) return std::string(path);
  return RequestControls::LastPathComponent(path);
}

bool canAskAgain(const model::HostSnapshot& snapshot) { return snapshot.hostCan(HostActionType::programAskAgain); }

bool canRemoveAccess(const model::HostSnapshot& snapshot) {
  return snapshot.hostCan(HostActionType::programRemoveAccess);
}

bool showsRemoveAllAccess(const model::Program& program, const model::HostSnapshot& snapshot) {
  const bool hasAccess = !program.allowedDocuments.empty() || program.allTrustedFolders;
  return hasAccess && snapshot.hostCan(HostActionType::programRemoveAllAccess);
}

std::optional<std::string> warningLine(const hostwire::HostWarning& warning) {
  if (!warning.text.empty()) return warning.text;
  return strings::Request::detailText(warning.code);
}

std::vector<std::string> warningLines(const std::vector<hostwire::HostWarning>& warnings) {
  std::vector<std::string> out;
  for (const hostwire::HostWarning& w : warnings)
    if (auto line = warningLine(w)) out.push_back(std::move(*line));
  return out;
}

std::vector<std::string> acknowledged(const std::vector<hostwire::HostWarning>& warnings) {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> met;
  for (const hostwire::HostWarning& w : warnings)
    if (met.insert(w.code).second) out.push_back(w.code);
  return out;
}

}  // namespace fernwick::app::controls::ProgramControls
