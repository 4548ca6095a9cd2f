// Which folders may be trusted at all, and which are so personal that a
// page's word is not enough to trust them.
//
// A folder may be trusted when it lies strictly inside the home folder, has
// no hidden component there and is not one the program keeps for itself
// (the owner's guard). The personal folders are the usual top folders of
// home (Desktop, Documents, Downloads, Library, Movies, Music, Pictures,
// Public), the sync-service folders, the XDG user folders that lie directly
// in home (so localised names count), every folder of home whose name
// begins with "onedrive" (a sync root) and the Desktop, Documents and
// Pictures folders a sync root redirects. Every comparison here ignores
// letter case, whatever the volume does; nothing is cached and nothing is
// written.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/error.h"

namespace fernwick::trust {

struct Policy {
  std::string home;  // absolute, no trailing separator
  // True for a folder the program itself uses; may be empty.
  std::function<bool(const std::string& folder)> guard;

  // The form under which folder may be trusted, or why it may not:
  // "cannot resolve folder: <cause>", "<path> is outside your home folder",
  // "<path> is a hidden folder", "<path> is used by Fernwick and can't be
  // trusted".
  base::Result<std::string> Canonical(std::string_view folder) const;
  // Whether folder is exactly a personal, sync-root or redirected folder.
  bool IsPersonal(std::string_view folder) const;
  // Whether folder is, lies inside or holds a personal or sync-root folder
  // (a page picked it in a permission prompt).
  bool RefuseSteered(std::string_view folder) const;
  // Whether folder is, or holds, a personal, sync-root, redirected or
  // protected folder, or is one of them on disk (a page asks to trust its
  // own folder).
  bool RefuseOwnFolder(std::string_view folder) const;
  // Every personal folder path, redirected folders last.
  std::vector<std::string> PersonalAndRedirected() const;
};

}  // namespace fernwick::trust
