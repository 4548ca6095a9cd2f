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
  std::string type;         // "host.quit", "file.open", "document.open", "folder.trust"
  std::string path;         // file.open, folder.trust
  std::string document_id;  // document.open
  bool force = false;       // host.quit
};

// The effects of action (refusal texts for os).
std::expected<std::vector<Effect>, shellapi::Refusal> Plan(const shellapi::Action& action, std::string_view os);

}  // namespace fernwick::appcore
