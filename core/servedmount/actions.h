// The folder actions served folders answer themselves: "folder.serve" with a
// path (and a name) and "folder.stopServing" with a folder id, as refusals
// people read.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/servedmount/mounts.h"
#include "core/shellapi/wire.h"

namespace fernwick::servedmount {

// The answer of an action this package runs: its refusal, or none.
using ActionAnswer = std::optional<shellapi::Refusal>;

// Runs type when it is one of the two actions above (none otherwise): a
// serve refusal is the answer, an error is logged and answered "failed";
// a stop held by unsaved edits answers "unsaved-edits" naming the folder
// and its documents. os picks the platform words of the sentences.
std::optional<ActionAnswer> FolderAction(Mounts& m, const std::string& type, const std::string& args,
                                         std::string_view os, const std::function<void(std::string_view)>& log);

}  // namespace fernwick::servedmount
