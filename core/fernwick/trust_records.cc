#include "core/fernwick/trust_records.h"

#include <chrono>

#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/time_format.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::fernwick {
namespace {

namespace fp = base::filepath;

constexpr const char* kKinds[] = {"mine", "answers", "codes", "seen"};
constexpr size_t kRecordLimit = 1 << 20;

std::optional<json::Value> ReadRecord(const std::string& file) {
  auto text = base::ReadFileLimited(file, kRecordLimit);
  if (!text) return std::nullopt;
  auto v = json::Read(*text);
  if (!v || !v->IsObject()) return std::nullopt;
  return std::move(*v);
}

base::Status WriteRecord(const std::string& file, const json::Value& v) {
  std::string text = TRY(json::Write(v));
  return base::WriteFileAtomic(file, text + "\n");
}

base::Status RemoveIfThere(const std::string& file) {
  auto st = base::Remove(file);
  if (!st && !st.error().Is(base::kNotExist)) return st;
  return {};
}

std::string Now() {
  return base::FormatRFC3339(std::chrono::system_clock::now());
}

}  // namespace

std::string ClosedPath(const std::string& path) {
  if (auto r = fp::EvalSymlinks(path)) return *r;
  if (auto a = fp::Abs(path)) return fp::Clean(*a);
  return fp::Clean(path);
}

base::Result<TrustRecords> TrustRecords::Open(const std::string& folder) {
  for (const char* kind : kKinds) TRY(base::MkdirAll(fp::Join(folder, kind), 0700));
  return TrustRecords(folder);
}

std::string TrustRecords::RecordPath(const char* kind, const std::string& key) const {
  return fp::Join(folder_, kind, base::Sha256Hex(key) + ".json");
}

std::optional<bool> TrustRecords::SeenDownloaded(const std::string& path) const {
  auto v = ReadRecord(RecordPath("seen", path));
  if (!v || (*v)["path"].StringOr("") != path) return std::nullopt;
  const json::Value* d = v->Find("downloaded");
  return d && d->IsBool() && d->bool_value();
}

base::Status TrustRecords::NoteSeen(const std::string& path, bool downloaded) {
  if (SeenDownloaded(path)) return {};
  json::Value v = json::Value::MakeObject();
  v.Set("path", path);
  v.Set("downloaded", downloaded);
  v.Set("developer", Developer());
  v.Set("at", Now());
  return WriteRecord(RecordPath("seen", path), v);
}

std::optional<MineRecord> TrustRecords::PathTrust(const std::string& path) const {
  auto v = ReadRecord(RecordPath("mine", path));
  if (!v || (*v)["path"].StringOr("") != path) return std::nullopt;
  MineRecord r{.path = path, .how = std::string((*v)["how"].StringOr(""))};
  const json::Value* m = v->Find("marked");
  r.marked = m && m->IsBool() && m->bool_value();
  if (const json::Value* codes = v->Find("codes"); codes && codes->IsArray()) {
    for (const json::Value& c : codes->array()) {
      if (c.IsString()) r.codes.push_back(c.string());
    }
  }
  return r;
}

base::Status TrustRecords::TrustPath(const std::string& path, bool marked, const std::string& how) {
  std::vector<std::string> codes;
  if (auto old = PathTrust(path)) codes = old->codes;
  json::Value v = json::Value::MakeObject();
  v.Set("path", path);
  v.Set("how", how);
  v.Set("marked", marked);
  json::Value arr = json::Value::MakeArray();
  for (const std::string& c : codes) arr.array().push_back(c);
  v.Set("codes", std::move(arr));
  v.Set("at", Now());
  TRY(WriteRecord(RecordPath("mine", path), v));
  return RemoveIfThere(RecordPath("answers", path));
}

base::Status TrustRecords::TrustCodeViaPath(const std::string& hash, const std::string& path, const std::string& how) {
  json::Value code = json::Value::MakeObject();
  code.Set("hash", hash);
  code.Set("how", how);
  code.Set("path", path);
  code.Set("at", Now());
  TRY(WriteRecord(RecordPath("codes", hash), code));
  auto mine = PathTrust(path);
  if (!mine) return {};
  for (const std::string& c : mine->codes) {
    if (c == hash) return {};
  }
  auto v = ReadRecord(RecordPath("mine", path));
  if (!v) return {};
  json::Value* codes = v->Find("codes");
  if (!codes || !codes->IsArray()) {
    v->Set("codes", json::Value::MakeArray());
    codes = v->Find("codes");
  }
  codes->array().push_back(hash);
  return WriteRecord(RecordPath("mine", path), *v);
}

bool TrustRecords::CodeTrusted(const std::string& hash) const {
  auto v = ReadRecord(RecordPath("codes", hash));
  return v && (*v)["hash"].StringOr("") == hash;
}

base::Status TrustRecords::Forget(const std::string& path, const std::string& hash) {
  TRY(RemoveIfThere(RecordPath("mine", path)));
  TRY(RemoveIfThere(RecordPath("answers", path)));
  if (!hash.empty()) TRY(RemoveIfThere(RecordPath("codes", hash)));
  return {};
}

base::Status TrustRecords::SetDeveloper(bool on) {
  std::string marker = fp::Join(folder_, "developer");
  if (!on) return RemoveIfThere(marker);
  return base::WriteFileAtomic(marker, "command\n");
}

bool TrustRecords::Developer() const { return base::Exists(fp::Join(folder_, "developer")); }

}  // namespace fernwick::fernwick
