// The system keyring store, through the Secret Service (libsecret, loaded
// when a store is first used, not at every start of the program). The
// secret's name is the item's account; the service is
// "com.fernwick.sync." + profile. Values are limited to one line of
// [A-Za-z0-9._~+/=-] (at most 1000), as the keyring form has always carried
// them.
#include "core/system/keyring_items/secret_library.h"
#include "core/system/secret/secret.h"
#include "lib/base/strings.h"

namespace fernwick::secret {
namespace {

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

base::Error KeyringError(const keyring::SecretLibrary& lib, GError* err) {
  std::string text = err && err->message ? err->message : "unknown error";
  if (err) lib.free_error(err);
  return base::Error("secret: keyring: " + base::TrimSpace(text));
}

base::Result<const keyring::SecretLibrary*> Library() {
  auto lib = keyring::LoadSecretLibrary();
  if (!lib) return base::FailWrap("secret: keyring", lib.error());
  return *lib;
}

class KeyringStore : public Store {
 public:
  explicit KeyringStore(std::string service) : service_(std::move(service)) {}

  base::Status Delete(const std::string& name) override {
    TRY(CheckName(name));
    const keyring::SecretLibrary& lib = *TRY(Library());
    GError* err = nullptr;
    lib.clear(Schema(), nullptr, &err, "service", service_.c_str(), "account", name.c_str(), nullptr);
    if (err) return base::Fail(KeyringError(lib, err));
    return base::Ok();
  }

  base::Result<GetResult> Get(const std::string& name) override {
    TRY(CheckName(name));
    const keyring::SecretLibrary& lib = *TRY(Library());
    GError* err = nullptr;
    gchar* pw = lib.lookup(Schema(), nullptr, &err, "service", service_.c_str(), "account", name.c_str(), nullptr);
    if (err) {
      if (pw) lib.free_password(pw);
      return base::Fail(KeyringError(lib, err));
    }
    if (!pw) return GetResult{};
    std::string value(pw);
    lib.free_password(pw);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return GetResult{std::move(value), true};
  }

  std::string Kind() const override { return "system"; }

  base::Status Set(const std::string& name, const std::string& value) override {
    TRY(CheckName(name));
    if (!ValidKeyringValue(value)) return base::Fail("secret: value has characters the keyring line cannot carry");
    const keyring::SecretLibrary& lib = *TRY(Library());
    GError* err = nullptr;
    std::string label = service_ + " " + name;
    lib.store(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &err, "service",
              service_.c_str(), "account", name.c_str(), nullptr);
    if (err) return base::Fail(KeyringError(lib, err));
    return base::Ok();
  }

 private:
  std::string service_;
};

}  // namespace

base::Result<std::unique_ptr<Store>> Open(const std::string& profile, const std::string& /*folder*/) {
  TRY(CheckName(profile));
  return std::unique_ptr<Store>(std::make_unique<KeyringStore>("com.fernwick.sync." + profile));
}

}  // namespace fernwick::secret
