// Carrying a document's or folder's history along when it moves.
//
// For each history root in turn (.corvanta/versions, then
// .corvanta/recovered) the history under the old key (the old path without
// its page extension) is moved to the new key. A document move carries the
// files of the old history folder (versions, pin markers); a folder move
// carries its subfolders. History already standing at the new key is set
// aside first under "<path>-YYYY-MM-DD-hh-mm-ss" (local time), then "-001",
// "-002", ... when that is taken; it is never overwritten or mixed in.
// Before every listing, creation and rename the real-directory chain of both
// folders is walked, so a planted link in the history never moves files
// outside the served folder. The first error ends the move; what moved
// before it stays moved.
#pragma once

#include <string>

#include "core/served/storage/clock.h"
#include "lib/base/error.h"

namespace fernwick::served {

inline constexpr std::string_view kHistoryEscapes = "History path escapes base directory";

// Moves the history of the document old_doc to new_doc in served folder base.
base::Status MoveDocumentHistory(const std::string& base, const std::string& old_doc, const std::string& new_doc,
                                 const Clock& clock = SystemClock());
// Moves the history of the folder old_dir to new_dir in served folder base.
base::Status MoveFolderHistory(const std::string& base, const std::string& old_dir, const std::string& new_dir,
                               const Clock& clock = SystemClock());
// The first free set-aside name for path at the clock's local time.
base::Result<std::string> AsideName(const std::string& path, const Clock& clock = SystemClock());

}  // namespace fernwick::served
