// Refusals of an upload that carry the HTTP status to answer with: the path
// errors of served/storage/paths.h (400, 403, 404) and the upload's own (409, 413,
// 415, and 400 for a body it cannot read).
#pragma once

#include <string_view>

#include "lib/base/error.h"

namespace fernwick::servedupload {

// A refusal with status (400, 409, 413 or 415; any other is 400).
base::Error Refusal(int status, std::string_view message);
// The status of a refusal or path error anywhere in e's chain; 0 for any
// other error.
int RefusalStatus(const base::Error& e);

}  // namespace fernwick::servedupload
