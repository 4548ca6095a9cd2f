// The pure steps of New App: the system text the agent is asked under, the
// HTML file cut out of its answer, the page's title and the file name stem
// made from it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::newapp {

// The largest HTML file New App keeps.
inline constexpr size_t kMaxFileBytes = 524288;
// How much of a page its title is looked for in.
inline constexpr size_t kTitleScan = 512 * 1024;
// A stem stops growing once it holds this many characters (so it holds at
// most one more).
inline constexpr size_t kStemStop = 40;
// The address of the page runtime that new apps load.
inline constexpr std::string_view kRuntimeScript = "https://wispjs.fernwick.dev/v1/wisp.js";

// The system text for an operating system word ("linux", "windows", else a Mac).
std::string SystemFor(std::string_view os);

// The file in an answer: from the first doctype or html start tag to the end
// of the last html end tag (any letter case), and one line feed. Fails with
// "the answer held no HTML file" or "the HTML file is N bytes, more than M".
base::Result<std::string> HTMLOf(std::string_view answer);

// The unescaped, trimmed text of the first title element in the first 512
// KiB of a page; empty when it has none.
std::string TitleOf(std::string_view page);

// The file name stem of a title: runs of a-z and 0-9 of the lower-cased
// title joined by single hyphens, stopped once 40 characters are held;
// "new-app" when nothing is left.
std::string SlugOf(std::string_view title);

}  // namespace fernwick::newapp
