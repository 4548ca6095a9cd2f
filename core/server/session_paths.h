// Path rules of a site's session registry, and its document tokens.
//
// Every path check of the single-file server rests on these functions. They
// compare paths by bytes, or without regard to letter case when the home
// folder's volume ignores case (probed once per process by creating one
// hidden file ".fernwick-CaseProbe-<digits>" in the home folder and looking
// it up with its letters' case swapped). A path equal to a root never lies
// inside it. Cleaning is the lexical cleaning of base::filepath::Clean.
//
// Tokens are 32 random bytes in unpadded URL-safe base64 (43 characters); a
// token is well formed only when it decodes to 32 bytes and encodes back to
// the same text.
#pragma once

#include <string>
#include <string_view>
#include <utility>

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

// Whether the home folder's volume ignores letter case (computed once; true
// when the home folder is unknown or the probe fails).
bool HomeCaseInsensitive();
// Tests only: forces the case flag (1 true, 0 false) or, with -1, goes back
// to the probed value.
void SetCaseInsensitiveForTesting(int forced);
// Lower-cases a text by the Unicode simple mapping (bytes that are not valid
// UTF-8 pass unchanged).
std::string FoldCase(std::string_view s);

// (path re-rooted on root's own spelling, true) when path lies strictly
// inside root; ("", false) otherwise. Nothing is cleaned.
std::pair<std::string, bool> ContainWithinHome(std::string_view root, std::string_view path);
// Whether the two cleaned paths name the same place.
bool SamePath(std::string_view a, std::string_view b);
// Whether the cleaned path equals the cleaned root or lies inside it.
bool EqualOrUnder(std::string_view path, std::string_view root);
// Whether two single path components are equal.
bool SamePathComponent(std::string_view a, std::string_view b);
// Whether path, relative to root, has a component beginning with "."; the
// root itself and paths outside it count as hidden.
bool HasHiddenComponent(std::string_view root, std::string_view path);
// The folder with symbolic links resolved and cleaned (cleaned only when
// resolving fails).
std::string NormalizeHome(std::string_view folder);
// The canonical path inside home: symbolic links resolved (the path must
// exist), cleaned, re-rooted on home's spelling. Errors "cannot resolve path
// %q: %w" and "path %q is outside home directory: %w" (kCodeOutsideHome).
base::Result<std::string> ResolveAndValidate(std::string_view path, std::string_view home);
// Whether folder's volume ignores letter case (see the top of this file).
base::Result<bool> ProbeCaseInsensitiveDir(const std::string& folder);

// A fresh token; "cannot generate token: %w" when the random source fails.
base::Result<std::string> GenerateToken();
// Whether text is a token of the form above.
bool WellFormedToken(std::string_view text);

}  // namespace fernwick::server::session
