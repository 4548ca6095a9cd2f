// Folders only this account may use, where another account on the same
// machine could have made the name first (a shared temporary folder).
#pragma once

#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace base {

// The code of a folder that exists but is not private to this account.
inline constexpr std::string_view kNotPrivate = "not_private";

// Makes path (0700, parents 0700 where missing) unless it exists, then
// checks it without following a link: a folder, owned by this account, of
// mode 0700 exactly. Anything else fails with kNotPrivate and is left as it
// is.
Status EnsurePrivateDir(const std::string& path);
// A new folder prefix + random part inside dir (mkdtemp, 0700).
Result<std::string> MakeTempDirIn(const std::string& dir, std::string_view prefix);

}  // namespace base
