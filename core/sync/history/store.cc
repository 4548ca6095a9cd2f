#include "core/sync/history/store.h"

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/quote.h"
#include "lib/base/time_format.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::synchistory {

namespace fp = base::filepath;

namespace {

constexpr size_t kLineLimit = 1 << 20;

void AppendMember(std::string* out, std::string_view key, std::string_view value, bool first = false) {
  if (!first) out->push_back(',');
  out->push_back('"');
  out->append(key);
  out->append("\":");
  json::AppendQuoted(out, value, json::Style::kGo, true);
}

// The entry of one line; none when it does not decode or has no id.
std::optional<Entry> DecodeLine(std::string_view line) {
  auto v = json::Read(line);
  if (!v || !v->IsObject()) return std::nullopt;
  Entry e;
  for (auto [key, field] : {std::pair{"id", &e.id}, {"at", &e.at}, {"kind", &e.kind}, {"path", &e.path},
                            {"detail", &e.detail}}) {
    const json::Value* m = v->Find(key);
    if (m == nullptr || m->IsNull()) continue;
    if (!m->IsString()) return std::nullopt;
    *field = m->string();
  }
  if (e.id.empty()) return std::nullopt;
  return e;
}

// The calendar day of t in a zone offset seconds east of UTC.
int64_t DayOf(std::chrono::system_clock::time_point t, int offset) {
  const int64_t s = base::UnixSeconds(t) + offset;
  return s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
}

bool IsTempName(std::string_view name) {
  // "." + 16 hex + "-" + the random part.
  return name.size() > 18 && name[0] == '.' && base::IsLowerHex(name.substr(1, 16), 16) && name[17] == '-';
}

}  // namespace

std::string EntryLine(const Entry& e) {
  std::string out;
  out.reserve(32 + e.id.size() + e.at.size() + e.kind.size() + e.path.size() + e.detail.size());
  out.push_back('{');
  AppendMember(&out, "id", e.id, true);
  AppendMember(&out, "at", e.at);
  AppendMember(&out, "kind", e.kind);
  AppendMember(&out, "path", e.path);
  AppendMember(&out, "detail", e.detail);
  out.push_back('}');
  return out;
}

std::string PageJSON(const Page& p) {
  std::string out = "{\"entries\":[";
  for (size_t i = 0; i < p.entries.size(); i++) {
    if (i > 0) out.push_back(',');
    out += EntryLine(p.entries[i]);
  }
  out += "],\"next\":";
  if (p.next.empty()) {
    out += "null";
  } else {
    json::AppendQuoted(&out, p.next, json::Style::kGo, true);
  }
  out.push_back('}');
  return out;
}

base::Status CheckFolderID(const std::string& id) {
  if (base::IsLowerHex(id, 16)) return base::Ok();
  return base::Fail(fmt::format("synchistory: not a folder id: {}", base::Quote(id)));
}

Store::Store(std::string dir, size_t keep) : dir_(std::move(dir)), keep_(keep) {
  auto names = base::ListDir(dir_);
  if (!names) return;
  for (const base::DirEntry& d : *names) {
    if (IsTempName(d.name)) (void)base::Remove(fp::Join(dir_, d.name));
  }
}

base::Result<Store::Folder*> Store::FolderLocked(const std::string& folder_id) {
  if (auto it = cache_.find(folder_id); it != cache_.end()) return it->second.get();
  auto folder = std::make_unique<Folder>();
  const std::string file = fp::Join(dir_, folder_id + ".jsonl");
  auto read = base::ReadFile(file);
  if (!read && !read.error().Is(base::kNotExist)) return std::unexpected(read.error());
  if (read) {
    std::string_view rest = *read;
    while (!rest.empty()) {
      const size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      if (line.size() > kLineLimit) {
        return base::Fail(fmt::format("synchistory: {}: a line is longer than 1 MiB", file));
      }
      if (auto e = DecodeLine(line)) {
        folder->text += EntryLine(*e);
        folder->text.push_back('\n');
        folder->ids[e->id]++;
        folder->entries.push_back(std::move(*e));
      }
    }
  }
  Folder* out = folder.get();
  cache_[folder_id] = std::move(folder);
  ++revision_;
  return out;
}

