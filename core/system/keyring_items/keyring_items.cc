#include "core/system/keyring_items/keyring_items.h"

#include <pwd.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/system/keyring_items/secret_library.h"
#include "lib/base/strings.h"

namespace fernwick::keyring {
namespace {

// Matches items of any schema by their two attributes.
const SecretSchema* AnySchema() {
  static const SecretSchema schema = {
      "com.fernwick.account-item",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

base::Error ItemError(const SecretLibrary& t, GError* err) {
  std::string text = err && err->message ? err->message : "unknown error";
  if (err) t.free_error(err);
  return base::Error("keyring: " + base::TrimSpace(text));
}

}  // namespace

std::string LoginName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  struct passwd pw {};
  struct passwd* out = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &out) != 0 || out == nullptr || out->pw_name == nullptr) {
    return {};
  }
  return out->pw_name;
}

base::Result<Item> LookupAccountItem(const std::string& service, std::chrono::milliseconds limit) {
  const SecretLibrary& t = *TRY(LoadSecretLibrary());
  const std::string account = LoginName();
  GCancellable* cancel = t.cancellable_new();
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
  // Cancels the lookup once the limit has passed; joined before returning.
  std::thread timer([&] {
    std::unique_lock lk(mu);
    if (!cv.wait_for(lk, limit, [&] { return finished; })) t.cancel(cancel);
  });
  GError* err = nullptr;
  gchar* pw = t.lookup(AnySchema(), cancel, &err, "service", service.c_str(), "account", account.c_str(), nullptr);
  {
    std::lock_guard lk(mu);
    finished = true;
  }
  cv.notify_all();
  timer.join();
  t.unref(cancel);
  if (err) {
    if (pw) t.free_password(pw);
    return base::Fail(ItemError(t, err));
  }
  if (!pw) return Item{};
  std::string value(pw);
  t.free_password(pw);
  return Item{std::move(value), true};
}

base::Status StoreAccountItem(const std::string& service, const std::string& label, const std::string& value) {
  const SecretLibrary& t = *TRY(LoadSecretLibrary());
  const std::string account = LoginName();
  GError* err = nullptr;
  t.store(AnySchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &err, "service",
          service.c_str(), "account", account.c_str(), nullptr);
  if (err) return base::Fail(ItemError(t, err));
  return base::Ok();
}

}  // namespace fernwick::keyring
