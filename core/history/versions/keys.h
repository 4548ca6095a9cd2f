// History keys, content hashes and history folder names.
//
// A ".fernwick" page (extension compared ignoring case) whose <html> tag
// carries a UUID-shaped page id is keyed "id:" + the id in lower case; every
// other page "path:" + the 64 lower-case hex digits of SHA-256(path bytes).
// A history folder is named by its display base: the document's file name
// without extension, reduced to [A-Za-z0-9._-] with runs of other characters
// as one "_", trimmed of ".", "_", "-" at both ends, cut to 40 characters
// ("file" when empty), then "-" and 8 hex digits of SHA-256(key). Taken names
// get "-2", "-3", ... appended.
#pragma once

#include <string>
#include <string_view>

namespace fernwick::versions {

inline constexpr std::string_view kIDKeyPrefix = "id:";
inline constexpr std::string_view kPathKeyPrefix = "path:";

// The 64 lower-case hex digits of the SHA-256 of data.
std::string Hash(std::string_view data);
// True when s is 8-4-4-4-12 hex digits (either case) joined by "-".
bool IsUUIDShape(std::string_view s);
// The history key of a document path whose page carries page_id (empty when
// the page has none); the id counts only for ".fernwick" pages.
std::string KeyFor(std::string_view path, std::string_view page_id);
// The history key of the document at path with these page bytes (the page
// id is read from the <html> start tag).
std::string Key(std::string_view path, std::string_view page);
// Whether Key of path looks at the page bytes (a ".fernwick" page carries
// its id); for any other path the bytes may be left empty.
bool KeyReadsPage(std::string_view path);
// The page id of an "id:" key in lower case, or "" (ok false) for other keys.
bool IDFromKey(std::string_view key, std::string* id);
// The display base of a history folder for a document path and key.
std::string DisplayBase(std::string_view path, std::string_view key);
// True when folder equals base, or base followed by "-" and ASCII digits.
bool FolderMatchesBase(std::string_view folder, std::string_view base);
// True when two paths are equal after cleaning, ignoring ASCII case.
bool SamePath(std::string_view a, std::string_view b);

}  // namespace fernwick::versions
