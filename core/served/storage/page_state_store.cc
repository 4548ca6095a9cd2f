#include "core/served/storage/page_state_store.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/served/storage/atomic_write.h"
#include "core/served/storage/clock.h"
#include "core/served/storage/dir_chain.h"
#include "core/served/storage/paths.h"
#include "core/served/storage/version_name.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::served {
namespace fp = base::filepath;
namespace {

// The largest state file read (its script is a whole editor state).
constexpr size_t kMaxStateBytes = 64u << 20;

bool IsNumberOne(const json::Value* v) { return v && v->IsNumber() && v->DoubleOr(0) == 1; }

std::string StateRoot(const std::string& base) { return UpathResolve(fp::Join(base, kPageStateDir)); }

base::Result<std::string> Contained(const std::string& base, std::string_view rel, bool allow_root) {
  const std::string root = StateRoot(base);
  const std::string path = UpathResolve(fp::Join(root, rel));
  if ((path == root && !allow_root) || !fp::IsWithin(root, path))
    return base::Fail(std::string(kPageStateEscapes), base::kOutside);
  return path;
}

bool PathMissing(const base::Error& e) { return IsMissingPathError(e); }

// The chain of path's folder, and path itself not a folder.
base::Status FileChain(const std::string& base, const std::string& path) {
  TRY(AssertVersionsChain(base, fp::Dir(path)));
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return base::Fail("Refusing filesystem op: '" + path + "' is a directory", kChainRefused);
  return base::Ok();
}

// The content of a state file read through a checked chain; refuses a link.
base::Result<std::string> ReadStateFile(const std::string& base, const std::string& path) {
  TRY(AssertFileChain(base, path));
  return base::ReadFileLimited(path, kMaxStateBytes);
}

base::Status MkdirChecked(const std::string& base, const std::string& dir) {
  TRY(AssertVersionsChain(base, dir));
  TRY(base::MkdirAll(dir, 0777));
  return AssertVersionsChain(base, dir);
}

// The page of the other extension beside doc ("" when doc has neither).
std::string OtherPage(std::string_view doc) {
  const std::string site = BackupSiteName(doc);
  if (site.size() == doc.size()) return "";
  std::string lower = std::string(doc.substr(site.size()));
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return site + (lower == ".html" ? ".fernwick" : ".html");
}

base::Result<std::optional<PageState>> AdoptLegacy(const std::string& base, std::string_view doc,
                                                   const std::string& path) {
  const std::string other = OtherPage(doc);
  if (other.empty()) return std::optional<PageState>();
  struct stat st {};
  if (::lstat(fp::Join(base, other).c_str(), &st) == 0) return std::optional<PageState>();
  const std::string legacy = TRY(LegacyPageStatePath(base, doc));
  auto text = ReadStateFile(base, legacy);
  if (!text) {
    if (PathMissing(text.error())) return std::optional<PageState>();
    return base::Fail(text.error());
  }
  auto state = ParseState(*text);
  if (!state) return std::optional<PageState>();
  TRY(MkdirChecked(base, fp::Dir(path)));
  TRY(FileChain(base, legacy));
  if (auto moved = base::Rename(legacy, path); !moved && !PathMissing(moved.error())) return base::Fail(moved.error());
  return state;
}

// The entry of s whose revision is rev (current first), as a record.
std::optional<PageStatePrev> EntryFor(const std::optional<PageState>& s, std::string_view rev) {
  if (!s || rev.empty()) return std::nullopt;
  if (s->Rev == rev) return PageStatePrev{s->Rev, s->Tag, s->Generation};
  if (s->Prev && s->Prev->Rev == rev) return s->Prev;
  return std::nullopt;
}

base::Status MoveTree(const std::string& base, const std::string& from, const std::string& to) {
  TRY(AssertVersionsChain(base, from));
  TRY(MkdirChecked(base, fp::Dir(to)));
  auto renamed = base::Rename(from, to);
  if (renamed || PathMissing(renamed.error())) return base::Ok();
  if (!renamed.error().Is(base::kExist)) return renamed;
  // The target folder has states already: move file by file.
  TRY(MkdirChecked(base, to));
  auto listed = TRY(base::ListDir(from));
  for (const auto& e : listed) {
    const std::string a = from + "/" + e.name, b = to + "/" + e.name;
    if (e.is_dir) {
      TRY(MoveTree(base, a, b));
    } else {
      TRY(FileChain(base, b));
      if (auto moved = base::Rename(a, b); !moved && !PathMissing(moved.error())) return moved;
    }
  }
  return base::Ok();
}

}  // namespace

