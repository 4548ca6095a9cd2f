// Recovery copies: a tab that holds edits it could not save parks a whole
// copy of its page on the host, so the edits outlive the tab and other tabs
// of the document find them; decisions on single edits of a copy (marks)
// are recorded beside it.
//
// The copies of a document live in "copies" inside its history folder: one
// file "<id>.html" per copy (written whole under a temporary name, then
// linked to its name, mode 0600, never replaced) and "index.json", {"<id>": {"time": ms, "done": [{"e","kind","at"}]}},
// rebuilt from the files on disk and replaced atomically at every change.
// Every route holds the document's write lock while it touches the folder.
#include "core/pages/tabs/live.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "core/pages/site/page_json_answer.h"
#include "core/pages/site/tables.h"
#include "core/history/versions/folder.h"
#include "core/history/versions/store.h"
#include "lib/base/encoding.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::server::live {

namespace {

constexpr std::string_view kCopiesFolder = "copies";
constexpr std::string_view kIndexFile = "index.json";
constexpr std::string_view kCopySuffix = ".html";
// Files being written (a copy or the index) before they take their names.
constexpr std::string_view kTempPrefix = ".fernwick-copy-";
constexpr size_t kMaxCopyBytes = 6 << 20;
constexpr int64_t kMaxCopiesBytes = 32 << 20;
constexpr size_t kMaxMarkBody = 64 << 10;
// An index larger than this is read as no marks.
constexpr int64_t kMaxIndexBytes = 16 << 20;

constexpr std::string_view kBadID = "a copy id is letters, digits, _ and -";
constexpr std::string_view kNoSuchCopy = "no such copy";
constexpr std::string_view kBadMark = "a mark is { e, kind }, with e an edit id";

// One decision on an edit of a copy.
struct CopyMark {
  std::string e;  // the edit id
  std::string kind;
  int64_t at = 0;
};

// One copy as listed.
struct CopyEntry {
  std::string id;
  int64_t time = 0;
  int64_t size = 0;
  std::vector<CopyMark> done;
};
using Copies = std::map<std::string, CopyEntry>;

int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

json::Value MarkJSON(const CopyMark& m) {
  return json::Value(
      json::Object{{"e", json::Value(m.e)}, {"kind", json::Value(m.kind)}, {"at", json::Value(m.at)}});
}

json::Value MarksJSON(const std::vector<CopyMark>& marks) {
  json::Array a;
  for (const auto& m : marks) a.push_back(MarkJSON(m));
  return json::Value(std::move(a));
}

json::Value EntryJSON(const CopyEntry& c) {
  return json::Value(json::Object{{"id", json::Value(c.id)},
                                  {"time", json::Value(c.time)},
                                  {"size", json::Value(c.size)},
                                  {"done", MarksJSON(c.done)}});
}

// The index rows: id -> {time, done}; false when the text does not decode.
bool DecodeIndex(std::string_view text, std::map<std::string, CopyEntry>* out) {
  auto v = json::Read(text);
  if (!v || !v->IsObject()) return false;
  for (const auto& [id, row] : v->object()) {
    if (!row.IsObject()) return false;
    CopyEntry e;
    if (const json::Value* t = row.object().Find("time")) {
      if (!t->IsNumber()) return false;
      auto n = t->number().ToInt64();
      if (!n) return false;
      e.time = *n;
    }
    if (const json::Value* d = row.object().Find("done"); d && !d->IsNull()) {
      if (!d->IsArray()) return false;
      for (const auto& m : d->array()) {
        if (!m.IsObject()) return false;
        CopyMark mark;
        const json::Value* me = m.object().Find("e");
        const json::Value* mk = m.object().Find("kind");
        const json::Value* ma = m.object().Find("at");
        if ((me && !me->IsString() && !me->IsNull()) || (mk && !mk->IsString() && !mk->IsNull())) return false;
        if (me && me->IsString()) mark.e = me->string();
        if (mk && mk->IsString()) mark.kind = mk->string();
        if (ma && !ma->IsNull()) {
          if (!ma->IsNumber()) return false;
          auto n = ma->number().ToInt64();
          if (!n) return false;
          mark.at = *n;
        }
        e.done.push_back(std::move(mark));
      }
    }
    (*out)[id] = std::move(e);
  }
  return true;
}

// The copies of the folder: files "<id>.html" (regular files with a valid
// id), with the index's time and marks, else the file's time and no marks.
// With sweep (the write routes, under the document's write lock, when no
// other write of the folder can be under way), temporary files a crash left
// are removed.
base::Result<Copies> ReadCopies(const versions::Folder& dir, const std::function<void(const base::Error&)>& bad_index,
                                bool sweep = false) {
  std::map<std::string, CopyEntry> index;
  auto text = dir.ReadRegular(kIndexFile, kMaxIndexBytes);
  if (!text) {
    if (!text.error().Is(base::kNotExist)) {
      if (text.error().Is(versions::kCodeTooLarge)) bad_index(text.error());
      else return std::unexpected(text.error());
    }
  } else if (!DecodeIndex(*text, &index)) {
    bad_index(base::Error("the index is not a table of copies"));
    index.clear();
  }
  Copies out;
  for (const std::string& name : TRY(dir.Names())) {
    if (sweep && name.starts_with(kTempPrefix)) {
      (void)dir.UnlinkIfExists(name);
      continue;
    }
    if (!name.ends_with(kCopySuffix)) continue;
    std::string id = name.substr(0, name.size() - kCopySuffix.size());
    if (!ValidCopyID(id)) continue;
    auto st = dir.Lstat(name);
    if (!st || !S_ISREG(st->st_mode)) continue;
    CopyEntry e;
    e.id = id;
    e.size = st->st_size;
    if (auto it = index.find(id); it != index.end()) {
      e.time = it->second.time;
      e.done = std::move(it->second.done);
    } else {
      e.time = int64_t(st->st_mtim.tv_sec) * 1000 + st->st_mtim.tv_nsec / 1000000;
    }
    out.emplace(id, std::move(e));
  }
  return out;
}

// Replaces index.json with the rows of copies: a temporary file, flushed,
// renamed over it, the folder flushed.
base::Status WriteCopiesIndex(const versions::Folder& dir, const Copies& copies) {
  json::Object rows;
  for (const auto& [id, c] : copies)
    rows.Set(id, json::Value(json::Object{{"time", json::Value(c.time)}, {"done", MarksJSON(c.done)}}));
  std::string text = TRY(json::Write(json::Value(std::move(rows)), json::GoNoHtmlOptions()));
  text.push_back('\n');
  const std::string tmp = std::string(kTempPrefix) + base::RandomHex(8) + ".tmp";
  TRY(dir.CreateExclusive(tmp, text, true));
  if (auto moved = dir.Rename(tmp, kIndexFile); !moved) {
    (void)dir.UnlinkIfExists(tmp);
    return moved;
  }
  return dir.Sync();
}

std::vector<const CopyEntry*> SortedCopies(const Copies& copies) {
  std::vector<const CopyEntry*> out;
  for (const auto& [id, c] : copies) out.push_back(&c);
  std::stable_sort(out.begin(), out.end(), [](const CopyEntry* a, const CopyEntry* b) { return a->time < b->time; });
  return out;
}

bool NoCopiesYet(const base::Error& e) { return e.Is(base::kNotExist) || e.Is(versions::kCodeNoHistory); }

}  // namespace

