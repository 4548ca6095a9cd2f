#include "core/carried/page_runtime/releases.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lib/base/encoding.h"
#include "lib/base/quote.h"
#include "lib/json/decode.h"
#include "lib/json/reader.h"

namespace fernwick::wispruntime {

struct LockRecord {
  std::string selected;
  std::vector<std::string> versions;
};

base::Status FromJson(const json::Value& v, LockRecord* l, const json::DecodeOptions& o) {
  json::Fields f(v, "lockFile", o);
  f("selected", &l->selected)("versions", &l->versions);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, File* file, const json::DecodeOptions& o) {
  json::Fields f(v, "File", o);
  f("sha256", &file->sha256)("type", &file->type)("bytes", &file->bytes);
  return f.Finish();
}

base::Status FromJson(const json::Value& v, Release* r, const json::DecodeOptions& o) {
  std::map<std::string, File> files;
  std::map<std::string, std::string> aliases;
  json::Fields f(v, "Release", o);
  f("version", &r->version)("files", &files)("aliases", &aliases);
  TRY(f.Finish());
  r->files.insert(files.begin(), files.end());
  r->aliases.insert(aliases.begin(), aliases.end());
  return base::Ok();
}

namespace {

bool IsLowerHexDigest(std::string_view s) { return base::IsLowerHex(s, 64); }

// Decodes one JSON text into *out; the error is the reader's or decoder's.
template <typename T>
base::Status DecodeText(std::string_view text, T* out) {
  json::Value v = TRY(json::Read(text));
  return json::Decode(v, out);
}

base::Result<Release> LoadRelease(const Tree& tree, const std::string& version) {
  std::string_view text = TRY(tree.ReadFile(version + "/" + std::string(kIndexName)));
  Release r;
  if (auto st = DecodeText(text, &r); !st)
    return base::Failf("wispruntime: {}: {}", version, st.error().message());
  if (r.version != version)
    return base::Failf("wispruntime: {}: the index names version {}", version, base::Quote(r.version));
  if (r.files.empty()) return base::Failf("wispruntime: {}: the index lists no files", version);
  for (const auto& [path, file] : r.files) {
    if (!IsLowerHexDigest(file.sha256))
      return base::Failf("wispruntime: {}: {} has sha256 {}", version, path, base::Quote(file.sha256));
    if (file.bytes <= 0) return base::Failf("wispruntime: {}: {} is {} bytes", version, path, file.bytes);
  }
  return r;
}

}  // namespace

base::Result<Table> LoadTable(const Tree& tree, std::string_view lock_name) {
  std::string lock_path = "assets/" + std::string(lock_name);
  std::string_view text = TRY(tree.ReadFile(lock_name));
  LockRecord lock;
  if (auto st = DecodeText(text, &lock); !st)
    return base::Failf("wispruntime: {}: {}", lock_path, st.error().message());
  if (lock.selected.empty() || lock.versions.empty())
    return base::Failf("wispruntime: {} names no release", lock_path);
  Table t;
  for (const std::string& version : lock.versions) t.releases[version] = TRY(LoadRelease(tree, version));
  t.selected = lock.selected;
  if (!t.releases.contains(t.selected))
    return base::Failf("wispruntime: {} selects {}, which it does not list", lock_path, base::Quote(t.selected));
  return t;
}

const Table& Builtin() {
  static const Table table = [] {
    auto t = LoadTable(FS());
    if (!t) {
      std::fprintf(stderr, "%s\n", t.error().message().c_str());
      std::exit(1);
    }
    return std::move(*t);
  }();
  return table;
}

std::optional<AssetFile> AssetIn(const Table& table, const Tree& tree, std::string_view version,
                                 std::string_view path) {
  auto rel = table.releases.find(version);
  if (rel == table.releases.end()) return std::nullopt;
  auto file = rel->second.files.find(path);
  if (file == rel->second.files.end()) return std::nullopt;
  auto bytes = tree.ReadFile(std::string(version) + "/" + std::string(path));
  if (!bytes) return std::nullopt;
  return AssetFile{file->second, *bytes};
}

std::optional<AssetFile> Asset(std::string_view version, std::string_view path) {
  return AssetIn(Builtin(), FS(), version, path);
}

bool SelectedReleaseHas(std::string_view path) {
  const Table& t = Builtin();
  auto rel = t.releases.find(t.selected);
  return rel != t.releases.end() && rel->second.files.contains(path);
}

}  // namespace fernwick::wispruntime