bool ValidGeneration(std::string_view g) { return base::IsLowerHex(g, 32); }

std::string NewGeneration() { return RandomHexId(16); }

std::optional<PageState> ParseState(std::string_view text) {
  auto v = json::Read(text);
  if (!v || !v->IsObject()) return std::nullopt;
  const json::Value* rev = v->Find("rev");
  const json::Value* tag = v->Find("tag");
  if (!IsNumberOne(v->Find("v")) || !rev || !rev->IsString() || !tag || !tag->IsString()) return std::nullopt;
  PageState s;
  s.Rev = rev->string();
  s.Tag = tag->string();
  if (const auto* g = v->Find("generation"); g && g->IsString() && ValidGeneration(g->string())) s.Generation = g->string();
  if (const auto* p = v->Find("prev"); p && p->IsObject()) {
    const json::Value* pv = p->Find("v");
    const json::Value* prev_rev = p->Find("rev");
    const json::Value* prev_tag = p->Find("tag");
    if ((!pv || IsNumberOne(pv)) && prev_rev && prev_rev->IsString() && prev_tag && prev_tag->IsString()) {
      PageStatePrev prev{prev_rev->string(), prev_tag->string(), ""};
      if (const auto* g = p->Find("generation"); g && g->IsString() && ValidGeneration(g->string()))
        prev.Generation = g->string();
      s.Prev = std::move(prev);
    }
  }
  return s;
}

std::string EncodeState(const PageState& s) {
  std::string out = "{\"v\":1,\"rev\":" + json::Quoted(s.Rev) + ",\"tag\":" + json::Quoted(s.Tag);
  if (!s.Generation.empty()) out += ",\"generation\":" + json::Quoted(s.Generation);
  if (s.Prev) {
    out += ",\"prev\":{\"rev\":" + json::Quoted(s.Prev->Rev) + ",\"tag\":" + json::Quoted(s.Prev->Tag);
    if (!s.Prev->Generation.empty()) out += ",\"generation\":" + json::Quoted(s.Prev->Generation);
    out += "}";
  }
  return out + "}";
}

base::Result<std::string> PageStatePath(const std::string& base, std::string_view doc) {
  return Contained(base, std::string(doc) + ".json", false);
}

base::Result<std::string> LegacyPageStatePath(const std::string& base, std::string_view doc) {
  return Contained(base, BackupSiteName(doc) + ".json", false);
}

base::Result<std::string> PageStateDirPath(const std::string& base, std::string_view dir) {
  return Contained(base, dir, true);
}

base::Result<std::vector<std::string>> PageStateSources(const std::string& base, std::string_view doc) {
  std::vector<std::string> files{TRY(PageStatePath(base, doc)), TRY(LegacyPageStatePath(base, doc))};
  if (std::string other = OtherPage(doc); !other.empty()) files.push_back(fp::Join(base, other));
  return files;
}

base::Result<std::optional<PageState>> ReadStored(const std::string& base, std::string_view doc) {
  const std::string path = TRY(PageStatePath(base, doc));
  auto text = ReadStateFile(base, path);
  if (text) return ParseState(*text);
  if (!PathMissing(text.error())) return base::Fail(text.error());
  return AdoptLegacy(base, doc, path);
}

base::Result<std::optional<PageRecord>> ReadPageState(const std::string& base, std::string_view doc,
                                                      std::string_view rev, bool exact) {
  auto s = TRY(ReadStored(base, doc));
  if (!s) return std::optional<PageRecord>();
  if (exact) {
    auto e = EntryFor(s, rev);
    if (!e) return std::optional<PageRecord>();
    return std::optional<PageRecord>(PageRecord{1, e->Rev, e->Tag});
  }
  if (!rev.empty() && rev != s->Rev && s->Prev && s->Prev->Rev == rev)
    return std::optional<PageRecord>(PageRecord{1, s->Prev->Rev, s->Prev->Tag});
  return std::optional<PageRecord>(PageRecord{1, s->Rev, s->Tag});
}

