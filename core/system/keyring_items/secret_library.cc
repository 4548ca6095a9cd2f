#include "core/system/keyring_items/secret_library.h"

#include <memory>
#include <string>

#include "lib/base/shared_library.h"

namespace fernwick::keyring {
namespace {

constexpr const char* kSecretLibrary = "libsecret-1.so.0";

base::Result<const SecretLibrary*> Load() {
  auto lib = base::SharedLibrary::Open(kSecretLibrary);
  if (!lib) return std::unexpected(std::move(lib).error());
  auto t = std::make_unique<SecretLibrary>();
  std::string missing;
  lib->Resolve("secret_password_lookup_sync", t->lookup, missing);
  lib->Resolve("secret_password_store_sync", t->store, missing);
  lib->Resolve("secret_password_clear_sync", t->clear, missing);
  lib->Resolve("secret_password_free", t->free_password, missing);
  lib->Resolve("g_error_free", t->free_error, missing);
  lib->Resolve("g_cancellable_new", t->cancellable_new, missing);
  lib->Resolve("g_cancellable_cancel", t->cancel, missing);
  lib->Resolve("g_object_unref", t->unref, missing);
  if (!missing.empty()) return base::Failf("cannot load {}: it lacks {}", kSecretLibrary, missing);
  return t.release();  // kept for the life of the process, as the library is
}

}  // namespace

base::Result<const SecretLibrary*> LoadSecretLibrary() {
  static const base::Result<const SecretLibrary*> loaded = Load();
  return loaded;
}

}  // namespace fernwick::keyring
