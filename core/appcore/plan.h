// Planning an action: its arguments read strictly and turned into the
// effects to run, or a refusal. Only the actions this core carries out so
// far are planned; any other type is refused "unknown-action".
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/shellapi/wire.h"

namespace fernwick::appcore {

// One read grant of a page's site, as the snapshot lists it.
struct ReadAccess {
  std::string id;      // 16 hex digits of the site key and the folder
  std::string folder;  // the granted folder
  std::string place;   // the folder as shown ("~", "~/...", else the path); set by the snapshot
  std::vector<std::string> pages;  // the site's documents
};

// One listed folder as the plans read it.
struct FolderFact {
  std::string id;
  std::string path;
  std::string parent_id;  // the folder around it, "" when none
};

struct Effect {
  std::string type;         // "host.quit", "file.open", "document.open", "folder.trust", "host.setPort",
                            // "dashboard.open", "folder.merge", "folder.relink", "folder.stopTrusting"
  std::string path;         // file.open, folder.trust
  std::string document_id;  // document.open
  bool force = false;       // host.quit
  int port = 0;             // host.setPort
  bool confirmed = false;   // host.setPort: restart anyway
  std::string route;        // dashboard.open
  std::string id;           // readAccess.remove
  std::string folder_id;    // folder.merge, folder.relink, folder.stopTrusting
  std::string parent_id;    // folder.merge
  std::vector<std::string> acknowledged;  // folder.trust, folder.relink
  bool shared = false;      // folder.trust
};

// The effects of action (refusal texts for os); port is the port the core
// serves on now, read_access the read grants and folders the folders listed
// now.
std::expected<std::vector<Effect>, shellapi::Refusal> Plan(const shellapi::Action& action, std::string_view os,
                                                           int port = 0,
                                                           const std::vector<ReadAccess>& read_access = {},
                                                           const std::vector<FolderFact>& folders = {});

}  // namespace fernwick::appcore
