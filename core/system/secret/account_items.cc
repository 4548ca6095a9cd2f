#include "core/system/secret/account_items.h"

#include <pwd.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <libsecret/secret.h>

#include "lib/base/strings.h"

namespace fernwick::secret {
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

base::Error ItemError(GError* err) {
  std::string text = err && err->message ? err->message : "unknown error";
  if (err) g_error_free(err);
  return base::Error("secret: keyring: " + base::TrimSpace(text));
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

base::Result<GetResult> LookupAccountItem(const std::string& service, std::chrono::milliseconds limit) {
  const std::string account = LoginName();
  GCancellable* cancel = g_cancellable_new();
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
  // Cancels the lookup once the limit has passed; joined before returning.
  std::thread timer([&] {
    std::unique_lock lk(mu);
    if (!cv.wait_for(lk, limit, [&] { return finished; })) g_cancellable_cancel(cancel);
  });
  GError* err = nullptr;
  gchar* pw = secret_password_lookup_sync(AnySchema(), cancel, &err, "service", service.c_str(), "account",
                                          account.c_str(), nullptr);
  {
    std::lock_guard lk(mu);
    finished = true;
  }
  cv.notify_all();
  timer.join();
  g_object_unref(cancel);
  if (err) {
    if (pw) secret_password_free(pw);
    return base::Fail(ItemError(err));
  }
  if (!pw) return GetResult{};
  std::string value(pw);
  secret_password_free(pw);
  return GetResult{std::move(value), true};
}

base::Status StoreAccountItem(const std::string& service, const std::string& label, const std::string& value) {
  const std::string account = LoginName();
  GError* err = nullptr;
  secret_password_store_sync(AnySchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &err,
                             "service", service.c_str(), "account", account.c_str(), nullptr);
  if (err) return base::Fail(ItemError(err));
  return base::Ok();
}

}  // namespace fernwick::secret
