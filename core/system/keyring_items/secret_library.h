// libsecret's functions, resolved at run time from the library (and the
// GLib it loads) on first use: a program that never reaches the Secret
// Service loads neither. Included only by the sources that call them.
#pragma once

#include <libsecret/secret.h>

#include "lib/base/error.h"

namespace fernwick::keyring {

struct SecretLibrary {
  decltype(&secret_password_lookup_sync) lookup = nullptr;
  decltype(&secret_password_store_sync) store = nullptr;
  decltype(&secret_password_clear_sync) clear = nullptr;
  decltype(&secret_password_free) free_password = nullptr;
  decltype(&g_error_free) free_error = nullptr;
  decltype(&g_cancellable_new) cancellable_new = nullptr;
  decltype(&g_cancellable_cancel) cancel = nullptr;
  decltype(&g_object_unref) unref = nullptr;
};

// The table, loaded once for the life of the process; the loading error
// (the library missing, or lacking a function) every time otherwise.
base::Result<const SecretLibrary*> LoadSecretLibrary();

}  // namespace fernwick::keyring
