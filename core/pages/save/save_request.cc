// The provenance of a page save as the data-loss guard weighs it.
#include "core/pages/save/save_request.h"

#include "lib/base/strings.h"

namespace fernwick::server {

std::string ProvenanceFromRequest(const http::Request& r) {
  std::string trigger = base::ToLower(base::TrimSpace(r.header.Get("Save-Trigger")));
  if (!trigger.empty()) return trigger == "user" ? "ui-gestured" : "ui-background";
  std::string driven = r.header.Get("X-Corvanta-User-Driven");
  if (driven == "1" || driven == "true") return "ui-gestured";
  if (driven == "0" || driven == "false") return "ui-background";
  return "ui-unknown";
}

}  // namespace fernwick::server
