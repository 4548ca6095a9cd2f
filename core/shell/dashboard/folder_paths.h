// The path rules of the dashboard's folder routes: relative paths inside a
// folder, the folders an upload may go into, the names an uploaded file may
// take, and which files are HTML documents.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fernwick::dashboard {

// A clean relative path ("." for the folder itself): one leading "/"
// dropped, repeated separators, "." and ".." resolved; nothing when the
// result leaves the folder.
std::optional<std::string> FolderRel(std::string_view text);
// The folder an upload goes into: a FolderRel none of whose parts begins
// with "." (hidden folders hold a folder's own bookkeeping: versions,
// conflict copies, page state, a repository's files); nothing otherwise.
std::optional<std::string> UploadParent(std::string_view text);
// The name an uploaded file takes: "\" read as "/", the last element
// (trailing slashes ignored); nothing when it is empty, "." or "..",
// begins with "." or holds a NUL byte.
std::optional<std::string> UploadLeaf(std::string_view name);
// Whether a name's extension (from the last "." of its last element),
// lower-cased, is ".html" or ".fernwick".
bool IsDocumentName(std::string_view name);
// Each "/"-separated segment escaped as a path segment.
std::string EscapeSegments(std::string_view rel);
// leaf, then stem + "-" + n + extension for n from 2 (n < 2: leaf itself).
std::string NumberedName(std::string_view leaf, int n);

}  // namespace fernwick::dashboard
