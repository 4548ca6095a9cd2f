#include "core/trust/command_grants/store.h"

#include <algorithm>

#include "core/shared/json_extras/versioned.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/strings.h"
#include "lib/json/encode.h"

namespace fernwick::pagegrants {
namespace fp = base::filepath;

namespace {

constexpr int64_t kVersion = 1;
constexpr int64_t kMinReader = 1;

// The file's one known top-level key.
struct GrantsFile {
  std::vector<json::Value> pages;
};

base::Status FromJson(const json::Value& v, GrantsFile* f, const json::DecodeOptions& o) {
  json::Fields fields(v, "GrantsFile", o);
  fields("pages", &f->pages);
  return fields.Finish();
}

json::Value ToJson(const GrantsFile& f) {
  json::Record r;
  r("pages", f.pages);
  return r.Take();
}

}  // namespace

std::unique_ptr<Store> Store::Open(const std::string& config_dir) {
  std::unique_ptr<Store> s(new Store());
  if (config_dir.empty()) {
    s->err_ = base::Error("pagegrants: Fernwick has no settings folder");
    return s;
  }
  s->path_ = fp::Join(config_dir, "pages", "grants.json");
  auto bytes = base::ReadFile(s->path_);
  if (!bytes) {
    if (!bytes.error().Is(base::kNotExist)) s->err_ = bytes.error();
    return s;
  }
  GrantsFile file;
  auto extra = jsonkeep::Read(*bytes, kVersion, &file);
  if (!extra) {
    s->err_ = base::Error::Wrap("pagegrants: " + s->path_, extra.error());
    return s;
  }
  s->extra_ = std::move(*extra);
  for (auto& entry : file.pages) {
    Row row;
    if (Usable(entry, &row)) s->rows_.push_back(std::move(row));
    else s->kept_.push_back(std::move(entry));
  }
  return s;
}

std::optional<base::Error> Store::Err() const {
  std::lock_guard lk(mu_);
  return err_;
}

std::pair<Row, bool> Store::Get(const std::string& page) const {
  std::lock_guard lk(mu_);
  for (const auto& r : rows_)
    if (r.path == page) return {r, true};
  return {Row{}, false};
}

std::vector<Row> Store::Rows() const {
  std::vector<Row> out;
  {
    std::lock_guard lk(mu_);
    out = rows_;
  }
  std::stable_sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
    std::string la = base::ToLower(a.name), lb = base::ToLower(b.name);
    if (la != lb) return la < lb;
    return a.path < b.path;
  });
  return out;
}

base::Status Store::WriteAllLocked(const std::vector<Row>& rows, const std::vector<json::Value>& kept) const {
  GrantsFile file;
  file.pages.reserve(rows.size() + kept.size());
  for (const auto& r : rows) file.pages.push_back(ToJson(r));
  for (const auto& k : kept) file.pages.push_back(k);
  std::string text = TRY(jsonkeep::Write(file, kVersion, kMinReader, extra_));
  TRY(base::MkdirAll(fp::Dir(path_), 0700));
  return base::WriteFileAtomic(path_, text, base::WriteOptions{.mode = 0600, .sync = true});
}

base::Status Store::Put(Row row) {
  std::lock_guard lk(mu_);
  if (err_) return base::Fail(*err_);
  row.id = IDFor(row.path);
  std::vector<Row> rows = rows_;
  auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.path == row.path; });
  if (it != rows.end()) *it = row;
  else rows.push_back(row);
  std::vector<json::Value> kept;
  for (const auto& k : kept_) {
    const json::Value* p = k.IsObject() ? k.Find("path") : nullptr;
    if (p && p->IsString() && p->string() == row.path) continue;
    kept.push_back(k);
  }
  TRY(WriteAllLocked(rows, kept));
  rows_ = std::move(rows);
  kept_ = std::move(kept);
  return base::Ok();
}

base::Status Store::Rebind(const std::string& old_path, const std::string& new_path) {
  std::lock_guard lk(mu_);
  if (err_) return base::Fail(*err_);
  std::string o = fp::Clean(old_path), n = fp::Clean(new_path);
  std::vector<Row> moved_rows = rows_;
  std::vector<bool> moved(rows_.size(), false);
  std::vector<std::string> targets;
  for (size_t i = 0; i < moved_rows.size(); ++i) {
    Row& r = moved_rows[i];
    if (r.path != o && !r.path.starts_with(o == "/" ? o : o + "/")) continue;
    moved[i] = true;
    r.path = n + r.path.substr(o.size());
    r.id = IDFor(r.path);
    r.name = fp::Base(r.path);
    targets.push_back(r.path);
  }
  if (targets.empty()) return base::Ok();
  std::vector<Row> rows;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (!moved[i] && std::find(targets.begin(), targets.end(), rows_[i].path) != targets.end()) continue;
    rows.push_back(moved_rows[i]);
  }
  TRY(WriteAllLocked(rows, kept_));
  rows_ = std::move(rows);
  return base::Ok();
}

std::tuple<Row, bool, base::Status> Store::Delete(const std::string& id) {
  std::lock_guard lk(mu_);
  if (err_) return {Row{}, false, base::Fail(*err_)};
  auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.id == id; });
  if (it == rows_.end()) return {Row{}, false, base::Ok()};
  std::vector<Row> rows = rows_;
  Row removed = *it;
  rows.erase(rows.begin() + (it - rows_.begin()));
  if (auto st = WriteAllLocked(rows, kept_); !st) return {Row{}, false, st};
  rows_ = std::move(rows);
  return {removed, true, base::Ok()};
}

base::Result<bool> Store::NoteRun(const std::string& page, const std::string& command, const std::string& code,
                                  bool own_save) {
  std::lock_guard lk(mu_);
  if (err_) return base::Fail(*err_);
  std::vector<Row> rows = rows_;
  auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.path == page; });
  if (it == rows.end()) return false;
  bool changed = false, first_after_edit = false;
  if (!code.empty() && code != it->code) {
    if (!it->code.empty() && !own_save) it->edited = true;
    it->code = code;
    changed = true;
  }
  if (std::find(it->ran.begin(), it->ran.end(), command) == it->ran.end()) {
    first_after_edit = it->edited;
    it->ran.push_back(command);
    if (it->ran.size() > kMaxRan) it->ran.erase(it->ran.begin(), it->ran.end() - kMaxRan);
    changed = true;
  }
  if (!changed) return false;
  TRY(WriteAllLocked(rows, kept_));
  rows_ = std::move(rows);
  return first_after_edit;
}

}  // namespace fernwick::pagegrants
