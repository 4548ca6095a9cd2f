#include "app/controls/folder_controls.h"

#include "app/controls/action_types.h"

namespace fernwick::app::controls::FolderControls {
namespace {

using A = hostwire::HostAction;

// The reason's text when there is one that says something.
std::optional<std::string> NoteOf(const std::optional<model::HostReason>& reason) {
  if (!reason || reason->text.empty()) return std::nullopt;
  return reason->text;
}

template <class Case>
std::optional<bool> PendingOn(const Pending& pending) {
  if (!pending) return std::nullopt;
  if (const auto* c = std::get_if<Case>(&pending->value)) return c->on;
  return std::nullopt;
}

}  // namespace

FolderToggle trusted(const model::Folder& folder) {
  if (!folder.can || folder.can->stopTrusting) return {folder.trusted(), true, std::nullopt};
  return {folder.trusted(), false, NoteOf(folder.why.stopTrusting)};
}

FolderToggle served(const model::Folder& folder, const Pending& pending) {
  const bool value = PendingOn<A::setServed>(pending).value_or(folder.served);
  const bool allowed = !folder.can || (folder.served ? folder.can->stopServing : folder.can->serve);
  if (allowed) return {value, true, std::nullopt};
  return {value, false, NoteOf(folder.why.serve)};
}

FolderToggle synced(const model::Folder& folder, const Pending& pending, bool hostCan) {
  const bool value = PendingOn<A::setSynced>(pending).value_or(folder.synced);
  const bool allowed = !folder.can || (folder.synced ? folder.can->stopSyncing : folder.can->sync);
  if (allowed) return {value, hostCan, std::nullopt};
  return {value, false, NoteOf(folder.why.sync)};
}

std::optional<FolderToggle> shared(const std::optional<model::FolderShared>& record, const Pending& pending,
                                   bool hostCan) {
  if (!record) return std::nullopt;
  std::optional<bool> asked = PendingOn<A::setShared>(pending);
  if (!asked) asked = PendingOn<A::setAppShared>(pending);
  return FolderToggle{asked.value_or(record->on), hostCan, std::nullopt};
}

bool showsMerge(const model::Folder& folder, bool hostCan) { return folder.can ? folder.can->merge && hostCan : hostCan; }

bool canRelink(const model::HostSnapshot& snapshot) { return snapshot.hostCan(HostActionType::relinkFolder); }

StopTrustingDecision stopTrustingDecision(const model::Folder& folder) {
  return folder.synced ? StopTrustingDecision::confirmSync : StopTrustingDecision::immediate;
}

std::optional<SharedOffQuestion> questionBeforeShared(bool on, std::string_view folderPath,
                                                      std::string_view service) {
  if (on) return std::nullopt;
  return sharedOffQuestion(folderPath, service);
}

SharedOffQuestion sharedOffQuestion(std::string_view folderPath, std::string_view service) {
  return {"Stop asking before new code runs in this folder?",
          std::string(folderPath) + "\n\nApps here will run code that arrives through " + std::string(service) +
              " without asking you first.",
          "Stop asking"};
}

}  // namespace fernwick::app::controls::FolderControls
