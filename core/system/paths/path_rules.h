// Lexical path rules shared by the document server, served folders and the
// trust packages.
//
// Paths are compared by bytes, or without regard to letter case when the
// home folder's volume ignores case (see case_fold.h). A path equal to a
// root never lies inside it. Cleaning is base::filepath::Clean.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace fernwick::pathrel {

// (path re-rooted on root's own spelling, true) when path lies strictly
// inside root; ("", false) otherwise. Nothing is cleaned.
std::pair<std::string, bool> ContainWithinHome(std::string_view root, std::string_view path);
// ContainWithinHome(root, path).second, without the path made.
bool StrictlyInside(std::string_view root, std::string_view path);
// Whether the two cleaned paths name the same place.
bool SamePath(std::string_view a, std::string_view b);
// Whether the cleaned path equals the cleaned root or lies inside it.
bool EqualOrUnder(std::string_view path, std::string_view root);
// Whether two single path components are equal.
bool SamePathComponent(std::string_view a, std::string_view b);
// Whether path, relative to root, has a component beginning with "."; the
// root itself and paths outside it count as hidden.
bool HasHiddenComponent(std::string_view root, std::string_view path);

}  // namespace fernwick::pathrel
