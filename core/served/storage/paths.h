// Request paths of a served folder turned into file paths, step by step.
//
// DecodeOnce decodes a URL path exactly once (%2541 stays %41); escaped runs
// must be valid UTF-8. ValidateSegments refuses empty, absolute and
// backslashed paths, "." and "..", dot-names (404, so hidden files are not
// told apart from missing ones), segments of 256 or more UTF-16 units and a
// first segment "sites-versions". Every refusal is a path error carrying the
// HTTP status to answer with: 400, 403 or 404 (PathErrorStatus). All paths
// here use "/" alone as the separator.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::served {

inline constexpr std::string_view kPathErrorCode = "path_error";
inline constexpr std::string_view kMalformedEncoding = "Malformed URL encoding";
inline constexpr std::string_view kInvalidPath = "Invalid path";
inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kAccessDenied = "Access denied";
inline constexpr std::string_view kReservedTop = "sites-versions";

// A path error with its status and message (the error's text).
base::Error PathError(int status, std::string_view message);
// The status of a path error anywhere in e's chain, 0 when e is none.
int PathErrorStatus(const base::Error& e);

// The path with its %-escapes decoded once (see the file comment).
base::Result<std::string> DecodeOnce(std::string_view raw);
// The non-empty segments of a document path, or the refusal.
base::Result<std::vector<std::string>> ValidateSegments(std::string_view doc);
// The real path of path, whose tail may not exist yet: the deepest existing
// ancestor resolved and the missing rest appended. 403 "Access denied" when
// resolution fails otherwise or the root is reached.
base::Result<std::string> RealpathNearestParent(const std::string& path);
// Whether any "/"-separated segment of rel is ".corvanta" in any letter case.
bool NamesBookkeeping(std::string_view rel);
// Whether e means that the file does not exist or a component is not a folder.
bool IsMissingPathError(const base::Error& e);

// Slash-path helpers.
std::string ToUnix(std::string_view path);
std::string UpathJoin(std::initializer_list<std::string_view> elems);
std::string UpathResolve(std::string_view path);
std::string UpathDir(std::string_view path);
std::string UpathBase(std::string_view path);
bool UpathIsAbsolute(std::string_view path);

}  // namespace fernwick::served
