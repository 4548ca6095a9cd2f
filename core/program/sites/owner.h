// Who owns a document path: a serving served folder, a trusted folder, or
// neither; and the trusted folder's site made to serve a document.
#pragma once

#include <optional>
#include <string>

#include "core/program/app_state/app.h"
#include "lib/base/error.h"

namespace fernwick::flows {

inline constexpr int kOwnerNone = 0;
inline constexpr int kOwnerTrusted = 1;
inline constexpr int kOwnerServed = 2;

struct Owner {
  int kind = kOwnerNone;
  std::string folder_id;      // served folders only
  std::string folder_path;
  std::string relative_path;
  std::string public_origin;  // served folders only
};

// The path made absolute, cleaned and with its links resolved; a path that
// does not exist yet keeps its missing tail after its resolved existing part.
base::Result<std::string> DocumentPath(const std::string& path);
// The owner of the document at path (resolved first).
base::Result<Owner> ResolveDocument(hoststate::App& a, const std::string& path);
// The same for a path DocumentPath has resolved already (a caller that
// needs the resolved path too resolves it once).
base::Result<Owner> OwnerOfResolved(hoststate::App& a, const std::string& resolved);
// When a trusted folder covers path: has that folder's site serve the
// document (building the site when needed) and answers its address.
std::optional<std::string> ServeTrusted(hoststate::App& a, const std::string& path);

}  // namespace fernwick::flows
