#include "core/system/recents/recents.h"

#include <cstdio>
#include <ctime>
#include <set>

#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/base/time_format.h"
#include "lib/json/decode.h"
#include "lib/json/encode.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::recents {
namespace fp = base::filepath;

// Record codecs, found by the json package through argument-dependent lookup.
base::Status FromJson(const json::Value& v, Entry* e, const json::DecodeOptions& o) {
  json::Fields f(v, "Entry", o);
  f("id", &e->id)("path", &e->path)("identity", &e->identity)("folderID", &e->folder_id)("key", &e->key)(
      "how", &e->how);
  if (const json::Value* t = f.Get("openedAt")) {
    if (!t->IsString()) {
      f.Fail("openedAt", base::Error("recents: openedAt is not a time stamp"));
    } else if (auto parsed = base::ParseRFC3339(t->string()); parsed) {
      e->opened_at = *parsed;
    } else {
      f.Fail("openedAt", parsed.error());
    }
  }
  return f.Finish();
}

json::Value ToJson(const Entry& e) {
  json::Record r;
  r("id", e.id)("path", e.path)("identity", e.identity, json::kOmitEmpty)("folderID", e.folder_id, json::kOmitEmpty)(
      "key", e.key, json::kOmitEmpty)("openedAt", base::FormatRFC3339Nano(e.opened_at))("how", e.how,
                                                                                         json::kOmitEmpty);
  return r.Take();
}

namespace {

constexpr const char* kFileName = "recents.json";

std::string NewID() { return base::RandomHex(8); }

std::vector<Entry> Sanitize(std::vector<Entry> loaded) {
  std::vector<Entry> kept;
  std::set<std::string> ids, paths;
  for (Entry& e : loaded) {
    if (e.path.empty()) continue;
    if (!e.id.empty() && ids.count(e.id)) continue;
    if (paths.count(e.path)) continue;
    if (!ValidID(e.id)) e.id = NewID();
    ids.insert(e.id);
    paths.insert(e.path);
    kept.push_back(std::move(e));
    if (kept.size() == kMaxEntries) break;
  }
  return kept;
}

void SetAside(const std::string& path, const base::Error& why) {
  // An earlier copy set aside in the same second is kept ("-2", "-3", ...).
  auto aside = base::SetAside(path, fmt::format(".corrupt-{}", static_cast<long long>(std::time(nullptr))));
  if (aside) {
    fmt::print(stderr, "[fernwick] recents.json is unusable ({}); saved it as {} and starting empty\n", why.message(),
               *aside);
  } else {
    fmt::print(stderr, "[fernwick] recents.json is unusable ({}) and could not be set aside ({}), starting empty\n",
               why.message(), aside.error().message());
  }
}

base::Result<std::vector<Entry>> Parse(const std::string& text) {
  json::Value v = TRY(json::Read(text));
  if (!v.IsObject()) return base::Fail("recents: the record is not an object");
  std::vector<Entry> entries;
  json::Fields f(v, "record");
  f("entries", &entries);
  TRY(f.Finish());
  return entries;
}

}  // namespace

bool ValidID(std::string_view id) {
  if (id.size() != 16) return false;
  for (char c : id) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::unique_ptr<Store> Store::Open(const std::string& folder) {
  std::unique_ptr<Store> s(new Store(fp::Join(folder, kFileName)));
  auto text = base::ReadFile(s->path_);
  if (!text) {
    if (!text.error().Is(base::kNotExist)) SetAside(s->path_, text.error());
    return s;
  }
  auto entries = Parse(*text);
  if (!entries) {
    SetAside(s->path_, entries.error());
    return s;
  }
  s->entries_ = Sanitize(std::move(*entries));
  return s;
}

std::vector<Entry> Store::List() const {
  std::lock_guard lk(mu_);
  return entries_;
}

std::optional<Entry> Store::Find(const std::string& id) const {
  std::lock_guard lk(mu_);
  for (const Entry& e : entries_) {
    if (e.id == id) return e;
  }
  return std::nullopt;
}

base::Status Store::Touch(Entry e, std::chrono::system_clock::time_point now) {
  if (e.path.empty()) return base::Fail("recents entry has no path");
  std::lock_guard lk(mu_);
  e.opened_at = now;
  if (e.how.empty()) e.how = "file";
  std::vector<Entry> rest;
  std::string taken_id;
  for (const Entry& old : entries_) {
    if (old.path == e.path || (!e.id.empty() && old.id == e.id)) {
      taken_id = old.id;
      continue;
    }
    rest.push_back(old);
  }
  if (!taken_id.empty()) e.id = taken_id;
  if (!ValidID(e.id)) e.id = NewID();
  std::vector<Entry> next;
  next.reserve(rest.size() + 1);
  next.push_back(std::move(e));
  for (Entry& r : rest) {
    if (next.size() == kMaxEntries) break;
    next.push_back(std::move(r));
  }
  TRY(WriteRecordLocked(next));
  entries_ = std::move(next);
  return base::Ok();
}

base::Status Store::Forget(const std::string& id) {
  if (id.empty()) return base::Ok();
  std::lock_guard lk(mu_);
  std::vector<Entry> next;
  for (const Entry& e : entries_) {
    if (e.id != id) next.push_back(e);
  }
  if (next.size() == entries_.size()) return base::Ok();
  TRY(WriteRecordLocked(next));
  entries_ = std::move(next);
  return base::Ok();
}

base::Status Store::Rebind(const std::string& old_path, const std::string& new_path) {
  if (old_path.empty() || new_path.empty() || old_path == new_path) return base::Ok();
  std::string prefix = base::HasSuffix(old_path, "/") ? old_path : old_path + "/";
  std::lock_guard lk(mu_);
  std::vector<Entry> next;
  std::set<std::string> paths;
  bool changed = false;
  for (Entry e : entries_) {
    if (e.path == old_path) {
      e.path = new_path;
      changed = true;
    } else if (base::HasPrefix(e.path, prefix)) {
      e.path = fp::Join(new_path, std::string_view(e.path).substr(prefix.size()));
      changed = true;
    }
    if (paths.count(e.path)) {
      changed = true;
      continue;
    }
    paths.insert(e.path);
    next.push_back(std::move(e));
  }
  if (!changed) return base::Ok();
  TRY(WriteRecordLocked(next));
  entries_ = std::move(next);
  return base::Ok();
}

base::Status Store::WriteRecordLocked(const std::vector<Entry>& entries) const {
  TRY(base::MkdirAll(fp::Dir(path_), 0755));
  json::Object root;
  root.Set("entries", json::Encode(entries));
  std::string text = TRY(json::Write(json::Value(std::move(root)), json::GoIndentOptions()));
  base::WriteOptions opts;
  opts.mode = 0600;
  opts.sync = false;
  return base::WriteFileAtomic(path_, text, opts);
}

}  // namespace fernwick::recents
