#include "core/system/config/sync_record.h"

#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/decode.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "core/system/config/json_extra.h"

namespace fernwick::config {

namespace {

constexpr std::string_view kNewerText = "sync.json was written by a newer Fernwick";

json::Value OptText(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(); }
json::Value I(int64_t n) { return json::Value(static_cast<long long>(n)); }

json::Value Finish(json::Object o, const json::Object& extra) {
  AppendExtra(o, extra);
  return json::Value(std::move(o));
}

json::Value ToJson(const SyncAccount& a) {
  json::Object o;
  o.Set("actorId", I(a.ActorID));
  o.Set("username", a.Username);
  o.Set("fullName", a.FullName);
  o.Set("keySuffix", a.KeySuffix);
  o.Set("keyStore", a.KeyStore);
  o.Set("connectedAt", a.ConnectedAt);
  return Finish(std::move(o), a.Extra);
}

json::Value ToJson(const SyncKeyRefused& k) {
  json::Object o;
  o.Set("since", k.Since);
  return Finish(std::move(o), k.Extra);
}

json::Value ToJson(const SyncSwitch& s) {
  json::Object o;
  o.Set("enabled", s.Enabled);
  o.Set("reason", OptText(s.Reason));
  return Finish(std::move(o), s.Extra);
}

json::Value ToJson(const SyncAccountRow& r) {
  json::Object o;
  o.Set("accountId", I(r.AccountID));
  o.Set("kind", r.Kind);
  o.Set("username", r.Username);
  o.Set("displayName", r.DisplayName);
  o.Set("role", r.Role);
  o.Set("folderId", r.FolderID);
  o.Set("sync", ToJson(r.Sync));
  o.Set("webUrl", OptText(r.WebURL));
  return Finish(std::move(o), r.Extra);
}

json::Value ToJson(const SyncCached& c) {
  json::Object o;
  o.Set("username", c.Username);
  o.Set("displayName", c.DisplayName);
  o.Set("role", c.Role);
  return Finish(std::move(o), c.Extra);
}

json::Value ToJson(const SyncPaused& p) {
  json::Object o;
  o.Set("reason", p.Reason);
  o.Set("since", p.Since);
  return Finish(std::move(o), p.Extra);
}

json::Value ToJson(const SyncSession& s) {
  json::Object o;
  o.Set("id", s.ID);
  o.Set("rootId", s.RootID);
  o.Set("accountId", I(s.AccountID));
  o.Set("kind", s.Kind);
  o.Set("cached", ToJson(s.Cached));
  o.Set("paused", s.Paused ? ToJson(*s.Paused) : json::Value());
  o.Set("legacyMetaDir", OptText(s.LegacyMetaDir));
  o.Set("enabled", s.Enabled);
  if (s.OffAtDisconnect != 0) o.Set("offAtDisconnect", I(s.OffAtDisconnect));
  return Finish(std::move(o), s.Extra);
}

template <typename T>
json::Value List(const std::vector<T>& list) {
  json::Array a;
  for (const auto& x : list) a.push_back(ToJson(x));
  return json::Value(std::move(a));
}

}  // namespace

base::Status FromJson(const json::Value& v, SyncAccount* out, const json::DecodeOptions& o) {
  json::Fields f(v, "SyncAccount", o);
  f("actorId", &out->ActorID)("username", &out->Username)("fullName", &out->FullName)(
      "keySuffix", &out->KeySuffix)("keyStore", &out->KeyStore)("connectedAt", &out->ConnectedAt);
  out->Extra = UnknownMembers(v, {"actorId", "username", "fullName", "keySuffix", "keyStore",
                                  "connectedAt"});
  return f.Finish();
}

base::Status FromJson(const json::Value& v, SyncKeyRefused* out, const json::DecodeOptions& o) {
  json::Fields f(v, "SyncKeyRefused", o);
  f("since", &out->Since);
  out->Extra = UnknownMembers(v, {"since"});
  return f.Finish();
}

base::Status FromJson(const json::Value& v, SyncSwitch* out, const json::DecodeOptions& o) {
  json::Fields f(v, "SyncSwitch", o);
  f("enabled", &out->Enabled)("reason", &out->Reason);
  out->Extra = UnknownMembers(v, {"enabled", "reason"});
  return f.Finish();
}

base::Status FromJson(const json::Value& v, SyncAccountRow* out, const json::DecodeOptions& o) {
  json::Fields f(v, "SyncAccountRow", o);
  f("accountId", &out->AccountID)("kind", &out->Kind)("username", &out->Username)(
      "displayName", &out->DisplayName)("role", &out->Role)("folderId", &out->FolderID)(
      "sync", &out->Sync)("webUrl", &out->WebURL);
  out->Extra = UnknownMembers(v, {"accountId", "kind", "username", "displayName", "role",
                                  "folderId", "sync", "webUrl"});
  return f.Finish();
}

base::Status FromJson(const json::Value& v, SyncCached* out, const json::DecodeOptions& o) {
  json::Fields f(v, "SyncCached", o);
  f("username", &out->Username)("displayName", &out->DisplayName)("role", &out->Role);
  out->Extra = UnknownMembers(v, {"username", "displayName", "role"});
  return f.Finish();
}

base::Status FromJson(const json::Value& v, SyncPaused* out, const json::DecodeOptions& o) {
  json::Fields f(v, "SyncPaused", o);
  f("reason", &out->Reason)("since", &out->Since);
  out->Extra = UnknownMembers(v, {"reason", "since"});
  return f.Finish();
}

base::Status FromJson(const json::Value& v, SyncSession* out, const json::DecodeOptions& o) {
  json::Fields f(v, "SyncSession", o);
  f("id", &out->ID)("rootId", &out->RootID)("accountId", &out->AccountID)("kind", &out->Kind)(
      "cached", &out->Cached)("paused", &out->Paused)("legacyMetaDir", &out->LegacyMetaDir)(
      "enabled", &out->Enabled)("offAtDisconnect", &out->OffAtDisconnect);
  out->Extra = UnknownMembers(v, {"id", "rootId", "accountId", "kind", "cached", "paused",
                                  "legacyMetaDir", "enabled", "offAtDisconnect"});
  return f.Finish();
}

base::Status FromJson(const json::Value& v, Sync* out, const json::DecodeOptions& o) {
  json::Fields f(v, "Sync", o);
  f("v", &out->V)("deviceId", &out->DeviceID)("account", &out->Account)("paused", &out->Paused)(
      "keyRefused", &out->KeyRefused)("accounts", &out->Accounts)(
      "syncSessions", &out->SyncSessions)("notified", &out->Notified);
  out->Extra = UnknownMembers(v, {"v", "deviceId", "account", "paused", "keyRefused", "accounts",
                                  "syncSessions", "notified"});
  return f.Finish();
}

std::string NewDeviceID() { return base::NewUUIDv4(); }

base::Result<std::string> EncodeSync(const Sync& s) {
  json::Object o;
  o.Set("v", I(s.V));
  o.Set("deviceId", s.DeviceID);
  o.Set("account", s.Account ? ToJson(*s.Account) : json::Value());
  o.Set("paused", s.Paused);
  o.Set("keyRefused", s.KeyRefused ? ToJson(*s.KeyRefused) : json::Value());
  o.Set("accounts", List(s.Accounts));
  o.Set("syncSessions", List(s.SyncSessions));
  json::Array notified;
  for (const auto& n : s.Notified) notified.emplace_back(n);
  o.Set("notified", json::Value(std::move(notified)));
  json::WriteOptions wo = json::GoIndentOptions();
  wo.trailing_newline = true;
  return json::Write(Finish(std::move(o), s.Extra), wo);
}

base::Result<Sync> DecodeSync(std::string_view bytes) {
  auto value = json::Read(bytes);
  if (!value) return base::FailWrap("sync.json", std::move(value).error());
  // The schema number first, so that a newer file is refused before any of
  // its other fields can fail to decode.
  int64_t version = 0;
  {
    json::Fields f(*value, "Sync");
    f("v", &version);
    if (auto st = f.Finish(); !st) return base::FailWrap("sync.json", std::move(st).error());
  }
  if (version != 1) {
    // The fixed text first, then the number found (0 when missing).
    return base::Fail(base::Error(fmt::format("{} (v {})", kNewerText, version), kSyncNewer));
  }
  Sync s;
  if (auto st = json::Decode(*value, &s); !st) return base::FailWrap("sync.json", std::move(st).error());
  return s;
}

base::Result<Sync> LoadSync(const std::string& config_dir) {
  std::string path = base::filepath::Join(config_dir, kSyncFile);
  auto bytes = base::ReadFile(path);
  if (!bytes) {
    if (!bytes.error().Is(base::kNotExist)) return base::Fail(std::move(bytes).error());
    Sync s;
    s.V = 1;
    s.DeviceID = NewDeviceID();
    s.path_ = path;
    return s;
  }
  Sync s = TRY(DecodeSync(*bytes));
  s.path_ = path;
  return s;
}

base::Status Sync::Save() {
  if (path_.empty()) return base::Fail("sync.json: Save on a record that was not loaded");
  if (Notified.size() > kMaxNotified) {
    Notified.erase(Notified.begin(), Notified.end() - static_cast<ptrdiff_t>(kMaxNotified));
  }
  std::string bytes = TRY(EncodeSync(*this));
  TRY(base::MkdirAll(base::filepath::Dir(path_), 0755));
  base::WriteOptions wo;
  wo.mode = 0600;
  wo.sync = true;
  return base::WriteFileAtomic(path_, bytes, wo);
}

SyncSession::SyncSession() = default;
SyncSession::SyncSession(const SyncSession&) = default;
SyncSession::SyncSession(SyncSession&&) noexcept = default;
SyncSession& SyncSession::operator=(const SyncSession&) = default;
SyncSession& SyncSession::operator=(SyncSession&&) noexcept = default;
SyncSession::~SyncSession() = default;
bool SyncSession::operator==(const SyncSession&) const = default;

SyncAccountRow::SyncAccountRow() = default;
SyncAccountRow::SyncAccountRow(const SyncAccountRow&) = default;
SyncAccountRow::SyncAccountRow(SyncAccountRow&&) noexcept = default;
SyncAccountRow& SyncAccountRow::operator=(const SyncAccountRow&) = default;
SyncAccountRow& SyncAccountRow::operator=(SyncAccountRow&&) noexcept = default;
SyncAccountRow::~SyncAccountRow() = default;
bool SyncAccountRow::operator==(const SyncAccountRow&) const = default;

}  // namespace fernwick::config
