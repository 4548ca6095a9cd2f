#include "core/program/trusted/kept_tokens_file.h"

#include <thread>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "lib/json/writer.h"

namespace fernwick::flows {
namespace {

constexpr int64_t kDaySeconds = 86400;

base::Result<std::string> Str(const json::Value& v, std::string_view key) {
  const json::Value* m = v.Find(key);
  if (!m) return base::Fail(fmt::format("save tokens: {} is missing", key));
  return std::string(TRY(m->AsString()));
}

std::string OptStr(const json::Value& v, std::string_view key) {
  const json::Value* m = v.Find(key);
  return m ? std::string(m->StringOr("")) : std::string();
}

}  // namespace

int64_t DayOf(int64_t unix_seconds) {
  return unix_seconds >= 0 ? unix_seconds / kDaySeconds : -((-unix_seconds + kDaySeconds - 1) / kDaySeconds);
}

std::string DayString(int64_t day) {
  std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{day}}};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

std::optional<int64_t> ParseDay(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  auto num = [&](size_t from, size_t n) -> std::optional<int> {
    int v = 0;
    for (size_t i = from; i < from + n; i++) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  auto y = num(0, 4), m = num(5, 2), d = num(8, 2);
  if (!y || !m || !d) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*m)},
                                  std::chrono::day{static_cast<unsigned>(*d)}};
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days{ymd}.time_since_epoch().count();
}

bool Fresh(std::string_view used, int64_t today) {
  auto day = ParseDay(used);
  return day && today - *day <= kKeptDays;
}

std::string EncodeKept(const KeptRecord& r) {
  json::Value sites = json::Value::MakeArray();
  for (const KeptSite& s : r.sites) {
    json::Value files = json::Value::MakeArray();
    for (const KeptFile& f : s.files) {
      json::Value e = json::Value::MakeObject();
      e.Set("path", f.path).Set("via", f.via).Set("token", f.token);
      if (!f.identity.empty()) e.Set("identity", f.identity);
      e.Set("used", f.used);
      files.Append(std::move(e));
    }
    json::Value site = json::Value::MakeObject();
    site.Set("key", s.key).Set("slug", s.slug).Set("anchor", s.anchor).Set("trusted", s.trusted);
    site.Set("files", std::move(files));
    if (!s.granted_roots.empty()) {
      json::Value roots = json::Value::MakeArray();
      for (const auto& g : s.granted_roots) roots.Append(g);
      site.Set("grantedRoots", std::move(roots));
    }
    if (!s.grant_identities.empty()) {
      json::Value ids = json::Value::MakeObject();
      for (const auto& [k, v] : s.grant_identities) ids.Set(k, v);
      site.Set("grantIdentities", std::move(ids));
    }
    sites.Append(std::move(site));
  }
  json::Value out = json::Value::MakeObject();
  out.Set("schema", r.schema).Set("port", r.port).Set("sites", std::move(sites));
  if (!r.folders.empty()) {
    json::Value folders = json::Value::MakeArray();
    for (const KeptFolder& f : r.folders) {
      json::Value pages = json::Value::MakeArray();
      for (const KeptPage& p : f.pages) {
        json::Value e = json::Value::MakeObject();
        e.Set("path", p.path).Set("token", p.token);
        if (!p.prev.empty()) {
          json::Value prev = json::Value::MakeArray();
          for (const std::string& old : p.prev) prev.Append(old);
          e.Set("prev", std::move(prev));
        }
        e.Set("used", p.used);
        pages.Append(std::move(e));
      }
      json::Value folder = json::Value::MakeObject();
      folder.Set("id", f.id).Set("name", f.name).Set("path", f.path).Set("pages", std::move(pages));
      folders.Append(std::move(folder));
    }
    out.Set("folders", std::move(folders));
  }
  return json::Write(out).value_or("{}");
}

base::Result<KeptRecord> DecodeKept(std::string_view text) {
  json::Value v = TRY(json::Read(text));
  if (!v.IsObject()) return base::Fail("save tokens: not an object");
  KeptRecord r;
  r.schema = static_cast<int>(TRY(v["schema"].AsInt()));
  r.port = static_cast<int>(v["port"].IntOr(0));
  if (const json::Value* sites = v.Find("sites"); sites && sites->IsArray()) {
    for (const json::Value& s : sites->array()) {
      KeptSite site;
      site.key = TRY(Str(s, "key"));
      site.slug = TRY(Str(s, "slug"));
      site.anchor = TRY(Str(s, "anchor"));
      site.trusted = s["trusted"].BoolOr(false);
      if (const json::Value* files = s.Find("files"); files && files->IsArray()) {
        for (const json::Value& f : files->array()) {
          KeptFile file;
          file.path = TRY(Str(f, "path"));
          file.via = static_cast<int>(f["via"].IntOr(0));
          file.token = TRY(Str(f, "token"));
          file.identity = OptStr(f, "identity");
          file.used = OptStr(f, "used");
          site.files.push_back(std::move(file));
        }
      }
      if (const json::Value* roots = s.Find("grantedRoots"); roots && roots->IsArray()) {
        for (const json::Value& g : roots->array()) {
          if (g.IsString()) site.granted_roots.push_back(g.string());
        }
      }
      if (const json::Value* ids = s.Find("grantIdentities"); ids && ids->IsObject()) {
        for (const auto& m : ids->object()) {
          if (m.value.IsString()) site.grant_identities[m.key] = m.value.string();
        }
      }
      r.sites.push_back(std::move(site));
    }
  }
  if (const json::Value* folders = v.Find("folders"); folders && folders->IsArray()) {
    for (const json::Value& f : folders->array()) {
      KeptFolder folder;
      folder.id = TRY(Str(f, "id"));
      folder.name = TRY(Str(f, "name"));
      folder.path = TRY(Str(f, "path"));
      if (const json::Value* pages = f.Find("pages"); pages && pages->IsArray()) {
        for (const json::Value& p : pages->array()) {
          KeptPage page;
          page.path = TRY(Str(p, "path"));
          page.token = TRY(Str(p, "token"));
          if (const json::Value* prev = p.Find("prev"); prev && prev->IsArray()) {
            for (const json::Value& old : prev->array())
              if (old.IsString()) page.prev.push_back(old.string());
          }
          page.used = OptStr(p, "used");
          folder.pages.push_back(std::move(page));
        }
      }
      r.folders.push_back(std::move(folder));
    }
  }
  return r;
}