base::Status Store::WriteLocked(const std::string& folder_id, std::string_view text) {
  TRY(base::MkdirAll(dir_, 0700));
  const std::string tmp = TRY(base::CreateTempFile(dir_, "." + folder_id + "-", text, 0600));
  if (auto st = base::Rename(tmp, fp::Join(dir_, folder_id + ".jsonl")); !st) {
    (void)base::Remove(tmp);
    return st;
  }
  return base::Ok();
}

base::Result<size_t> Store::Append(const std::string& folder_id, const std::vector<Entry>& entries) {
  TRY(CheckFolderID(folder_id));
  std::lock_guard lk(mu_);
  Folder& f = *TRY(FolderLocked(folder_id));
  std::vector<const Entry*> added;
  std::unordered_map<std::string_view, bool> batch;
  for (const Entry& e : entries) {
    if (e.id.empty() || f.ids.contains(e.id) || !batch.emplace(e.id, true).second) continue;
    added.push_back(&e);
  }
  if (added.empty()) return size_t{0};
  const size_t total = f.entries.size() + added.size();
  const size_t drop = total > keep_ ? total - keep_ : 0;
  const size_t drop_old = std::min(drop, f.entries.size());
  const size_t skip_new = drop - drop_old;
  // The text without its oldest drop_old lines, and the new lines after it.
  size_t cut = 0;
  for (size_t i = 0; i < drop_old; i++) cut = f.text.find('\n', cut) + 1;
  std::string text;
  std::string lines;
  for (size_t i = skip_new; i < added.size(); i++) {
    lines += EntryLine(*added[i]);
    lines.push_back('\n');
  }
  text.reserve(f.text.size() - cut + lines.size());
  text.append(f.text, cut, std::string::npos);
  text += lines;
  TRY(WriteLocked(folder_id, text));
  for (size_t i = 0; i < drop_old; i++) {
    auto it = f.ids.find(f.entries.front().id);
    if (it != f.ids.end() && --it->second == 0) f.ids.erase(it);
    f.entries.pop_front();
  }
  for (size_t i = skip_new; i < added.size(); i++) {
    f.ids[added[i]->id]++;
    f.entries.push_back(*added[i]);
  }
  f.text = std::move(text);
  f.today.reset();
  ++revision_;
  return added.size();
}

uint64_t Store::Revision() {
  std::lock_guard lk(mu_);
  return revision_;
}

base::Result<Page> Store::PageOf(const std::string& folder_id, const std::string& cursor, int limit) {
  TRY(CheckFolderID(folder_id));
  std::lock_guard lk(mu_);
  const std::deque<Entry>& all = TRY(FolderLocked(folder_id))->entries;
  size_t end = all.size();  // the page ends just before this index
  if (!cursor.empty()) {
    size_t found = all.size();
    for (size_t i = all.size(); i-- > 0;) {
      if (all[i].id == cursor) {
        found = i;
        break;
      }
    }
    if (found == all.size()) return Page{};
    end = found;
  }
  const size_t n = std::min<size_t>(end, limit <= 0 ? 1 : static_cast<size_t>(limit));
  Page p;
  p.entries.reserve(n);
  for (size_t i = 0; i < n; i++) p.entries.push_back(all[end - 1 - i]);
  if (end > n) p.next = all[end - n].id;
  return p;
}

std::pair<int64_t, int64_t> Store::Today(const std::string& folder_id, std::chrono::system_clock::time_point now,
                                         int offset_seconds) {
  if (!CheckFolderID(folder_id)) return {0, 0};
  std::lock_guard lk(mu_);
  auto got = FolderLocked(folder_id);
  if (!got) return {0, 0};
  const int64_t today = DayOf(now, offset_seconds);
  Folder& f = **got;
  if (f.today && f.today->day == today && f.today->offset == offset_seconds) return {f.today->up, f.today->down};
  int64_t up = 0, down = 0;
  for (const Entry& e : f.entries) {
    const bool u = e.kind == "uploaded", d = e.kind == "downloaded";
    if (!u && !d) continue;
    auto t = base::ParseRFC3339(e.at);
    if (!t || DayOf(*t, offset_seconds) != today) continue;
    (u ? up : down)++;
  }
  f.today = Folder::Counted{today, offset_seconds, up, down};
  return {up, down};
}

}  // namespace fernwick::synchistory
