#include "app/strings/move.h"

#include <utility>

#include "app/strings/pieces.h"

namespace fernwick::app::strings::Move {

std::string mapping(int64_t port, std::string_view address) {
  return Cat({"localhost:", Num(port), " \u2192 ", address});
}

std::string comesAlongText(int64_t conflicts) {
  return Cat({"Versions and ", Num(conflicts),
              " open conflicts come along, still waiting for you. Old bookmarks redirect. Anything a page kept only "
              "in browser storage stays at the old address."});
}

std::string conflictsWaiting(int64_t count) {
  return Counted(count, "1 conflict is waiting in Needs you.", " conflicts are waiting in Needs you.");
}

std::string unsaved(std::string_view folder) { return Cat({folder, " has unsaved changes in Corvanta Local."}); }

std::string wouldShowUnsaved(std::string_view folder) {
  return Cat({"Build 1: this would show ", folder, " in Corvanta Local."});
}

std::string_view stayed(std::string_view code) {
  static constexpr std::pair<std::string_view, std::string_view> kLines[] = {
      {"", ""},
      {"not-connected", "Stayed: your sync key doesn't reach this account. Connect it in Sync, then try again."},
      {"local-first-download-unfinished",
       "Stayed: Corvanta Local hasn't finished its first download. Open it and let it finish."},
      {"folder-missing", "Stayed: this folder can't be found where it was. Put it back, then try again."},
      {"folder-in-use", "Stayed: another app is using this folder. Close that app, then try again."},
      {"account-already-synced",
       "Stayed: this account already syncs to another folder here. Disconnect that one first."},
      {"local-running", "Stayed: Corvanta Local opened during the move. Quit it, then try again."},
      {"folder-trusted-here", "Fernwick already has this folder. Remove it from Folders in Settings and try again."},
      {"nested-trusted", "A folder in Folders is inside or contains this one. Remove that folder and try again."},
      {"overlaps-served", "Fernwick serves a folder in or containing this one. Stop serving that one and try again."},
      {"account-gone", "This folder synced with a team your sync key cannot reach. It stays in Corvanta Local."},
  };
  for (const auto& [known, line] : kLines) {
    if (code == known) return line;
  }
  return "Stayed with Corvanta Local. Try adding it again, or check the app log in Settings.";
}

}  // namespace fernwick::app::strings::Move
