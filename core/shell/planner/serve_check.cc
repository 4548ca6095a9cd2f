#include "core/shell/planner/serve_check.h"

#include <fmt/format.h>

#include <algorithm>

#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"

namespace fernwick::appcore {
namespace {

namespace fp = base::filepath;
using pathrel::Relation;

constexpr size_t kNameRoom = 40;
constexpr int kBelowLevels = 3;
constexpr size_t kMarkerLimit = 64 * 1024;  // a larger marker reads as unreadable

std::string Resolved(const std::string& path) {
  auto real = pathrel::RealPath(path);
  return real ? *real : path;
}

// The marker of folder: nothing without a regular marker file; an empty root
// id when it cannot be read or names none.
std::optional<SyncMarker> MarkerOf(const std::string& folder) {
  std::string file = fp::Join(fp::Join(folder, ".corvanta"), "sync-root.json");
  if (!base::IsRegular(file)) return std::nullopt;
  SyncMarker m{.folder = folder};
  if (auto bytes = base::ReadFileLimited(file, kMarkerLimit)) {
    if (auto v = json::Read(*bytes); v && v->IsObject()) {
      if (const json::Value* id = v->Find("rootId"); id && id->IsString()) m.root_id = id->string();
    }
  }
  return m;
}

void MarkersBelow(const std::string& folder, int levels, std::vector<SyncMarker>& out) {
  if (levels == 0) return;
  auto entries = base::ListDir(folder);
  if (!entries) return;
  for (const base::DirEntry& e : *entries) {
    if (!e.is_dir || e.is_symlink || e.name == "node_modules" || e.name.starts_with(".")) continue;
    std::string sub = fp::Join(folder, e.name);
    if (auto m = MarkerOf(sub)) {
      out.push_back(std::move(*m));
      continue;
    }
    MarkersBelow(sub, levels - 1, out);
  }
}

shellapi::Refusal ServeRefused(std::string_view code, std::string_view field = "path", const OtherFolder* other = nullptr) {
  shellapi::Refusal r;
  r.code = std::string(code);
  r.field = std::string(field);
  if (other) {
    r.other_path = other->path;
    r.other_name = other->name;
  }
  return r;
}

const OtherFolder* FirstRelated(const std::vector<OtherFolder>& list) {
  for (const OtherFolder& o : list) {
    if (o.relation != Relation::kApart) return &o;
  }
  return nullptr;
}

}  // namespace

ServeIndex IndexOf(const ServeInput& in) {
  ServeIndex index;
  for (const std::string& p : in.protected_folders) index.Add(FolderKind::kProtected, p);
  for (const ServedFolderRef& s : in.served) index.Add(FolderKind::kServed, s.path, s.id, s.name);
  for (const TrustedFolderRef& t : in.trusted) index.Add(FolderKind::kTrusted, t.path, t.id);
  for (const std::string& p : in.local_roots) index.Add(FolderKind::kLocal, p);
  return index;
}

ServeFacts GatherServeFacts(const ServeInput& in) { return GatherServeFacts(in, IndexOf(in), ""); }

ServeFacts GatherServeFacts(const ServeInput& in, const ServeIndex& others, const std::string& skip_id) {
  ServeFacts f;
  auto real = pathrel::RealPath(in.path);
  if (in.name_free) {
    if (auto st = in.name_free(in.name); !st) f.name_err = st.error();
  }
  if (!real) {
    f.path = in.path;
    return f;
  }
  f.path = *real;
  if (base::Stat(f.path)) {
    f.exists = true;
    f.is_dir = base::IsDir(f.path);
  }
  std::string home = Resolved(in.home);
  f.home_relation = pathrel::Relate(f.path, home);
  auto related = [&](FolderKind kind) {
    std::vector<OtherFolder> out;
    for (RelatedFolder& r : others.Related(kind, f.path, skip_id)) {
      // A trusted folder that is also served counts as served only.
      if (kind == FolderKind::kTrusted && others.ServedSame(r.path, skip_id)) continue;
      out.push_back(OtherFolder{r.relation, std::move(r.path), std::move(r.name)});
    }
    return out;
  };
  f.protected_folders = related(FolderKind::kProtected);
  f.served = related(FolderKind::kServed);
  f.trusted = related(FolderKind::kTrusted);
  f.local = related(FolderKind::kLocal);
  // Markers above: the folder itself, then each parent up to and including
  // the home folder, or up to the root.
  for (std::string cur = f.path;;) {
    if (auto m = MarkerOf(cur)) f.sync_markers.push_back(std::move(*m));
    std::string up = fp::Dir(cur);
    if (cur == home || up == cur) break;
    cur = up;
  }
  if (f.is_dir) MarkersBelow(f.path, kBelowLevels, f.sync_markers);
  f.own_sync_roots = in.own_sync_roots;
  return f;
}

std::optional<shellapi::Refusal> CheckServe(const ServeFacts& f) {
  if (!f.exists || !f.is_dir) return ServeRefused("not-a-folder");
  if (f.home_relation == Relation::kSame) return ServeRefused("is-home");
  if (f.home_relation != Relation::kFirstBelow) return ServeRefused("outside-home");
  if (const OtherFolder* o = FirstRelated(f.protected_folders)) return ServeRefused("protected-folder", "path", o);
  if (const OtherFolder* o = FirstRelated(f.served)) return ServeRefused("overlaps-served", "path", o);
  if (const OtherFolder* o = FirstRelated(f.local)) return ServeRefused("served-by-local", "path", o);
  for (const SyncMarker& m : f.sync_markers) {
    bool own = !m.root_id.empty() &&
               std::find(f.own_sync_roots.begin(), f.own_sync_roots.end(), m.root_id) != f.own_sync_roots.end();
    if (!own) return ServeRefused("bound-to-local-sync");
  }
  for (const OtherFolder& o : f.trusted) {
    if (o.relation == Relation::kFirstBelow || o.relation == Relation::kSecondBelow) {
      return ServeRefused("nested-trusted", "path", &o);
    }
  }
  return NameRefusal(f.name_err);
}

std::optional<shellapi::Refusal> NameRefusal(const std::optional<base::Error>& err) {
  if (!err) return std::nullopt;
  // The codes of the settings' served-name check.
  if (err->Is("served-name-taken")) return ServeRefused("name-taken", "name");
  if (err->Is("served-name-retired")) return ServeRefused("name-retired", "name");
  return ServeRefused("name-invalid", "name");
}

std::string ServedNameFrom(std::string_view base, size_t room) {
  std::string out;
  bool gap = false;
  for (char raw : base) {
    unsigned char c = static_cast<unsigned char>(raw);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      if (gap && !out.empty()) out.push_back('-');
      gap = false;
      out.push_back(static_cast<char>(c));
    } else {
      gap = true;
    }
  }
  if (out.size() > room) out.resize(room);
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

std::string DefaultServedName(std::string_view base, const NameCheck& check) {
  auto candidate = [&](size_t room) {
    std::string name = ServedNameFrom(base, room);
    return name.empty() ? std::string("folder") : name;
  };
  std::string first = candidate(kNameRoom);
  if (check(first)) return first;
  for (int n = 2; n <= 99; ++n) {
    std::string suffix = fmt::format("-{}", n);
    std::string name = candidate(kNameRoom - suffix.size()) + suffix;
    if (check(name)) return name;
  }
  return "";
}

}  // namespace fernwick::appcore
