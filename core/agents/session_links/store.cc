#include "core/agents/session_links/store.h"

#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/random_bytes.h"
#include "lib/base/strings.h"
#include "lib/base/time_format.h"
#include "lib/base/utf8.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::sessionbind {
namespace fp = base::filepath;

namespace {

// The first n characters of s (bytes that are not UTF-8 count one each).
std::string FirstChars(std::string_view s, size_t n) {
  size_t at = 0;
  for (size_t i = 0; i < n && at < s.size(); ++i) at += std::max<size_t>(1, base::DecodeRune(s.substr(at)).size);
  return std::string(s.substr(0, at));
}

}  // namespace

Store::Store(std::string path, base::Clock& clock) : path_(std::move(path)), clock_(clock) {}

void Store::ReloadLocked() {
  auto info = base::Stat(path_);
  if (!info) {
    if (info.error().Is(base::kNotExist)) {
      rows_.clear();
      kept_.clear();
      err_.reset();
      seen_.reset();
      loaded_ = true;
    } else {
      err_ = info.error();
    }
    return;
  }
  auto stamp = std::make_pair(info->mtime, info->size);
  if (loaded_ && !err_ && seen_ == stamp) return;
  auto text = base::ReadFile(path_);
  if (!text) {
    err_ = text.error();
    return;
  }
  std::vector<Binding> rows;
  std::vector<json::Value> kept;
  if (!base::TrimSpace(*text).empty()) {
    auto v = json::Read(*text);
    if (!v || !v->IsArray()) {
      err_ = v ? base::Error("sessionbind: " + path_ + ": the file does not hold a JSON list", base::kInvalid)
               : base::Error::Wrap("sessionbind: " + path_, v.error());
      return;
    }
    for (auto& entry : v->array()) {
      Binding b;
      if (entry.IsObject() && FromJson(entry, &b, {}) && Validate(b)) rows.push_back(std::move(b));
      else kept.push_back(std::move(entry));
    }
  }
  rows_ = std::move(rows);
  kept_ = std::move(kept);
  err_.reset();
  seen_ = stamp;
  loaded_ = true;
}

base::Status Store::SaveLocked() {
  json::Value list = json::Value::MakeArray();
  for (const auto& k : kept_) list.Append(k);
  for (const auto& b : rows_) list.Append(ToJson(b));
  json::WriteOptions opts = json::GoIndentOptions();
  opts.trailing_newline = true;
  std::string text = TRY(json::Write(list, opts));
  TRY(base::MkdirAll(fp::Dir(path_), 0700));
  TRY(base::WriteFileAtomic(path_, text, base::WriteOptions{.mode = 0600, .sync = true}));
  if (auto info = base::Stat(path_)) seen_ = std::make_pair(info->mtime, info->size);
  return base::Ok();
}

base::Result<Binding> Store::Put(Binding b) {
  TRY(Validate(b));
  b.name = FirstChars(b.name, kMaxName);
  if (b.id.empty()) b.id = base::HexEncode(base::RandomBytes(16));
  if (b.created_at.empty()) b.created_at = base::FormatRFC3339Local(clock_.Now());
  std::lock_guard lk(mu_);
  ReloadLocked();
  if (err_) return base::Fail(*err_);
  std::vector<Binding> rows;
  for (auto& r : rows_)
    if (r.path != b.path) rows.push_back(std::move(r));
  rows.push_back(b);
  rows_ = std::move(rows);
  TRY(SaveLocked());
  return b;
}

std::pair<Binding, bool> Store::ForPath(const std::string& path) {
  std::lock_guard lk(mu_);
  ReloadLocked();
  for (const auto& r : rows_)
    if (r.path == path) return {r, true};
  return {Binding{}, false};
}

std::vector<Binding> Store::List() {
  std::lock_guard lk(mu_);
  ReloadLocked();
  return rows_;
}

base::Result<bool> Store::Delete(const std::string& id) {
  std::lock_guard lk(mu_);
  ReloadLocked();
  if (err_) return base::Fail(*err_);
  size_t before = rows_.size();
  std::erase_if(rows_, [&](const Binding& b) { return b.id == id; });
  if (rows_.size() == before) return false;
  TRY(SaveLocked());
  return true;
}

base::Result<bool> Store::DeletePath(const std::string& path) {
  std::lock_guard lk(mu_);
  ReloadLocked();
  if (err_) return base::Fail(*err_);
  size_t before = rows_.size();
  std::erase_if(rows_, [&](const Binding& b) { return b.path == path; });
  if (rows_.size() == before) return false;
  TRY(SaveLocked());
  return true;
}

base::Status Store::Rebind(const std::string& old_path, const std::string& new_path) {
  if (!ValidPath(new_path))
    return base::Fail(base::Error("invalid binding: the destination path is not valid", kInvalidBinding));
  std::lock_guard lk(mu_);
  ReloadLocked();
  if (err_) return base::Fail(*err_);
  std::vector<bool> moved(rows_.size(), false);
  std::vector<std::string> targets;
  std::vector<Binding> next = rows_;
  for (size_t i = 0; i < next.size(); ++i) {
    const std::string& p = next[i].path;
    if (p != old_path && !p.starts_with(old_path + "/")) continue;
    next[i].path = new_path + p.substr(old_path.size());
    moved[i] = true;
    targets.push_back(next[i].path);
  }
  if (targets.empty()) return base::Ok();
  std::vector<Binding> rows;
  for (size_t i = 0; i < next.size(); ++i) {
    if (!moved[i] && std::find(targets.begin(), targets.end(), next[i].path) != targets.end()) continue;
    rows.push_back(std::move(next[i]));
  }
  rows_ = std::move(rows);
  return SaveLocked();
}

}  // namespace fernwick::sessionbind
