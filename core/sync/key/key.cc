#include "core/sync/key/key.h"

#include <fmt/format.h>

#include "lib/base/crypto.h"
#include "lib/base/dirs.h"
#include "lib/base/encoding.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"

namespace fernwick::synckey {

namespace {

namespace fp = base::filepath;

base::Result<std::string> Str(const json::Value& v, std::string_view key) {
  const json::Value* m = v.Find(key);
  if (m == nullptr || m->IsNull()) return std::string();
  if (!m->IsString()) return base::Fail(fmt::format("synckey: discovery: \"{}\" is not a string", key));
  return m->string();
}

base::Result<std::optional<std::string>> OptStr(const json::Value& v, std::string_view key) {
  const json::Value* m = v.Find(key);
  if (m == nullptr || m->IsNull()) return std::optional<std::string>();
  if (!m->IsString()) return base::Fail(fmt::format("synckey: discovery: \"{}\" is not a string", key));
  return std::optional<std::string>(m->string());
}

base::Result<int64_t> Int(const json::Value& v, std::string_view key) {
  const json::Value* m = v.Find(key);
  if (m == nullptr || m->IsNull()) return int64_t{0};
  auto n = m->AsInt();
  if (!n) return base::Fail(fmt::format("synckey: discovery: \"{}\" is not a whole number", key));
  return *n;
}

base::Result<bool> Bool(const json::Value& v, std::string_view key) {
  const json::Value* m = v.Find(key);
  if (m == nullptr || m->IsNull()) return false;
  if (!m->IsBool()) return base::Fail(fmt::format("synckey: discovery: \"{}\" is not a boolean", key));
  return m->bool_value();
}

}  // namespace

bool HasKeyShape(std::string_view key) {
  return key.size() == kPrefix.size() + 64 && key.starts_with(kPrefix) &&
         base::IsLowerHex(key.substr(kPrefix.size()), 64);
}

std::string Profile(const std::string& config_dir, const std::string& standard) {
  if (!standard.empty() && config_dir == standard) return "default";
  return "c" + base::HexEncode(base::Sha256(config_dir)).substr(0, 12);
}

std::string StandardConfigDir() {
  auto base_dir = base::ConfigBaseDir("");
  if (!base_dir) return "";
  const std::string joined = fp::Join(*base_dir, "fernwick");
  auto real = fp::EvalSymlinks(joined);
  return real ? *real : joined;
}

std::string WantedUsername(std::string_view username) {
  std::string u = base::TrimSpace(username);
  if (u.starts_with('@')) u.erase(0, 1);
  return u;
}

bool SameUsername(std::string_view a, std::string_view b) { return base::EqualFold(a, b); }

base::Result<Discovery> DecodeDiscoveryText(std::string_view body) {
  auto v = json::Read(body);
  if (!v) return base::Fail(fmt::format("synckey: discovery: {}", v.error().message()));
  return DecodeDiscovery(*v);
}

base::Result<Discovery> DecodeDiscovery(const json::Value& answer) {
  const json::Value* v = &answer;
  if (!v->IsObject()) return base::Fail("synckey: discovery: not a JSON object");
  Discovery d;
  d.ok = TRY(Bool(*v, "ok"));
  d.code = TRY(Str(*v, "code"));
  d.status = TRY(Int(*v, "status"));
  if (const json::Value* actor = v->Find("actor"); actor && actor->IsObject()) {
    d.actor_id = TRY(Int(*actor, "id"));
    d.actor_username = TRY(Str(*actor, "username"));
    d.actor_full_name = TRY(Str(*actor, "fullName"));
  }
  if (const json::Value* accounts = v->Find("accounts"); accounts && accounts->IsArray()) {
    for (const json::Value& a : accounts->array()) {
      if (!a.IsObject()) return base::Fail("synckey: discovery: an account is not an object");
      DiscoveredAccount out;
      out.id = TRY(Int(a, "id"));
      out.kind = TRY(Str(a, "kind"));
      out.username = TRY(Str(a, "username"));
      out.display_name = TRY(Str(a, "displayName"));
      out.role = TRY(Str(a, "role"));
      out.web_url = TRY(OptStr(a, "webUrl"));
      if (const json::Value* s = a.Find("sync"); s && s->IsObject()) {
        out.sync_enabled = TRY(Bool(*s, "enabled"));
        out.sync_reason = TRY(OptStr(*s, "reason"));
      }
      d.accounts.push_back(std::move(out));
    }
  }
  return d;
}

}  // namespace fernwick::synckey