std::string Live::CopyKeyLocked(session::File& doc) const {
  if (!doc.HistoryKey().empty()) return doc.HistoryKey();
  bool minted = false;
  auto bytes = site_.ReadRegisteredFile(doc.Path());
  return site_.EnsureHistoryKeyLocked(doc, bytes ? *bytes : std::string(), &minted);
}

base::Result<versions::Folder> Live::CopiesRootLocked(session::File& doc, bool create) const {
  if (!site_.version_store()) return base::Fail(std::string(versions::kNoHistory), versions::kCodeNoHistory);
  const std::string key = CopyKeyLocked(doc);
  const std::string path = doc.Path();
  const std::string history = create ? TRY(site_.version_store()->Folder(key, path)) : TRY(site_.version_store()->ExistingFolder(key, path));
  versions::Folder root = TRY(versions::Folder::OpenPath(history));
  return root.OpenVerifiedChild(kCopiesFolder, create);
}

void Live::HandleCopies(http::ResponseWriter& w, http::Request& r) const {
  auto doc = site_.LookupSession(w, r);
  if (!doc) return;
  std::lock_guard<session::File> lock(*doc);
  auto dir = CopiesRootLocked(*doc, false);
  if (!dir) {
    if (NoCopiesYet(dir.error())) return WritePageJSON(w, 200, json::Value(json::Object{{"copies", json::Value(json::Array{})}}));
    Logf("Could not open the recovery copies of {}: {}", doc->Rel(), dir.error().message());
    return WritePageJSONError(w, 500, "could not read the copies");
  }
  auto copies = ReadCopies(*dir, [&](const base::Error& e) {
    Logf("The recovery copy index of {} is unreadable, reading it as no marks: {}", doc->Rel(), e.message());
  });
  if (!copies) {
    Logf("Could not read the recovery copies of {}: {}", doc->Rel(), copies.error().message());
    return WritePageJSONError(w, 500, "could not read the copies");
  }
  json::Array list;
  for (const CopyEntry* c : SortedCopies(*copies)) list.push_back(EntryJSON(*c));
  WritePageJSON(w, 200, json::Value(json::Object{{"copies", json::Value(std::move(list))}}));
}

