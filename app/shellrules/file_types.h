// The app's own document type and the rule that tells who opens it. The
// type is "application/x-fernwick" (files "*.fernwick", a kind of
// text/html); the application that opens it is a desktop entry the desktop
// names by its id. This app is the owner when that entry is one of the
// app's own (the product's or the candidate build's id, or this build's)
// or when the entry's program is this app's executable; any other entry is
// "other" with the entry's Name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/appmodel/file_types.h"

namespace fernwick::app::shellrules::FileTypes {

inline constexpr std::string_view kDocumentType = "application/x-fernwick";
inline constexpr std::string_view kDocumentGlob = "*.fernwick";
inline constexpr std::string_view kParentType = "text/html";
// The type whose handler is the person's default web browser.
inline constexpr std::string_view kBrowserType = "x-scheme-handler/https";

// The id of the app's desktop entry for a bundle identifier.
std::string entryID(std::string_view bundleID);

// The entry the desktop names as the default, as far as it could be read.
struct DefaultEntry {
  std::string id;                   // "name.desktop"
  std::optional<std::string> name;  // its Name, when the entry was found
  std::optional<std::string> program;  // its Exec program as a real path, when found
};

// Who opens the document type: nobody known gives other without a name.
appmodel::FileTypeOwner ownerOf(const std::optional<DefaultEntry>& entry, std::string_view buildID,
                                std::string_view thisExecutable);

}  // namespace fernwick::app::shellrules::FileTypes
