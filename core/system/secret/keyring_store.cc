// The system keyring store, through the Secret Service (libsecret). The
// secret's name is the item's account; the service is
// "com.fernwick.sync." + profile. Values are limited to one line of
// [A-Za-z0-9._~+/=-] (at most 1000), as the keyring form has always carried
// them. libsecret (and GLib with it) is loaded when the keyring is first
// opened, so that a program that never asks for a secret does not load them.
#include <libsecret/secret.h>

#include "core/system/secret/secret.h"
#include "lib/base/shared_library.h"
#include "lib/base/strings.h"

namespace fernwick::secret {
namespace {

constexpr const char* kSecretLibrary = "libsecret-1.so.0";

// The functions of libsecret the store calls.
struct SecretTable {
  decltype(&secret_password_clear_sync) clear = nullptr;
  decltype(&secret_password_lookup_sync) lookup = nullptr;
  decltype(&secret_password_store_sync) store = nullptr;
  decltype(&secret_password_free) free_password = nullptr;
  decltype(&g_error_free) error_free = nullptr;
};

base::Result<const SecretTable*> LoadTable() {
  auto lib = base::SharedLibrary::Open(kSecretLibrary);
  if (!lib) return base::Fail("secret: keychain: " + lib.error().message());
  auto t = std::make_unique<SecretTable>();
  std::string missing;
  lib->Resolve("secret_password_clear_sync", t->clear, missing);
  lib->Resolve("secret_password_lookup_sync", t->lookup, missing);
  lib->Resolve("secret_password_store_sync", t->store, missing);
  lib->Resolve("secret_password_free", t->free_password, missing);
  lib->Resolve("g_error_free", t->error_free, missing);
  if (!missing.empty()) return base::Fail("secret: keychain: " + std::string(kSecretLibrary) + " lacks " + missing);
  return t.release();  // kept for the life of the process, as the library is
}

base::Result<const SecretTable*> Table() {
  static const base::Result<const SecretTable*> loaded = LoadTable();
  return loaded;
}

const SecretSchema* Schema() {
  static const SecretSchema schema = {
      "com.fernwick.secret",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

bool ValidKeyringValue(std::string_view v) {
  if (v.empty() || v.size() > 1000) return false;
  for (char c : v) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              std::string_view("._~+/=-").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

base::Error KeyringError(const SecretTable& t, GError* err) {
  std::string text = err && err->message ? err->message : "unknown error";
  if (err) t.error_free(err);
  return base::Error("secret: keychain: " + base::TrimSpace(text));
}

class KeyringStore : public Store {
 public:
  KeyringStore(const SecretTable& t, std::string service) : t_(t), service_(std::move(service)) {}

  base::Status Delete(const std::string& name) override {
    TRY(CheckName(name));
    GError* err = nullptr;
    t_.clear(Schema(), nullptr, &err, "service", service_.c_str(), "account", name.c_str(),
                               nullptr);
    if (err) return base::Fail(KeyringError(t_, err));
    return base::Ok();
  }

  base::Result<GetResult> Get(const std::string& name) override {
    TRY(CheckName(name));
    GError* err = nullptr;
    gchar* pw = t_.lookup(Schema(), nullptr, &err, "service", service_.c_str(), "account",
                         name.c_str(), nullptr);
    if (err) return base::Fail(KeyringError(t_, err));
    if (!pw) return GetResult{};
    std::string value(pw);
    t_.free_password(pw);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return GetResult{std::move(value), true};
  }

  std::string Kind() const override { return "system"; }

  base::Status Set(const std::string& name, const std::string& value) override {
    TRY(CheckName(name));
    if (!ValidKeyringValue(value)) return base::Fail("secret: value has characters the Keychain line cannot carry");
    GError* err = nullptr;
    std::string label = service_ + " " + name;
    t_.store(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &err,
                               "service", service_.c_str(), "account", name.c_str(), nullptr);
    if (err) return base::Fail(KeyringError(t_, err));
    return base::Ok();
  }

 private:
  const SecretTable& t_;
  std::string service_;
};

}  // namespace

base::Result<std::unique_ptr<Store>> Open(const std::string& profile, const std::string& /*folder*/) {
  TRY(CheckName(profile));
  const SecretTable* t = TRY(Table());
  return std::unique_ptr<Store>(std::make_unique<KeyringStore>(*t, "com.fernwick.sync." + profile));
}

}  // namespace fernwick::secret