void CapKeptFiles(std::vector<KeptSite>& sites, std::vector<KeptFolder>& folders, size_t limit) {
  struct Entry {
    std::string used;
    bool page;
    size_t owner, row;
  };
  std::vector<Entry> all;
  for (size_t s = 0; s < sites.size(); s++)
    for (size_t f = 0; f < sites[s].files.size(); f++) all.push_back({sites[s].files[f].used, false, s, f});
  for (size_t d = 0; d < folders.size(); d++)
    for (size_t p = 0; p < folders[d].pages.size(); p++) all.push_back({folders[d].pages[p].used, true, d, p});
  if (all.size() <= limit) return;
  std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.used > b.used; });
  std::vector<std::vector<bool>> keep_files(sites.size()), keep_pages(folders.size());
  for (size_t s = 0; s < sites.size(); s++) keep_files[s].assign(sites[s].files.size(), false);
  for (size_t d = 0; d < folders.size(); d++) keep_pages[d].assign(folders[d].pages.size(), false);
  for (size_t i = 0; i < limit; i++) (all[i].page ? keep_pages : keep_files)[all[i].owner][all[i].row] = true;
  auto keep = [](auto& owners, const std::vector<std::vector<bool>>& kept, auto member) {
    std::remove_reference_t<decltype(owners)> out;
    for (size_t o = 0; o < owners.size(); o++) {
      auto owner = std::move(owners[o]);
      auto& rows = owner.*member;
      std::remove_reference_t<decltype(rows)> left;
      for (size_t r = 0; r < rows.size(); r++)
        if (kept[o][r]) left.push_back(std::move(rows[r]));
      if (left.empty()) continue;
      rows = std::move(left);
      out.push_back(std::move(owner));
    }
    owners = std::move(out);
  };
  keep(sites, keep_files, &KeptSite::files);
  keep(folders, keep_pages, &KeptFolder::pages);
}

void CapKeptFiles(std::vector<KeptSite>& sites, size_t limit) {
  std::vector<KeptFolder> none;
  CapKeptFiles(sites, none, limit);
}

std::string ReadAccessID(std::string_view site_key, std::string_view folder) {
  std::string data(site_key);
  data.push_back('\0');
  data.append(folder);
  return base::Sha256Hex(data).substr(0, 16);
}

bool ForgetKeptGrantsWhere(std::map<std::string, KeptSite>& kept,
                           const std::function<bool(const std::string& key, const std::string& root)>& drop) {
  bool changed = false;
  for (auto& [key, rec] : kept) {
    size_t before = rec.granted_roots.size();
    std::erase_if(rec.granted_roots, [&, k = key](const std::string& root) {
      if (!drop(k, root)) return false;
      rec.grant_identities.erase(root);
      return true;
    });
    changed |= rec.granted_roots.size() != before;
  }
  return changed;
}

base::Status WritePrivateFile(const std::string& path, std::string_view bytes, const PrivateWriteHooks& hooks) {
  // A file that already holds these bytes, owner-only, is left as it is.
  if (auto info = base::Lstat(path); info && info->is_regular && info->perm() == 0600 &&
                                     info->size == static_cast<int64_t>(bytes.size())) {
    if (auto now = base::ReadFileLimited(path, bytes.size() + 1); now && *now == bytes) return base::Ok();
  }
  using std::chrono::milliseconds;
  constexpr milliseconds kWaits[] = {milliseconds(0), milliseconds(5), milliseconds(15), milliseconds(40),
                                     milliseconds(100)};
  base::Status last = base::Ok();
  for (milliseconds wait : kWaits) {
    if (wait.count() > 0) {
      if (hooks.sleep) {
        hooks.sleep(wait);
      } else {
        std::this_thread::sleep_for(wait);
      }
    }
    last = base::WriteFileAtomic(path, bytes, {.mode = 0600, .fault_hook = hooks.fault});
    if (last) return last;
  }
  return last;
}

}  // namespace fernwick::flows
