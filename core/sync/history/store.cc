#include "core/sync/history/store.h"

#include <algorithm>
#include <optional>
#include <set>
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

base::Result<Store::List> Store::EntriesLocked(const std::string& folder_id) {
  if (auto it = cache_.find(folder_id); it != cache_.end()) return it->second;
  auto list = std::make_shared<std::vector<Kept>>();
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
        std::string encoded = EntryLine(*e);
        list->push_back({std::move(*e), std::move(encoded)});
      }
    }
  }
  List out = std::move(list);
  cache_[folder_id] = out;
  return out;
}

base::Status Store::WriteLocked(const std::string& folder_id, const std::vector<Kept>& list) {
  size_t size = 0;
  for (const Kept& k : list) size += k.line.size() + 1;
  std::string text;
  text.reserve(size);
  for (const Kept& k : list) {
    text += k.line;
    text.push_back('\n');
  }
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
  List old = TRY(EntriesLocked(folder_id));
  std::set<std::string_view> ids;
  for (const Kept& k : *old) ids.insert(k.entry.id);
  std::vector<const Entry*> added;
  for (const Entry& e : entries) {
    if (e.id.empty() || !ids.insert(e.id).second) continue;
    added.push_back(&e);
  }
  if (added.empty()) return size_t{0};
  const size_t total = old->size() + added.size();
  const size_t drop = total > keep_ ? total - keep_ : 0;
  auto next = std::make_shared<std::vector<Kept>>();
  next->reserve(total - drop);
  for (size_t i = std::min(drop, old->size()); i < old->size(); i++) next->push_back((*old)[i]);
  const size_t skip_new = drop > old->size() ? drop - old->size() : 0;
  for (size_t i = skip_new; i < added.size(); i++) next->push_back({*added[i], EntryLine(*added[i])});
  TRY(WriteLocked(folder_id, *next));
  cache_[folder_id] = std::move(next);
  return added.size();
}

base::Result<Page> Store::PageOf(const std::string& folder_id, const std::string& cursor, int limit) {
  TRY(CheckFolderID(folder_id));
  List list;
  {
    std::lock_guard lk(mu_);
    list = TRY(EntriesLocked(folder_id));
  }
  const std::vector<Kept>& all = *list;
  size_t end = all.size();  // the page ends just before this index
  if (!cursor.empty()) {
    size_t found = all.size();
    for (size_t i = all.size(); i-- > 0;) {
      if (all[i].entry.id == cursor) {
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
  for (size_t i = 0; i < n; i++) p.entries.push_back(all[end - 1 - i].entry);
  if (end > n) p.next = all[end - n].entry.id;
  return p;
}

std::pair<int64_t, int64_t> Store::Today(const std::string& folder_id, std::chrono::system_clock::time_point now,
                                         int offset_seconds) {
  if (!CheckFolderID(folder_id)) return {0, 0};
  List list;
  {
    std::lock_guard lk(mu_);
    auto got = EntriesLocked(folder_id);
    if (!got) return {0, 0};
    list = *got;
  }
  const int64_t today = DayOf(now, offset_seconds);
  int64_t up = 0, down = 0;
  for (const Kept& k : *list) {
    const bool u = k.entry.kind == "uploaded", d = k.entry.kind == "downloaded";
    if (!u && !d) continue;
    auto t = base::ParseRFC3339(k.entry.at);
    if (!t || DayOf(*t, offset_seconds) != today) continue;
    (u ? up : down)++;
  }
  return {up, down};
}

}  // namespace fernwick::synchistory
