// Texts of adding Corvanta Local's folders that need their arguments: the
// address mapping, conflicts that come along, unsaved changes and the
// outcome line of each folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/strings/texts.h"

namespace fernwick::app::strings::Move {

// "localhost:<port> → <address>".
std::string mapping(int64_t port, std::string_view address);
// The comes-along note with the number of open conflicts (plural always).
std::string comesAlongText(int64_t conflicts);
// "1 conflict is waiting in Needs you." or "<count> conflicts are waiting in
// Needs you."
std::string conflictsWaiting(int64_t count);
// "<folder> has unsaved changes in Corvanta Local."
std::string unsaved(std::string_view folder);
// "Build 1: this would show <folder> in Corvanta Local."
std::string wouldShowUnsaved(std::string_view folder);
// The line of a folder after the move, by its outcome code: empty for a
// folder that moved, the general "Stayed with Corvanta Local" line for a
// code it does not know.
std::string_view stayed(std::string_view code);

}  // namespace fernwick::app::strings::Move
