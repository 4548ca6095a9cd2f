// Keyring items that other programs keep for the person, looked up by the
// item's "service" attribute and the login name of the user as its
// "account" (whatever schema the program stored them under), through the
// Secret Service. libsecret is loaded at the first call; where it cannot be
// loaded there is no keyring to ask.
#pragma once

#include <chrono>
#include <string>

#include "lib/base/error.h"

namespace fernwick::keyring {

struct Item {
  std::string secret;
  bool found = false;
};

// The login name of the user this program runs as; empty when unknown.
std::string LoginName();
// The item's secret and whether there is one; an error when libsecret
// cannot be loaded, no Secret Service answered within limit, or it refused.
base::Result<Item> LookupAccountItem(const std::string& service, std::chrono::milliseconds limit);
// Stores (or replaces) such an item in the default collection.
base::Status StoreAccountItem(const std::string& service, const std::string& label, const std::string& value);

}  // namespace fernwick::keyring
