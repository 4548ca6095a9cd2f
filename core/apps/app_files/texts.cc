#include "core/apps/app_files/texts.h"

#include "core/shell/planner/refusals.h"

namespace fernwick::appfiles {

std::string ChooserMessage(std::string_view reason, std::string_view kind, std::string_view os) {
  std::string_view text;
  if (reason == "config") {
    text = "Fernwick keeps its own settings in this folder, so an HTML file app cannot use it. Choose another folder.";
  } else if (reason == "hidden") {
    text =
        "Names starting with a dot hold settings and keys, so an HTML file app cannot use them. Choose a folder or "
        "file without any name starting with a dot in its path.";
  } else if (reason == "library") {
    text =
        "Your Library folder holds other apps' data and items that run at login, so an HTML file app cannot use it. "
        "Choose another folder instead. iCloud Drive and cloud storage folders are fine.";
  } else if (reason == "home") {
    text =
        "An HTML file app cannot use your whole home folder or anything above it. Choose a folder inside it, such as "
        "Documents or a project folder. Apps that need everything ask for full access.";
  } else if (kind == "save") {
    text =
        "Fernwick cannot save to that file name because it starts with a dot or matches a folder or link already "
        "there. Choose another name.";
  } else {
    text = "That item does not match what this app asked to open. Choose a regular folder or file instead.";
  }
  return appcore::ForSystem(text, os);
}

std::string NotOnLoginPath(std::string_view os) {
  return appcore::ForSystem("The command was not found on this computer's login PATH, so install it or pass its full path.",
                            os);
}

}  // namespace fernwick::appfiles
