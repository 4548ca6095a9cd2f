// The index files: reading them at open, the delayed flush and clearing.
#include <utility>

#include "core/system/offline_store/store.h"
#include "lib/base/file_util.h"
#include "lib/base/strings.h"
#include "lib/base/time_format.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::mirror {

namespace {

constexpr auto kFlushDelay = std::chrono::seconds(2);

json::Value EntryJSON(const Entry& e) {
  json::Value v = json::Value::MakeObject();
  v.Set("blob", e.Blob);
  v.Set("type", e.Type);
  v.Set("size", static_cast<long long>(e.Size));
  v.Set("storedAt", base::FormatRFC3339Nano(e.StoredAt));
  v.Set("usedAt", base::FormatRFC3339Nano(e.UsedAt));
  v.Set("via", e.Via);
  if (!e.ETag.empty()) v.Set("etag", e.ETag);
  if (!e.LastModified.empty()) v.Set("lastModified", e.LastModified);
  if (!e.Base.empty()) v.Set("base", e.Base);
  return v;
}

std::optional<Entry> EntryFrom(const json::Value& v) {
  if (!v.IsObject()) return std::nullopt;
  Entry e;
  e.Blob = std::string(v["blob"].StringOr(""));
  e.Type = std::string(v["type"].StringOr(""));
  e.Size = v["size"].IntOr(-1);
  if (!IsBlobName(e.Blob) || e.Size < 0) return std::nullopt;
  if (auto t = base::ParseRFC3339(v["storedAt"].StringOr(""))) e.StoredAt = *t;
  if (auto t = base::ParseRFC3339(v["usedAt"].StringOr(""))) e.UsedAt = *t;
  e.Via = std::string(v["via"].StringOr(""));
  e.ETag = std::string(v["etag"].StringOr(""));
  e.LastModified = std::string(v["lastModified"].StringOr(""));
  e.Base = std::string(v["base"].StringOr(""));
  return e;
}

// Writes bytes to path through a temporary file in its folder.
base::Status WriteAtomic(const std::string& path, std::string_view bytes) {
  std::string folder = path.substr(0, path.rfind('/'));
  TRY(base::MkdirAll(folder, 0700));
  base::NewFile tmp = TRY(base::NewFile::CreateTemp(folder, ".tmp-"));
  TRY(tmp.Write(bytes));
  TRY(tmp.Close());
  TRY(base::Chmod(tmp.path(), 0600));
  return tmp.MoveTo(path);
}

}  // namespace

void Store::LoadLocked() {
  std::vector<std::string> files;
  if (auto list = base::ListDir(dir_ + "/origins")) {
    for (const base::DirEntry& d : *list) {
      if (!d.is_dir && base::HasPrefix(d.name, "o-") && base::HasSuffix(d.name, ".json")) {
        files.push_back(dir_ + "/origins/" + d.name);
      }
    }
  }
  files.push_back(dir_ + "/shared.json");
  for (const std::string& path : files) {
    auto text = base::ReadFile(path);
    if (!text) continue;
    auto doc = json::Read(*text);
    if (!doc || !doc->IsObject()) continue;
    const json::Value* entries = doc->Find("entries");
    std::string origin(doc->operator[]("origin").StringOr(""));
    if ((*doc)["version"].IntOr(0) != 1 || !entries || !entries->IsObject() || !IsOriginName(origin)) continue;
    indexes_[origin];
    for (const json::Member& m : entries->object()) {
      if (auto e = EntryFrom(m.value)) AddLocked(origin, m.key, std::move(*e));
    }
  }
}

void Store::MarkLocked(const std::string& origin) {
  dirty_.insert(origin);
  if (!flush_due_) {
    flush_due_ = std::chrono::steady_clock::now() + kFlushDelay;
    timer_cv_.notify_all();
  }
}

// The flush timer counts real time whatever clock stamps the entries.
void Store::TimerLoop() {
  std::unique_lock lk(mu_);
  while (!stopping_) {
    if (!flush_due_) {
      timer_cv_.wait(lk);
      continue;
    }
    if (std::chrono::steady_clock::now() < *flush_due_) {
      timer_cv_.wait_until(lk, *flush_due_);
      continue;
    }
    lk.unlock();
    (void)Flush();
    lk.lock();
  }
}

base::Status Store::Flush() {
  std::lock_guard disk(disk_mu_);
  std::vector<std::pair<std::string, std::optional<std::string>>> work;
  {
    std::lock_guard lk(mu_);
    flush_due_.reset();
    for (const std::string& origin : dirty_) {
      auto oi = indexes_.find(origin);
      if (oi == indexes_.end() || oi->second.entries.empty()) {
        work.emplace_back(origin, std::nullopt);
        continue;
      }
      json::Value entries = json::Value::MakeObject();
      for (const auto& [key, e] : oi->second.entries) entries.Set(key, EntryJSON(e));
      json::Value doc = json::Value::MakeObject();
      doc.Set("version", 1);
      doc.Set("origin", origin);
      doc.Set("entries", std::move(entries));
      auto text = json::Write(doc);
      if (!text) continue;
      work.emplace_back(origin, std::move(*text));
    }
    dirty_.clear();
  }
  base::Status first = base::Ok();
  for (auto& [origin, text] : work) {
    base::Status st = base::Ok();
    if (text) {
      st = WriteAtomic(IndexPath(origin), *text);
    } else if (auto rm = base::Remove(IndexPath(origin)); !rm && !rm.error().Is(base::kNotExist)) {
      st = rm;
    }
    if (!st && first) first = st;
  }
  return first;
}

base::Status Store::Clear() {
  std::lock_guard disk(disk_mu_);
  std::lock_guard lk(mu_);
  flush_due_.reset();
  gen_++;
  indexes_.clear();
  refs_.clear();
  blob_sizes_.clear();
  total_ = 0;
  entries_ = 0;
  dirty_.clear();
  base::Status first = base::Ok();
  for (const char* name : {"/blobs", "/origins"}) {
    (void)base::RemoveAll(dir_ + name);
    if (auto st = base::MkdirAll(dir_ + name, 0700); !st && first) first = st;
  }
  (void)base::Remove(dir_ + "/shared.json");
  return first;
}

}  // namespace fernwick::mirror
