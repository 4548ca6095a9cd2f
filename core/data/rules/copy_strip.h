// Removing a page's no-copy sections before a copy of it leaves the system.
//
// A no-copy section is an element with a "data-paid-only" attribute or a
// `wisp` attribute holding the word "no-copy" or "no-copy-unless:paid-forms"
// (also inside template contents; a section inside a section goes with it).
// Each section's source bytes are cut out, together with the line break and
// indentation before it when it starts its own line; every other byte stays.
// A section whose bytes cannot be located safely fails the whole call, so a
// copy never carries what was to stay behind.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::dataapi {

// The refusal of a page whose no-copy section cannot be located safely.
inline constexpr std::string_view kCopyStripFailure =
    "Cannot export this copy because a no-copy section could not be located safely. Check that section's HTML and "
    "try again.";

// The page without its no-copy sections (unchanged when it has none).
base::Result<std::string> StripCopyContent(std::string_view page);

// The bytes a folder copy writes for a page: the stripped page, or none when
// stripping failed, in which case the page must be left out of the copy and
// log (when set) is told why.
std::optional<std::string> PageForFolderCopy(std::string_view page,
                                             const std::function<void(const base::Error&)>& log = {});

}  // namespace fernwick::dataapi
