// Which folders and files an app may be given as roots (and save targets),
// and which relative paths it may use below them. A root is refused when
// it is not of the kind asked for ("kind"), lies in a dot folder
// ("hidden"), is the configuration folder or inside it ("config"), lies in
// the person's Library folder outside its two cloud folders ("library",
// only where ~/Library exists), or is the home folder or a folder above it
// ("home"). Refusals read "pageapps: path refused: <reason>" and count as
// the general refusal "pageapps: path refused" (code kPathRefused).
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::pageapps {

inline constexpr std::string_view kPathRefused = "path_refused";
inline constexpr std::string_view kPathRefusedText = "pageapps: path refused";

// The general refusal, for a relative or malformed path.
base::Error PathRefusedError();
// A refusal with its reason.
base::Error PathRefusal(std::string_view reason);
// The reason of a refusal ("" for the general one or any other error).
std::string_view PathRefusalReason(const base::Error& e);

// The resolved path of a root of kind "file", "directory" or "save" (a file
// to write: its folder must exist, its name be plain and visible, and an
// entry of that name a regular file), or a refusal, or the file system's
// error when the target cannot be resolved or read.
base::Result<std::string> RootAllowed(const std::string& path, std::string_view kind, const std::string& config);

// Whether rel may be used below a root: 1 to 1,024 bytes, relative, no NUL
// and no "\", every component non-empty and not beginning with ".".
bool SafeRel(std::string_view rel);

// Whether path is the configuration folder or lies inside it (by device and
// inode up the path); true when the configuration folder cannot be read.
bool InsideConfig(const std::string& path, const std::string& config);

// "library", "home" or "" for a resolved path (the home folder unknown: "").
std::string LibraryRefused(const std::string& path);

}  // namespace fernwick::pageapps
