#include "core/carried/app_scripts/script_cache.h"

#include <chrono>

#include "lib/base/crypto.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::pageapps {
namespace {

namespace fp = base::filepath;

// The meta record as one compact object, members in this order.
std::string EncodeMeta(const CachedScriptMeta& meta) {
  std::string out = "{\"url\":";
  json::AppendQuoted(&out, meta.url, json::Style::kGo, /*escape_html=*/true);
  out += ",\"sha256\":";
  json::AppendQuoted(&out, meta.sha256, json::Style::kGo, /*escape_html=*/true);
  out += "}";
  return out;
}

std::optional<CachedScriptMeta> DecodeMeta(std::string_view text) {
  auto v = json::Read(text);
  if (!v || !v->IsObject()) return std::nullopt;
  const json::Value* url = v->Find("url");
  const json::Value* sha = v->Find("sha256");
  if ((url && !url->IsString() && !url->IsNull()) || (sha && !sha->IsString() && !sha->IsNull())) return std::nullopt;
  CachedScriptMeta meta;
  if (url && url->IsString()) meta.url = url->string();
  if (sha && sha->IsString()) meta.sha256 = sha->string();
  if (meta.url.empty() || meta.sha256.empty()) return std::nullopt;
  return meta;
}

// Removes the temporaries of folder/name that a writer stopped mid-write
// left (".NAME." + random). One younger than a minute may be another
// writer's under way, so it stays.
void SweepLeftovers(const std::string& dir, const std::string& name) {
  auto entries = base::ListDirInfo(dir);
  if (!entries) return;
  const std::string prefix = "." + name + ".";
  const auto old = std::chrono::system_clock::now() - std::chrono::minutes(1);
  for (const base::DirEntryInfo& e : *entries) {
    if (e.name.starts_with(prefix) && e.info.is_regular && e.info.mtime < old) (void)base::Remove(fp::Join(dir, e.name));
  }
}

// Makes folder/name hold bytes unless it exists: a temporary file beside it
// (".NAME.<random>", mode 0600) renamed into place without replacing
// anything. An existing target is left as it is. True when this call made
// the file.
base::Result<bool> WriteOnce(const std::string& dir, const std::string& name, std::string_view bytes) {
  const std::string target = fp::Join(dir, name);
  if (base::Exists(target)) return false;
  const std::string tmp = TRY(base::CreateTempFile(dir, "." + name + ".", bytes, 0600));
  if (auto st = base::Chmod(tmp, 0600); !st) {
    (void)base::Remove(tmp);
    return std::unexpected(st.error());
  }
  auto st = base::RenameNoReplace(tmp, target);
  if (!st) {
    (void)base::Remove(tmp);
    if (st.error().Is(base::kExist)) return false;  // another writer was first
    return std::unexpected(st.error());
  }
  return true;
}

}  // namespace

std::string ScriptCacheKey(std::string_view address) {
  return base::HexEncode(base::Sha256(base::TrimSpace(address)).substr(0, 16));
}

bool ValidScriptKey(std::string_view key) { return base::IsLowerHex(key, 32); }

std::string ScriptCacheDir(std::string_view config_dir) {
  if (config_dir.empty()) return "";
  return fp::Join(std::string(config_dir), "apps", "scripts");
}

std::string LocalScriptAddress(std::string_view key) {
  std::string out(kAppScriptPrefix);
  out += key;
  out += ".js";
  return out;
}

std::optional<CachedScript> ReadCachedScript(std::string_view config_dir, std::string_view key) {
  if (config_dir.empty() || !ValidScriptKey(key)) return std::nullopt;
  const std::string dir = ScriptCacheDir(config_dir);
  const std::string name(key);
  auto meta_text = base::ReadFile(fp::Join(dir, name + ".json"));
  if (!meta_text) return std::nullopt;
  std::optional<CachedScriptMeta> meta = DecodeMeta(*meta_text);
  if (!meta) return std::nullopt;
  auto bytes = base::ReadFile(fp::Join(dir, name + ".js"));
  if (!bytes || base::Sha256Hex(*bytes) != meta->sha256) return std::nullopt;
  return CachedScript{std::move(*bytes), std::move(*meta)};
}

base::Result<CachedScriptMeta> WriteCachedScriptOnce(std::string_view config_dir, std::string_view key,
                                                     std::string_view address, std::string_view bytes) {
  if (config_dir.empty() || !ValidScriptKey(key)) return base::Fail(std::string(kInvalidKeyError));
  if (auto entry = ReadCachedScript(config_dir, key)) return std::move(entry->meta);
  const std::string dir = ScriptCacheDir(config_dir);
  TRY(base::MkdirAll(dir, 0700));
  const CachedScriptMeta meta{base::TrimSpace(address), base::Sha256Hex(bytes)};
  const std::string name(key);
  SweepLeftovers(dir, name + ".js");
  SweepLeftovers(dir, name + ".json");
  const bool made_js = TRY(WriteOnce(dir, name + ".js", bytes));
  // A .js made by another writer, or left by an earlier one that stopped
  // short, is given its record only when it holds these very bytes: a
  // record naming other bytes would make the pair unusable for good.
  bool js_matches = made_js;
  if (!js_matches) {
    auto on_disk = base::ReadFile(fp::Join(dir, name + ".js"));
    js_matches = on_disk && base::Sha256Hex(*on_disk) == meta.sha256;
  }
  if (js_matches) TRY(WriteOnce(dir, name + ".json", EncodeMeta(meta)));
  if (auto entry = ReadCachedScript(config_dir, key)) return std::move(entry->meta);
  return base::Fail(fmt::format("pageapps: cached script {} does not match its record", name));
}

}  // namespace fernwick::pageapps
