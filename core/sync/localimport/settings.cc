#include "core/sync/localimport/settings.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "lib/base/confined_dir.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::localimport {

namespace {

constexpr size_t kSettingsLimit = 64u << 20;

base::Error Bad(std::string_view what) { return base::Error(fmt::format("settings.json: {}", what)); }

base::Result<std::string> SettingText(const json::Value& v, std::string_view key) {
  const json::Value* m = v.Find(key);
  if (m == nullptr || m->IsNull()) return std::string();
  if (!m->IsString()) return std::unexpected(Bad(fmt::format("\"{}\" is not a string", key)));
  return m->string();
}

base::Result<int64_t> Int(const json::Value& v, std::string_view key) {
  const json::Value* m = v.Find(key);
  if (m == nullptr || m->IsNull()) return int64_t{0};
  auto n = m->AsInt();
  if (!n) return std::unexpected(Bad(fmt::format("\"{}\" is not an integer", key)));
  return *n;
}

base::Result<bool> Bool(const json::Value& v, std::string_view key) {
  const json::Value* m = v.Find(key);
  if (m == nullptr || m->IsNull()) return false;
  if (!m->IsBool()) return std::unexpected(Bad(fmt::format("\"{}\" is not a boolean", key)));
  return m->bool_value();
}

// The objects of the list at key; none when absent or null.
base::Result<std::vector<const json::Value*>> List(const json::Value& v, std::string_view key) {
  std::vector<const json::Value*> out;
  const json::Value* m = v.Find(key);
  if (m == nullptr || m->IsNull()) return out;
  if (!m->IsArray()) return std::unexpected(Bad(fmt::format("\"{}\" is not a list", key)));
  for (const json::Value& e : m->array()) {
    if (!e.IsObject()) return std::unexpected(Bad(fmt::format("an entry of \"{}\" is not an object", key)));
    out.push_back(&e);
  }
  return out;
}

base::Status ReadRoots(const json::Value& v, Settings& s) {
  for (const json::Value* e : TRY(List(v, "roots"))) {
    Root r;
    r.id = TRY(SettingText(*e, "id"));
    r.kind = TRY(SettingText(*e, "kind"));
    r.path = TRY(SettingText(*e, "path"));
    r.port = TRY(Int(*e, "port"));
    if (const json::Value* fa = e->Find("formerAccount")) r.former_account = TRY(json::Write(*fa));
    s.roots.push_back(std::move(r));
  }
  return base::Ok();
}

base::Status ReadSessions(const json::Value& v, Settings& s) {
  for (const json::Value* e : TRY(List(v, "syncSessions"))) {
    Session x;
    x.id = TRY(SettingText(*e, "id"));
    x.root_id = TRY(SettingText(*e, "rootId"));
    x.account_id = TRY(Int(*e, "accountId"));
    x.kind = TRY(SettingText(*e, "kind"));
    x.legacy_meta_dir = TRY(SettingText(*e, "legacyMetaDir"));
    s.sessions.push_back(std::move(x));
  }
  return base::Ok();
}

base::Status ReadHelpers(const json::Value& v, Settings& s) {
  for (const json::Value* e : TRY(List(v, "helperPrograms"))) {
    Program p;
    p.id = TRY(SettingText(*e, "id"));
    p.name = TRY(SettingText(*e, "name"));
    p.path = TRY(SettingText(*e, "path"));
    p.any_document = TRY(Bool(*e, "anyDocument"));
    p.added_at = TRY(Int(*e, "addedAt"));
    s.programs.push_back(std::move(p));
  }
  for (const json::Value* e : TRY(List(v, "helperDecisions"))) {
    Decision d;
    d.document = TRY(SettingText(*e, "document"));
    d.name = TRY(SettingText(*e, "name"));
    d.program = TRY(SettingText(*e, "program"));
    d.allowed = TRY(Bool(*e, "allowed"));
    d.decided_at = TRY(Int(*e, "decidedAt"));
    s.decisions.push_back(std::move(d));
  }
  return base::Ok();
}

}  // namespace

bool Root::WasTeam() const {
  return kind == "team" || (!former_account.empty() && former_account != "null");
}

std::string Session::MetaRel() const { return Legacy() ? legacy_meta_dir : "v2/" + id; }

std::vector<Decision> Settings::AllowsIn(const std::vector<std::string>& folders, int64_t* left_out) const {
  std::vector<std::optional<base::ConfinedDir>> opened(folders.size());
  auto inside = [&](size_t i, const std::string& rel) {
    if (!opened[i]) {
      auto dir = base::ConfinedDir::Open(folders[i]);
      if (!dir) return false;
      opened[i] = std::move(*dir);
    }
    auto st = opened[i]->Lstat(rel);
    return st && S_ISREG(st->st_mode);
  };
  std::vector<Decision> out;
  for (const Decision& d : decisions) {
    if (!d.allowed || d.program.empty()) continue;
    bool named = false, carried = false;
    for (size_t i = 0; i < folders.size() && !carried; i++) {
      const std::string& f = folders[i];
      if (d.document.size() <= f.size() + 1 || !d.document.starts_with(f) || d.document[f.size()] != '/') continue;
      named = true;
      carried = inside(i, d.document.substr(f.size() + 1));
    }
    if (carried) {
      out.push_back(d);
    } else if (named && left_out) {
      ++*left_out;
    }
  }
  return out;
}

const Session* Settings::SessionFor(std::string_view root_id) const {
  for (const Session& x : sessions)
    if (x.root_id == root_id) return &x;
  return nullptr;
}

base::Result<Settings> ReadSettings(const std::string& user_data) {
  auto text = base::ReadFileLimited(base::filepath::Join(user_data, "settings.json"), kSettingsLimit);
  if (!text) {
    if (text.error().Is(base::kNotExist)) return base::Fail(std::string(kNotSetUp));
    return std::unexpected(text.error());
  }
  auto v = json::Read(*text);
  if (!v) return std::unexpected(Bad(v.error().message()));
  if (!v->IsObject()) return std::unexpected(Bad("not a JSON object"));
  Settings s;
  s.settings_version = TRY(Int(*v, "settingsVersion"));
  if (s.settings_version != 2) return base::Fail(std::string(kOlderVersion));
  s.device_id = TRY(SettingText(*v, "deviceId"));
  if (const json::Value* a = v->Find("actor"); a != nullptr && a->IsObject()) {
    Actor actor;
    actor.id = TRY(Int(*a, "id"));
    actor.username = TRY(SettingText(*a, "username"));
    s.actor = std::move(actor);
  }
  TRY(ReadRoots(*v, s));
  TRY(ReadSessions(*v, s));
  TRY(ReadHelpers(*v, s));
  return s;
}

}  // namespace fernwick::localimport
