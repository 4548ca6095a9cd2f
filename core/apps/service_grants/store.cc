#include "core/apps/service_grants/store.h"

#include <algorithm>

#include "core/shared/json_extras/versioned.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::svcgrants {

namespace {

constexpr int64_t kVersion = 1;
constexpr int64_t kMinReader = 1;

struct GrantsFile {
  std::vector<json::Value> grants;
};

base::Status FromJson(const json::Value& v, GrantsFile* f, const json::DecodeOptions& o) {
  json::Fields fields(v, "grantsFile", o);
  fields("grants", &f->grants);
  return fields.Finish();
}

// The keys of a raw row that deletes and puts compare; false when it does
// not decode.
struct RawKeys {
  std::string service_id, caller_origin, answer;
};

bool DecodeRaw(const json::Value& v, RawKeys* k) {
  if (!v.IsObject()) return false;
  json::Fields f(v, "rawRow");
  f("serviceId", &k->service_id)("callerOrigin", &k->caller_origin)("answer", &k->answer);
  return f.Finish().has_value();
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void Sort(std::vector<Row>* rows) {
  std::stable_sort(rows->begin(), rows->end(), [](const Row& a, const Row& b) {
    std::string an = Lower(a.service_name), bn = Lower(b.service_name);
    if (an != bn) return an < bn;
    std::string al = Lower(a.caller_label), bl = Lower(b.caller_label);
    if (al != bl) return al < bl;
    return a.caller_origin < b.caller_origin;
  });
}

std::string ParentFolder(std::string_view path) { return base::filepath::Clean(base::filepath::Dir(path)); }

}  // namespace

bool Inside(std::string_view folder, std::string_view path) {
  if (folder.empty() || path.empty()) return false;
  std::string f = base::filepath::Clean(folder), p = base::filepath::Clean(path);
  if (f == p) return true;
  auto rel = base::filepath::Rel(f, p);
  return rel && *rel != ".." && !rel->starts_with("../");
}

std::unique_ptr<Store> Store::Open(const std::string& config_dir) {
  std::unique_ptr<Store> s(new Store());
  if (config_dir.empty()) {
    s->err_ = base::Error(std::string(kNoSettingsFolderText));
    return s;
  }
  s->path_ = base::filepath::Join(config_dir, "services/grants.json");
  // What a write cut short left beside the file.
  (void)base::RemoveWriteLeftovers(s->path_);
  auto data = base::ReadFile(s->path_);
  if (!data) {
    if (!data.error().Is(base::kNotExist)) s->err_ = base::Error::Wrap("svcgrants: read " + s->path_, data.error());
    return s;
  }
  GrantsFile file;
  auto extra = jsonkeep::Read(*data, kVersion, &file);
  if (!extra) {
    s->err_ = base::Error("svcgrants: " + s->path_ + ": " + extra.error().message(), extra.error().code());
    return s;
  }
  s->extra_ = std::move(*extra);
  for (json::Value& raw : file.grants) {
    Row row;
    if (raw.IsObject() && FromJson(raw, &row) && Loadable(row)) {
      s->rows_.push_back(std::move(row));
    } else {
      s->kept_.push_back(std::move(raw));
    }
  }
  return s;
}

std::optional<base::Error> Store::Err() const {
  std::lock_guard lk(mu_);
  return err_;
}

std::optional<Row> Store::Get(std::string_view service_id, std::string_view caller_origin) const {
  std::lock_guard lk(mu_);
  for (const Row& r : rows_) {
    if (r.service_id == service_id && r.caller_origin == caller_origin) return r;
  }
  return std::nullopt;
}

std::optional<Row> Store::Match(std::string_view service_id, const std::vector<std::string>& caller_origins) const {
  std::lock_guard lk(mu_);
  for (const std::string& origin : caller_origins) {
    if (origin.empty()) continue;
    for (const Row& r : rows_) {
      if (r.service_id == service_id && r.caller_origin == origin) return r;
    }
  }
  return std::nullopt;
}

std::optional<Row> Store::MatchForPath(std::string_view service_id, std::string_view path) const {
  if (path.empty()) return std::nullopt;
  std::lock_guard lk(mu_);
  const std::string file = std::string(kFileOrigin) + std::string(path);
  for (const Row& r : rows_) {
    if (r.service_id == service_id && r.caller_origin == file) return r;
  }
  const std::string own_folder = std::string(kFolderOrigin) + ParentFolder(path);
  for (const Row& r : rows_) {
    if (r.service_id == service_id && r.caller_origin == own_folder) return r;
  }
  const Row* best = nullptr;
  size_t best_len = 0;
  for (const Row& r : rows_) {
    if (r.service_id != service_id || !r.recursive || !r.caller_origin.starts_with(kFolderOrigin)) continue;
    std::string_view folder = std::string_view(r.caller_origin).substr(kFolderOrigin.size());
    if (!Inside(folder, path)) continue;
    size_t len = base::filepath::Clean(folder).size();
    if (!best || len > best_len) {
      best = &r;
      best_len = len;
    }
  }
  if (best) return *best;
  return std::nullopt;
}

bool Store::HasActiveGrantForPath(std::string_view path) const {
  if (path.empty()) return false;
  std::lock_guard lk(mu_);
  const std::string file = std::string(kFileOrigin) + std::string(path);
  const std::string parent = ParentFolder(path);
  for (const Row& r : rows_) {
    if (r.answer != kAllow) continue;
    if (r.caller_origin == file) return true;
    if (!r.caller_origin.starts_with(kFolderOrigin)) continue;
    std::string_view folder = std::string_view(r.caller_origin).substr(kFolderOrigin.size());
    if (!r.recursive && base::filepath::Clean(folder) == parent) return true;
    if (r.recursive && Inside(folder, path)) return true;
  }
  return false;
}

std::vector<Row> Store::List() const {
  std::vector<Row> out;
  {
    std::lock_guard lk(mu_);
    out = rows_;
  }
  Sort(&out);
  return out;
}

std::vector<Row> Store::ListForService(std::string_view service_id) const {
  std::vector<Row> out;
  {
    std::lock_guard lk(mu_);
    for (const Row& r : rows_) {
      if (r.service_id == service_id) out.push_back(r);
    }
  }
  Sort(&out);
  return out;
}

base::Status Store::Put(Row row) {
  std::lock_guard lk(mu_);
  if (err_) return base::Fail(*err_);
  row.id = IDFor(row.service_id, row.caller_origin);
  std::vector<Row> rows = rows_;
  auto same = std::find_if(rows.begin(), rows.end(), [&](const Row& r) {
    return r.service_id == row.service_id && r.caller_origin == row.caller_origin;
  });
  if (same != rows.end()) *same = row;
  else rows.push_back(row);
  std::vector<json::Value> kept;
  for (const json::Value& raw : kept_) {
    RawKeys k;
    if (DecodeRaw(raw, &k) && k.service_id == row.service_id && k.caller_origin == row.caller_origin) continue;
    kept.push_back(raw);
  }
  return CommitLocked(std::move(rows), std::move(kept));
}

base::Result<std::optional<Row>> Store::Delete(std::string_view id) {
  std::lock_guard lk(mu_);
  if (err_) return base::Fail(*err_);
  auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.id == id; });
  if (it == rows_.end()) return std::optional<Row>();
  Row removed = *it;
  std::vector<Row> rows = rows_;
  rows.erase(rows.begin() + (it - rows_.begin()));
  TRY(CommitLocked(std::move(rows), kept_));
  return std::optional<Row>(std::move(removed));
}