void Live::HandleCopy(http::ResponseWriter& w, http::Request& r) const {
  auto doc = site_.LookupSession(w, r);
  if (!doc) return;
  const std::string id = r.PathValue("id");
  if (!ValidCopyID(id)) return WritePageJSONError(w, 400, kBadID);
  const std::string file = id + std::string(kCopySuffix);
  const std::string rel = doc->Rel();

  if (r.method == "GET" || r.method == "HEAD") {
    std::lock_guard<session::File> lock(*doc);
    auto dir = CopiesRootLocked(*doc, false);
    if (!dir) {
      if (NoCopiesYet(dir.error())) return WritePageJSONError(w, 404, kNoSuchCopy);
      Logf("Could not open the recovery copies of {}: {}", rel, dir.error().message());
      return WritePageJSONError(w, 500, "could not read the copy");
    }
    auto bytes = dir->ReadRegular(file, kMaxCopyBytes);
    if (!bytes) {
      if (bytes.error().Is(base::kNotExist)) return WritePageJSONError(w, 404, kNoSuchCopy);
      Logf("Could not read recovery copy {} of {}: {}", id, rel, bytes.error().message());
      return WritePageJSONError(w, 500, "could not read the copy");
    }
    w.header().Set("Content-Type", "text/html; charset=utf-8");
    w.header().Set("Cache-Control", "no-store");
    w.WriteHeader(200);
    if (r.method != "HEAD") (void)w.Write(*bytes);
    return;
  }

  // PUT: the body first, then the folder under the lock.
  auto body = ReadAtMost(r.body(), kMaxCopyBytes + 1);
  if (!body) return WritePageJSONError(w, 500, "could not read the copy");
  if (body->size() > kMaxCopyBytes) return WritePageJSONError(w, 413, "the copy does not fit");
  const int64_t size = static_cast<int64_t>(body->size());
  auto stored = json::Value(json::Object{{"id", json::Value(id)}, {"size", json::Value(size)}});
  std::lock_guard<session::File> lock(*doc);
  auto dir = CopiesRootLocked(*doc, true);
  if (!dir) {
    Logf("Could not open the recovery copies of {}: {}", rel, dir.error().message());
    return WritePageJSONError(w, 500, "could not store the copy");
  }
  auto copies = ReadCopies(
      *dir,
      [&](const base::Error& e) {
        Logf("The recovery copy index of {} is unreadable, reading it as no marks: {}", rel, e.message());
      },
      true);
  if (!copies) {
    Logf("Could not read the recovery copies of {}: {}", rel, copies.error().message());
    return WritePageJSONError(w, 500, "could not store the copy");
  }
  if (auto have = dir->ReadRegular(file, kMaxCopyBytes + 1); have) {
    if (*have == *body) return WritePageJSON(w, 200, stored);
    return WritePageJSONError(w, 409, "a different copy is stored under this id");
  } else if (!have.error().Is(base::kNotExist)) {
    Logf("Could not read recovery copy {} of {}: {}", id, rel, have.error().message());
    return WritePageJSONError(w, 500, "could not store the copy");
  }
  int64_t total = size;
  for (const auto& [cid, c] : *copies) total += c.size;
  if (total > kMaxCopiesBytes) return WritePageJSONError(w, 413, "the copy does not fit");
  // Written whole under a temporary name, flushed, then linked to its own
  // name (which fails when that exists): the copy's name never shows partial
  // bytes, even after a crash.
  const std::string tmp = std::string(kTempPrefix) + base::RandomHex(8) + ".tmp";
  base::Status written = dir->CreateExclusive(tmp, *body, true);
  if (written) {
    written = dir->Link(tmp, file);
    (void)dir->UnlinkIfExists(tmp);
    if (written) {
      written = dir->Sync();
      if (!written) (void)dir->UnlinkIfExists(file);
    }
  }
  if (!written) {
    Logf("Could not store recovery copy {} of {}: {}", id, rel, written.error().message());
    return WritePageJSONError(w, 500, "could not store the copy");
  }
  (*copies)[id] = CopyEntry{id, NowMillis(), size, {}};
  if (auto indexed = WriteCopiesIndex(*dir, *copies); !indexed)
    Logf("Stored recovery copy {} of {} without its index entry: {}", id, rel, indexed.error().message());
  // A history made at first open is kept for the copy.
  const std::string key = doc->HistoryKey();
  if (site_.version_store() && site_.version_store()->Provisional(key, doc->Path())) {
    if (auto kept = site_.version_store()->SetProvisional(key, doc->Path(), false); !kept)
      Logf("Could not keep the history of {} for its recovery copy: {}", rel, kept.error().message());
  }
  WritePageJSON(w, 201, stored);
}

