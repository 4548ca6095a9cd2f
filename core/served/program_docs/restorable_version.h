// An earlier state of a served page made ready to be written back: its
// version file read (never through a final symbolic link), the served-only
// attributes and the offline boot script removed, and the page carried to
// the current document's block-editor revision and page-format floor so
// that the restored page is not refused as stale or below the floor.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::serveddocs {

inline constexpr std::string_view kVersionNotFound = "version not found";
inline constexpr std::string_view kVersionTooLarge = "version is too large to restore";
inline constexpr std::string_view kVersionNotAPage = "version is not a complete HTML document";

// A version that cannot be restored: the HTTP status and message.
struct VersionRefusal {
  int Status = 0;
  std::string Message;
};

// The page to write, or the refusal.
struct RestorableVersionResult {
  std::string Page;
  bool Stamped = false;  // the page carries the stored revision (an edit)
  std::optional<VersionRefusal> Refusal;
};

// Prepares the version name (a listing name, "recovered-" allowed) of doc in
// the served folder base, current being the document's logical page (empty
// when missing): 404 "version not found" when its file cannot be read, 413
// when it holds more than 20,971,520 bytes, 422 when the result has no root
// <html> start tag. A page-state record that cannot be read is an error.
base::Result<RestorableVersionResult> RestorableVersion(const std::string& base, std::string_view doc,
                                                        std::string_view name, std::string_view current);

}  // namespace fernwick::serveddocs
