// Texts of one folder's page that need their arguments: its lines, the
// merge, remove, disconnect and relink confirmations, the shared-folder
// question and the sync states of team folders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/strings/texts.h"

namespace fernwick::app::strings::FolderPage {

// "<path> · <documents> HTML files", the plural for every count.
std::string pathLine(std::string_view path, int64_t documents);
// "<count> trusted folders inside <parent> keep their own address".
std::string childrenTitle(int64_t count, std::string_view parent);
// "HTML files in them stay separate from <parent> and keep their own
// browser data."
std::string childrenSub(std::string_view parent);
// "Merge into <parent>…" and "Merge into <parent>".
std::string mergeButton(std::string_view parent);
std::string mergeAction(std::string_view parent);
// "Merge <child> into <parent>?"
std::string mergeTitle(std::string_view child, std::string_view parent);
// What merging child into parent does to its documents and browser data.
std::string mergeMessage(std::string_view child, std::string_view parent, int64_t documents);
// "Kept in this folder · <size>".
std::string versionsSub(std::string_view size);
// "Build 1: this would list the versions and uploads kept in <folder>."
std::string versionsNote(std::string_view folder);
// "@<username>".
std::string accountTitle(std::string_view username);
// "Ask before new code from <service> runs".
std::string sharedTitle(std::string_view service);
// The folder's path, a blank line, then what turning the question off means.
std::string sharedOffMessage(std::string_view folderPath, std::string_view service);
// "Remove <folder> from Fernwick?"
std::string removeTitle(std::string_view folder);
// "Unsaved edits in <folder>".
std::string unsavedRemoveTitle(std::string_view folder);
// The documents with unsaved edits, joined with ", ", in the sentence that
// asks to save or discard them.
std::string unsavedRemoveMessage(const std::vector<std::string>& documents);
// "Disconnect <folder>?"
std::string disconnectTitle(std::string_view folder);
// What disconnecting keeps; team adds that AI editing still treats it as a
// team folder. The folder's name is not part of it.
std::string disconnectMessage(std::string_view folder, bool team);
// "Find <folder>?"
std::string relinkTitle(std::string_view folder);
// "Offline, <count> changes waiting", the plural for every count.
std::string offline(int64_t count);
// "You're now a viewer on <team>. Syncing stopped. Your files are still here."
std::string viewerSub(std::string_view team);
// "<folder> isn't there any more".
std::string missingTitle(std::string_view folder);
// "Was <team>".
std::string wasTeam(std::string_view team);
// "Build 1: this would set up <folder> again in a new folder."
std::string wouldSetUpAgain(std::string_view folder);

}  // namespace fernwick::app::strings::FolderPage
