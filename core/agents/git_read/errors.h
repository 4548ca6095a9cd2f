// The errors of git reading. Every text begins "gitread: ". The fixed
// errors carry codes of their own, so callers tell them apart with
// base::Error::Is through any wrapping; a refused argument and a refused
// repository layout carry kRefused and kUnsupported.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::gitread {

inline constexpr std::string_view kRefused = "gitread_refused";
inline constexpr std::string_view kUnsupported = "gitread_unsupported";
inline constexpr std::string_view kNotRepository = "gitread_not_repository";
inline constexpr std::string_view kNoSuchRef = "gitread_no_such_ref";
inline constexpr std::string_view kNoSharedHistory = "gitread_no_shared_history";
inline constexpr std::string_view kTooSlow = "gitread_too_slow";
inline constexpr std::string_view kMissingObjects = "gitread_missing_objects";
inline constexpr std::string_view kTooLarge = "gitread_too_large";
// Set by the reader glue on libgit2's "object not found" (a missing object,
// as in a shallow clone); the runner turns it into ErrMissingObjects.
inline constexpr std::string_view kObjectNotFound = "gitread_object_not_found";

// The largest object read, whatever its kind: 4 MiB.
inline constexpr size_t kObjectLimit = 4194304;

// "gitread: refused <what> <quoted value>"; what is "ref", "path", "pattern"
// or "folder".
base::Error Refused(std::string_view what, std::string_view value);
// "gitread: this repository uses <feature>, which Fernwick cannot read".
base::Error Unsupported(std::string_view feature);
// The feature of an Unsupported error anywhere in e's chain.
std::optional<std::string> UnsupportedFeature(const base::Error& e);

base::Error ErrNotRepository();
// "gitread: no such branch, tag or commit: <name>".
base::Error ErrNoSuchRef(std::string_view name);
base::Error ErrNoSharedHistory();
base::Error ErrTooSlow();
base::Error ErrMissingObjects();
base::Error ErrTooLarge();

// "gitread: open <path>: permission denied": what libgit2 must not open (a
// pipe, a socket, a device) is refused as an open the system refused.
base::Error ErrNotAFile(const std::string& path);

// "gitread: " + cause's text, wrapping cause.
base::Error Wrapped(base::Error cause);

}  // namespace fernwick::gitread
