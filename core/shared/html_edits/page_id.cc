#include "core/shared/html_edits/page_id.h"

#include "lib/base/encoding.h"

namespace fernwick::htmlutil {

base::Result<std::string> GenerateFernwickID() {
  // The base random source aborts the process rather than return a failure,
  // so no error is produced today; the Result keeps callers ready for one.
  return base::NewUUIDv4();
}

}  // namespace fernwick::htmlutil