base::Result<std::optional<PageStateRecord>> ReadPageRecord(const std::string& base, std::string_view doc,
                                                            std::string_view rev) {
  auto s = TRY(ReadStored(base, doc));
  auto e = EntryFor(s, rev);
  if (!e || !ValidGeneration(e->Generation)) return std::optional<PageStateRecord>();
  return std::optional<PageStateRecord>(PageStateRecord{e->Rev, e->Tag, e->Generation});
}

base::Status WritePageState(const std::string& base, std::string_view doc, const PageRecord& record, bool strict) {
  const std::string path = TRY(PageStatePath(base, doc));
  TRY(MkdirChecked(base, fp::Dir(path)));
  auto stored = ReadStored(base, doc);
  const std::optional<PageState> s = stored ? *stored : std::nullopt;
  std::string disk_rev;
  if (auto on_disk = base::ReadFileLimited(fp::Join(base, doc), kMaxStateBytes)) disk_rev = PageRevOf(*on_disk);
  const std::optional<PageStatePrev> m = EntryFor(s, disk_rev);
  const std::string& r = record.Rev;

  PageState next{1, r, record.Tag, "", std::nullopt};
  if (!disk_rev.empty() && disk_rev != r && m) {
    next.Prev = m;
  } else if (s && s->Rev != r && !s->Rev.empty()) {
    next.Prev = PageStatePrev{s->Rev, s->Tag, s->Generation};
  } else if (s && s->Rev == r) {
    next.Prev = s->Prev;
  }
  if (!disk_rev.empty() && m) {
    next.Generation = m->Generation;
  } else if (auto same = EntryFor(s, r)) {
    next.Generation = same->Generation;
  }
  if (next.Generation.empty()) next.Generation = NewGeneration();

  AtomicWriteOptions opts;
  opts.strict = strict;
  opts.check = [&] { return FileChain(base, path); };
  TRY(FileChain(base, path));
  return AtomicWriteFile(path, EncodeState(next), opts);
}

base::Result<std::string> StorePageState(const std::string& base, std::string_view doc, std::string_view page,
                                         bool strict) {
  auto [file, record] = SplitPage(page);
  if (record) TRY(WritePageState(base, doc, *record, strict));
  return std::move(file);
}

base::Result<std::optional<std::string>> ComposedDocument(const std::string& base, std::string_view doc,
                                                          std::string_view content) {
  if (base.empty() || doc.empty()) return std::optional<std::string>();
  auto record = TRY(ReadPageState(base, doc, PageRevOf(content), false));
  if (!record) return std::optional<std::string>();
  return std::optional<std::string>(ComposePage(content, record));
}

base::Result<std::string> LogicalDocument(const std::string& base, std::string_view doc, std::string_view content) {
  std::optional<std::string> composed = TRY(ComposedDocument(base, doc, content));
  return composed ? std::move(*composed) : std::string(content);
}

base::Status DropPageState(const std::string& base, std::string_view doc) {
  const std::string path = TRY(PageStatePath(base, doc));
  TRY(FileChain(base, path));
  auto removed = base::Remove(path);
  if (!removed && !PathMissing(removed.error())) return removed;
  return base::Ok();
}

base::Status MovePageState(const std::string& base, std::string_view from, std::string_view to) {
  const std::string a = TRY(PageStatePath(base, from));
  const std::string b = TRY(PageStatePath(base, to));
  TRY(FileChain(base, a));
  struct stat st {};
  if (::lstat(a.c_str(), &st) != 0) return base::Ok();
  TRY(MkdirChecked(base, fp::Dir(b)));
  TRY(FileChain(base, b));
  auto moved = base::Rename(a, b);
  if (!moved && !PathMissing(moved.error())) return moved;
  return base::Ok();
}

base::Status DropPageStateDir(const std::string& base, std::string_view dir) {
  const std::string path = TRY(PageStateDirPath(base, dir));
  TRY(AssertVersionsChain(base, path));
  return base::RemoveAll(path);
}

base::Status MovePageStateDir(const std::string& base, std::string_view from, std::string_view to) {
  const std::string a = TRY(PageStateDirPath(base, from));
  const std::string b = TRY(PageStateDirPath(base, to));
  TRY(AssertVersionsChain(base, a));
  TRY(AssertVersionsChain(base, b));
  struct stat st {};
  if (::lstat(a.c_str(), &st) != 0) return base::Ok();
  return MoveTree(base, a, b);
}

}  // namespace fernwick::served