base::Result<std::vector<Row>> Store::DeleteForCaller(std::string_view caller_origin, bool allow_only) {
  std::lock_guard lk(mu_);
  if (err_) return base::Fail(*err_);
  std::vector<Row> rows, removed;
  for (const Row& r : rows_) {
    if (r.caller_origin == caller_origin && (!allow_only || r.answer == kAllow)) removed.push_back(r);
    else rows.push_back(r);
  }
  std::vector<json::Value> kept;
  for (const json::Value& raw : kept_) {
    RawKeys k;
    if (DecodeRaw(raw, &k) && k.caller_origin == caller_origin && (!allow_only || k.answer == kAllow)) continue;
    kept.push_back(raw);
  }
  if (rows.size() == rows_.size() && kept.size() == kept_.size()) return removed;
  TRY(CommitLocked(std::move(rows), std::move(kept)));
  return removed;
}

base::Status Store::DeleteForService(std::string_view service_id) {
  std::lock_guard lk(mu_);
  if (err_) return base::Fail(*err_);
  std::vector<Row> rows;
  for (const Row& r : rows_) {
    if (r.service_id != service_id) rows.push_back(r);
  }
  std::vector<json::Value> kept;
  for (const json::Value& raw : kept_) {
    RawKeys k;
    if (DecodeRaw(raw, &k) && k.service_id == service_id) continue;
    kept.push_back(raw);
  }
  if (rows.size() == rows_.size() && kept.size() == kept_.size()) return base::Ok();
  return CommitLocked(std::move(rows), std::move(kept));
}

base::Status Store::CommitLocked(std::vector<Row> rows, std::vector<json::Value> kept) {
  json::Value grants = json::Value::MakeArray();
  for (const Row& r : rows) grants.Append(ToJson(r));
  for (const json::Value& raw : kept) grants.Append(raw);
  json::Value top = json::Value::MakeObject();
  for (const auto& [key, value] : extra_) top.Set(key, value);
  top.Set("grants", std::move(grants));
  std::string text = TRY(jsonkeep::WriteFileText(std::move(top), jsonkeep::Header{kVersion, kMinReader}));
  TRY(base::MkdirAll(base::filepath::Dir(path_), 0700));
  base::WriteOptions opts;
  opts.mode = 0600;
  opts.sync = true;
  TRY(base::WriteFileAtomic(path_, text, opts));
  rows_ = std::move(rows);
  kept_ = std::move(kept);
  return base::Ok();
}

}  // namespace fernwick::svcgrants
