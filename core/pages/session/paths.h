// Path rules of a site's session registry, and its document tokens.
//
// Every path check of the single-file server rests on these functions. They
// compare paths by bytes, or without regard to letter case when the home
// folder's volume ignores case (looked at once per process, without writing:
// see core/system/paths/case_fold.h). A path equal to a root never lies
// inside it. Cleaning is the lexical cleaning of base::filepath::Clean.
//
// Tokens are 32 random bytes in unpadded URL-safe base64 (43 characters); a
// token is well formed only when it decodes to 32 bytes and encodes back to
// the same text.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/system/paths/case_fold.h"
#include "core/system/paths/path_rules.h"
#include "lib/base/error.h"

namespace fernwick::server::session {

// Error codes with a fixed identity; callers test them with Error::Is.
inline constexpr std::string_view kCodeRevoked = "session_revoked";
inline constexpr std::string_view kCodeServedFolder = "session_served_folder";
inline constexpr std::string_view kCodeOutsideHome = "session_outside_home";

inline constexpr std::string_view kRevokedText = "session manager revoked";
inline constexpr std::string_view kServedFolderText = "this file is in a served folder";
inline constexpr std::string_view kOutsideHomeText = "path is outside home directory";
// The text of the standard not-found error (code base::kNotExist).
inline constexpr std::string_view kNotExistText = "file does not exist";

// The identity errors as values.
base::Error ErrRevoked();
base::Error ErrServedFolder();
base::Error ErrOutsideHome();
base::Error ErrNotExist();

// Go's %q of a text (double quotes, escapes).
std::string Q(std::string_view s);

// The path rules and the case probe live in package pathrel.
using pathrel::ContainWithinHome;
using pathrel::EqualOrUnder;
using pathrel::FoldCase;
using pathrel::HasHiddenComponent;
using pathrel::HomeCaseInsensitive;
using pathrel::ProbeCaseInsensitiveDir;
using pathrel::SamePath;
using pathrel::SamePathComponent;
using pathrel::StrictlyInside;
using pathrel::SetCaseInsensitiveForTesting;
// The folder with symbolic links resolved and cleaned (cleaned only when
// resolving fails).
std::string NormalizeHome(std::string_view folder);
// The canonical path inside home: symbolic links resolved (the path must
// exist), cleaned, re-rooted on home's spelling. Errors "cannot resolve path
// %q: %w" and "path %q is outside home directory: %w" (kCodeOutsideHome).
base::Result<std::string> ResolveAndValidate(std::string_view path, std::string_view home);

// A fresh token; "cannot generate token: %w" when the random source fails.
base::Result<std::string> GenerateToken();
// Whether text is a token of the form above.
bool WellFormedToken(std::string_view text);

}  // namespace fernwick::server::session
