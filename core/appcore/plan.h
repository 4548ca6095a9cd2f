// Planning an action: its arguments read strictly and turned into the
// effects to run, or a refusal. Only the actions this core carries out so
// far are planned; any other type is refused "unknown-action".
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/shellapi/wire.h"

namespace fernwick::appcore {

struct Effect {
  std::string type;         // "host.quit", "file.open", "document.open", "folder.trust", "host.setPort",
                            // "dashboard.open"
  std::string path;         // file.open, folder.trust
  std::string document_id;  // document.open
  bool force = false;       // host.quit
  int port = 0;             // host.setPort
  bool confirmed = false;   // host.setPort: restart anyway
  std::string route;        // dashboard.open
};

// The effects of action (refusal texts for os); port is the port the core
// serves on now.
std::expected<std::vector<Effect>, shellapi::Refusal> Plan(const shellapi::Action& action, std::string_view os,
                                                           int port = 0);

}  // namespace fernwick::appcore
