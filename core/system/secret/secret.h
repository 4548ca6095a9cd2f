// Small named secrets (the sync key is kept under "sync-key") stored outside
// the settings record.
//
// Two stores behind one interface: the system keyring (the Secret Service,
// reached through libsecret; Kind "system") and a private folder with one file
// per secret (Kind "file"). Names are 1 to 64 of [a-z0-9._-], not starting
// with '.', '_' or '-'. A missing secret is not an error: Get gives found
// false and Delete succeeds.
#pragma once

#include <memory>
#include <string>

#include "lib/base/error.h"

namespace fernwick::secret {

// The code of the shared bad-name error; its text is
// "secret: bad name: \"<name>\"".
inline constexpr std::string_view kBadName = "secret_bad_name";

struct GetResult {
  std::string value;
  bool found = false;
};

class Store {
 public:
  virtual ~Store() = default;
  // Removes the secret; a missing one is no error.
  virtual base::Status Delete(const std::string& name) = 0;
  // The secret's value and whether it exists.
  virtual base::Result<GetResult> Get(const std::string& name) = 0;
  // "system" or "file".
  virtual std::string Kind() const = 0;
  // Stores (or replaces) the secret.
  virtual base::Status Set(const std::string& name, const std::string& value) = 0;
};

// The system keyring store for service "com.fernwick.sync." + profile.
// folder is unused on this system. A bad profile name fails with kBadName.
base::Result<std::unique_ptr<Store>> Open(const std::string& profile, const std::string& folder);

// The private-folder store: secret N is the file N directly in dir.
std::unique_ptr<Store> OpenFileStore(const std::string& dir);

// Ok when name is a valid secret name, else the bad-name error.
base::Status CheckName(std::string_view name);

}  // namespace fernwick::secret
