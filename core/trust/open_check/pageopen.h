// What a page may ask the core to open, show or reveal: the lexical check of
// the asked path (inside the home folder, outside hidden folders), the
// document extensions, and the check of the real file just before opening.
// Refusal texts are the ones the page or the log shows.
#pragma once

#include <string>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::pageopen {

inline constexpr std::string_view kNoPath = "No usable path named.";
inline constexpr std::string_view kOutsideHome = "Only paths in your home folder can be opened.";
inline constexpr std::string_view kHidden = "Paths in hidden folders cannot be opened.";
inline constexpr std::string_view kNotDocument =
    "Only documents can be opened, never apps, scripts, installers, shortcuts or HTML files.";

// Whether the path's extension is one of the document extensions (any case).
bool IsDocument(std::string_view path);

// The cleaned absolute path that asked names: "~" and "~/..." under home,
// "/..." as it is, anything else under base (the asking page's folder).
base::Result<std::string> Lexical(std::string_view home, std::string_view base, std::string_view asked);

// The real path to open for action ("document", "folder" or "reveal"), with
// symbolic links resolved, checked again against home and against the
// program's own folders (own; empty names are skipped).
base::Result<std::string> Real(std::string_view home, std::string_view path, std::string_view action,
                               const std::vector<std::string>& own);

}  // namespace fernwick::pageopen
