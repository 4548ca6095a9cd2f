// Slash-separated paths with the semantics of Go's path/filepath on Unix.
//
// Clean applies Go's lexical rules (collapse "//", drop ".", resolve ".."
// against the name before it, never above "/"; "" becomes "."). Containment
// checks compare cleaned paths by whole names, so "/a/bc" is not within
// "/a/b"; a path that leaves its folder is refused with kOutside.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "lib/base/error.h"

namespace base::filepath {

// The shortest equivalent path by lexical processing.
std::string Clean(std::string_view path);
// Whether path is, at one look, its own cleaned form (then Clean(path) ==
// path): no empty, "." or ".." name and no slash at its end, save for "/"
// itself. False for "" and ".".
bool IsClean(std::string_view path);
// Joins non-empty elements with "/" and cleans the result ("" when all empty).
std::string JoinList(std::initializer_list<std::string_view> elems);
template <typename... S>
std::string Join(const S&... elems) {
  return JoinList({std::string_view(elems)...});
}
// A relative path that joined to base gives target (both cleaned); an error
// (kInvalid) when one is absolute and the other is not, or when base holds
// ".." names that cannot be undone.
Result<std::string> Rel(std::string_view base, std::string_view target);
// An absolute, cleaned path, joined to the working folder when relative.
Result<std::string> Abs(std::string_view path);
// The path with every symlink resolved (the path must exist); relative in,
// relative out when the result allows.
Result<std::string> EvalSymlinks(std::string_view path);
// All but the last name, cleaned ("." when none).
std::string Dir(std::string_view path);
// The last name, trailing slashes removed ("." for "", "/" for "/").
std::string Base(std::string_view path);
// The extension of the last name, with the dot ("" when none).
std::string Ext(std::string_view path);
// True when path starts with "/".
bool IsAbs(std::string_view path);
// Splits after the last "/": dir keeps its slash, Join(dir, file) == path.
std::pair<std::string, std::string> Split(std::string_view path);

// True when path is folder or lies under it, lexically after Clean of both.
bool IsWithin(std::string_view folder, std::string_view path);
// Like IsWithin, but first resolves symlinks in both (of path: its longest
// existing prefix, the rest joined lexically), so a symlink that points out
// of folder is caught. Errors resolving folder are returned.
Result<bool> IsWithinResolved(std::string_view folder, std::string_view path);
// folder joined with the relative name rel, refused with kOutside when rel is
// absolute or the result leaves folder (lexically).
Result<std::string> JoinWithin(std::string_view folder, std::string_view rel);
// Whether rel is a relative path of plain names: not empty, no leading "/",
// and no name that is empty, "." or "..".
bool IsPlainRelative(std::string_view rel);

}  // namespace base::filepath
