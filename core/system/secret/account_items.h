// Keyring items that other programs keep for the person, looked up by the
// item's "service" attribute and the login name of the user as its
// "account" (whatever schema the program stored them under). Read through
// the Secret Service (libsecret).
#pragma once

#include <chrono>
#include <string>

#include "core/system/secret/secret.h"
#include "lib/base/error.h"

namespace fernwick::secret {

// The login name of the user this program runs as; empty when unknown.
std::string LoginName();
// The item's secret and whether there is one; an error when no Secret
// Service answered within limit or it refused.
base::Result<GetResult> LookupAccountItem(const std::string& service, std::chrono::milliseconds limit);
// Stores (or replaces) such an item in the default collection.
base::Status StoreAccountItem(const std::string& service, const std::string& label, const std::string& value);

}  // namespace fernwick::secret
