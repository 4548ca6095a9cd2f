#include "core/apps/snapshots/snapshot.h"

#include <algorithm>

#include "core/apps/powers/roots.h"
#include "core/apps/store/ids.h"
#include "core/apps/store/private_write.h"
#include "core/trust/code_identity/codeset.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/decode.h"
#include "lib/json/encode.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::pageapps {

namespace {

// Room for the parts written with every byte escaped, and the powers.
constexpr size_t kMaxSnapshotFile = 16 * kMaxSnapshotPartBytes;

bool CodeForm(std::string_view code) {
  return code.size() == 64 &&
         std::all_of(code.begin(), code.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string CodeDir(const std::string& base, const std::string& id) {
  return base::filepath::Join(AppDir(base, id), "code");
}

base::Status FromJson(const json::Value& v, Snapshot* s, const json::DecodeOptions& o) {
  json::Fields f(v, "Snapshot", o);
  f("code", &s->code)("can", &s->can)("parts", &s->parts)("cut", &s->cut);
  return f.Finish();
}

json::Value ToJson(const Snapshot& s) {
  json::Record r;
  r("code", s.code)("can", s.can)("parts", s.parts)("cut", s.cut, json::kOmitEmpty);
  return r.Take();
}

}  // namespace

std::string SnapshotPath(const std::string& base, const std::string& id, const std::string& code) {
  return base::filepath::Join(CodeDir(base, id), code + ".json");
}

base::Result<Snapshot> TakeSnapshot(std::string_view page, std::string code, std::vector<std::string> powers) {
  std::vector<std::string> parts = TRY(codeset::PartsV2(page));
  Snapshot s{std::move(code), std::move(powers), {}, false};
  size_t total = 0;
  for (std::string& p : parts) {
    if (total + p.size() > kMaxSnapshotPartBytes) {
      s.cut = true;
      break;
    }
    total += p.size();
    s.parts.push_back(std::move(p));
  }
  return s;
}

base::Status SaveSnapshot(const std::string& base, const std::string& id, const std::vector<std::string>& keep,
                          const Snapshot& snap) {
  if (!ValidID(id) || !CodeForm(snap.code)) return base::Fail(PathRefusedError());
  const std::string text = TRY(json::Write(ToJson(snap)));
  TRY(WritePrivate(SnapshotPath(base, id, snap.code), text));
  auto entries = base::ListDir(CodeDir(base, id));
  if (!entries) return base::Ok();
  for (const base::DirEntry& e : *entries) {
    if (e.is_dir || !e.name.ends_with(".json")) continue;
    const std::string code = e.name.substr(0, e.name.size() - 5);
    if (code == snap.code || std::find(keep.begin(), keep.end(), code) != keep.end()) continue;
    (void)base::Remove(base::filepath::Join(CodeDir(base, id), e.name));
  }
  return base::Ok();
}

std::optional<Snapshot> LoadSnapshot(const std::string& base, const std::string& id, const std::string& code) {
  if (!ValidID(id) || !CodeForm(code)) return std::nullopt;
  auto text = base::ReadFileLimited(SnapshotPath(base, id, code), kMaxSnapshotFile);
  if (!text) return std::nullopt;
  auto value = json::Read(*text);
  if (!value) return std::nullopt;
  Snapshot s;
  if (!FromJson(*value, &s, json::DecodeOptions{}) || s.code != code) return std::nullopt;
  return s;
}

std::optional<Snapshot> LoadPriorSnapshot(const std::string& base, const std::string& id, const std::string& code,
                                          const std::vector<std::string>& codes) {
  if (auto s = LoadSnapshot(base, id, code)) return s;
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
    if (auto s = LoadSnapshot(base, id, *it)) return s;
  }
  return std::nullopt;
}

}  // namespace fernwick::pageapps
