#include "app/strings/folder_page.h"

#include "app/strings/pieces.h"

namespace fernwick::app::strings::FolderPage {

std::string pathLine(std::string_view path, int64_t documents) {
  return Cat({path, " \u00b7 ", Num(documents), " HTML files"});
}

std::string childrenTitle(int64_t count, std::string_view parent) {
  return Cat({Num(count), " trusted folders inside ", parent, " keep their own address"});
}

std::string childrenSub(std::string_view parent) {
  return Cat({"HTML files in them stay separate from ", parent, " and keep their own browser data."});
}

std::string mergeButton(std::string_view parent) { return Cat({"Merge into ", parent, "\u2026"}); }

std::string mergeAction(std::string_view parent) { return Cat({"Merge into ", parent}); }

std::string mergeTitle(std::string_view child, std::string_view parent) {
  return Cat({"Merge ", child, " into ", parent, "?"});
}

std::string mergeMessage(std::string_view child, std::string_view parent, int64_t documents) {
  return Cat({child, "'s ", Num(documents), " HTML files will move to ", parent, "'s address, where HTML files in ",
              parent, " can link to and change each other. Anything those HTML files saved in the browser stays "
              "behind at ", child, "'s old address. Your files on disk stay right where they are."});
}

std::string versionsSub(std::string_view size) { return Cat({"Kept in this folder \u00b7 ", size}); }

std::string versionsNote(std::string_view folder) {
  return Cat({"Build 1: this would list the versions and uploads kept in ", folder, "."});
}

std::string accountTitle(std::string_view username) { return Cat({"@", username}); }

std::string sharedTitle(std::string_view service) { return Cat({"Ask before new code from ", service, " runs"}); }

std::string sharedOffMessage(std::string_view folderPath, std::string_view service) {
  return Cat({folderPath, "\n\nApps here will run code that arrives through ", service, " without asking you first."});
}

std::string removeTitle(std::string_view folder) { return Cat({"Remove ", folder, " from Fernwick?"}); }

std::string unsavedRemoveTitle(std::string_view folder) { return Cat({"Unsaved edits in ", folder}); }

std::string unsavedRemoveMessage(const std::vector<std::string>& documents) {
  return Cat({"Open HTML files with unsaved edits: ", Join(documents, ", "),
              ". Save them in their browser tabs first, or discard those edits and remove this folder."});
}

std::string disconnectTitle(std::string_view folder) { return Cat({"Disconnect ", folder, "?"}); }

std::string disconnectMessage(std::string_view /*folder*/, bool team) {
  if (team) {
    return "Your files stay on this computer and keep being served. Changes no longer sync. AI editing keeps "
           "treating it as a team folder.";
  }
  return "Your files stay on this computer and keep being served. Changes no longer sync.";
}

std::string relinkTitle(std::string_view folder) { return Cat({"Find ", folder, "?"}); }

std::string offline(int64_t count) { return Cat({"Offline, ", Num(count), " changes waiting"}); }

std::string viewerSub(std::string_view team) {
  return Cat({"You're now a viewer on ", team, ". Syncing stopped. Your files are still here."});
}

std::string missingTitle(std::string_view folder) { return Cat({folder, " isn't there any more"}); }

std::string wasTeam(std::string_view team) { return Cat({"Was ", team}); }

std::string wouldSetUpAgain(std::string_view folder) {
  return Cat({"Build 1: this would set up ", folder, " again in a new folder."});
}

}  // namespace fernwick::app::strings::FolderPage