void Live::HandleCopyDone(http::ResponseWriter& w, http::Request& r) const {
  auto doc = site_.LookupSession(w, r);
  if (!doc) return;
  const std::string id = r.PathValue("id");
  if (!ValidCopyID(id)) return WritePageJSONError(w, 400, kBadID);
  const std::string rel = doc->Rel();
  // The mark: {"e": an edit id (a JSON text), "kind": a text}; "at" is ours.
  auto body = ReadAtMost(r.body(), kMaxMarkBody);
  CopyMark mark;
  {
    auto v = body ? json::Read(*body) : base::Result<json::Value>(base::Fail("unread"));
    const json::Value* e = v && v->IsObject() ? v->object().Find("e") : nullptr;
    const json::Value* kind = v && v->IsObject() ? v->object().Find("kind") : nullptr;
    if (!e || !e->IsString() || e->string().empty() || !kind || !kind->IsString() || kind->string().empty())
      return WritePageJSONError(w, 400, kBadMark);
    mark.e = e->string();
    mark.kind = kind->string();
  }
  std::lock_guard<session::File> lock(*doc);
  auto dir = CopiesRootLocked(*doc, false);
  if (!dir) {
    if (NoCopiesYet(dir.error())) return WritePageJSONError(w, 404, kNoSuchCopy);
    Logf("Could not open the recovery copies of {}: {}", rel, dir.error().message());
    return WritePageJSONError(w, 500, "could not record the decision");
  }
  auto copies = ReadCopies(
      *dir,
      [&](const base::Error& e) {
        Logf("The recovery copy index of {} is unreadable, reading it as no marks: {}", rel, e.message());
      },
      true);
  if (!copies) return WritePageJSONError(w, 500, "could not read the copies");
  auto it = copies->find(id);
  if (it == copies->end()) return WritePageJSONError(w, 404, kNoSuchCopy);
  auto answer = [&] {
    return json::Value(json::Object{{"id", json::Value(id)}, {"done", MarksJSON(it->second.done)}});
  };
  for (const CopyMark& m : it->second.done) {
    if (m.kind == mark.kind && m.e == mark.e) return WritePageJSON(w, 200, answer());
  }
  mark.at = NowMillis();
  it->second.done.push_back(std::move(mark));
  if (auto indexed = WriteCopiesIndex(*dir, *copies); !indexed) {
    Logf("Could not record a decision on recovery copy {} of {}: {}", id, rel, indexed.error().message());
    return WritePageJSONError(w, 500, "could not record the decision");
  }
  WritePageJSON(w, 200, answer());
}

}  // namespace fernwick::server::live
