#include "core/served/guard/records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/history/loss_guard/client_event.h"
#include "core/history/loss_guard/island.h"
#include "core/history/loss_guard/island_decode.h"
#include "core/history/loss_guard/island_extractor.h"
#include "core/history/loss_guard/measures.h"
#include "core/history/loss_guard/records_json.h"
#include "core/served/storage/atomic_write.h"
#include "core/served/storage/dir_chain.h"
#include "core/served/storage/version_files.h"
#include "core/served/storage/version_name.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/json/decode.h"
#include "lib/json/reader.h"
#include "lib/json/token_reader.h"
#include "lib/json/writer.h"

namespace fernwick::servedguard {
namespace {

namespace fp = base::filepath;

base::Result<std::string> Contained(const std::string& base, const std::string& rel, std::string_view refusal) {
  const std::string root = fp::Clean(base);
  const std::string path = fp::Clean(fp::Join(base, rel));
  if (!path.starts_with(root + "/")) return base::Fail(std::string(refusal), base::kOutside);
  if (auto chain = served::AssertFileChain(base, path); !chain)
    return base::Fail(base::Error(std::string(refusal), base::kOutside));
  return path;
}

void AppendText(std::string* out, std::string_view text) { json::AppendQuoted(out, text, json::Style::kGo, true); }

// An island member's raw text; a value that is not an object is dropped.
base::Result<std::string> IslandText(const json::Value* v) {
  if (v == nullptr || v->IsNull() || !v->AsObject()) return std::string();
  return TRY_WRAP(json::Write(*v), "servedguard: island");
}

template <typename T>
base::Result<T> Field(const json::Object& o, std::string_view key, T fallback) {
  const json::Value* v = o.Find(key);
  if (v == nullptr || v->IsNull()) return fallback;
  T out{};
  if (auto st = json::Decode(*v, &out); !st) return base::FailWrap(fmt::format("servedguard: {}", key), st.error());
  return out;
}

// Creates or truncates path (never through a link) and writes the pieces
// one after another.
base::Status WriteNoFollow(const std::string& path, std::initializer_list<std::string_view> pieces) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return base::FailErrno("servedguard: open " + path, errno);
  for (std::string_view bytes : pieces) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        return base::FailErrno("servedguard: write " + path, err);
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  if (::close(fd) != 0) return base::FailErrno("servedguard: close " + path, errno);
  return base::Ok();
}

// Makes path's folder inside base and checks the real chain again after.
base::Status PrepareFolder(const std::string& base, const std::string& path, std::string_view refusal) {
  TRY(base::MkdirAll(fp::Dir(path), 0777));
  if (auto chain = served::AssertFileChain(base, path); !chain)
    return base::Fail(base::Error(std::string(refusal), base::kOutside));
  return base::Ok();
}

// Records this process wrote or read last, by path and the file's identity
// (device, inode, size, modification time): a record still showing that
// identity is the one remembered, and is not read and decoded again. Every
// replacement is a rename, so a changed record always shows a new identity.
struct RecordMemo {
  std::string path;
  struct stat st {};
  std::shared_ptr<const GuardRecord> record;
};

constexpr size_t kRecordMemoEntries = 4;
// Records up to this size are compared with the file before being written.
constexpr size_t kUnchangedCheckBytes = 4096;

std::mutex& MemoMu() {
  static std::mutex mu;
  return mu;
}
std::deque<RecordMemo>& Memo() {
  static std::deque<RecordMemo> memo;
  return memo;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::shared_ptr<const GuardRecord> Remembered(const std::string& path, const struct stat& st) {
  std::lock_guard<std::mutex> l(MemoMu());
  for (const auto& m : Memo())
    if (m.path == path && SameFile(m.st, st)) return m.record;
  return nullptr;
}

void RememberRecord(const std::string& path, const struct stat& st, std::shared_ptr<const GuardRecord> r) {
  std::lock_guard<std::mutex> l(MemoMu());
  auto& memo = Memo();
  for (auto it = memo.begin(); it != memo.end(); ++it) {
    if (it->path == path) {
      memo.erase(it);
      break;
    }
  }
  memo.push_front({path, st, std::move(r)});
  while (memo.size() > kRecordMemoEntries) memo.pop_back();
}

// Whether a record names the baseline's version in place of its data:
// when a version of the page it was read from is kept and the data is large
// (or was left unwritten for that reason).
bool BaselineByVersion(const dataguard::Baseline& b) {
  return !b.Version.empty() && (b.Data.empty() || b.Data.size() >= kInlineBaselineBytes);
}

// Adds the JSON size of v, roughly, to *bytes until it reaches limit.
void Measure(const dataapi::Value& v, size_t limit, size_t* bytes) {
  *bytes += 4;
  if (v.IsText()) {
    *bytes += v.text().size();
  } else if (v.IsList()) {
    for (const dataapi::Value& e : v.list()) {
      if (*bytes >= limit) return;
      Measure(e, limit, bytes);
    }
  } else if (v.IsObject()) {
    for (const dataapi::Member& m : v.object().Members()) {
      if (*bytes >= limit) return;
      *bytes += m.key.size();
      Measure(m.value, limit, bytes);
    }
  }
}

}  // namespace

bool LargeBaseline(const dataapi::Value& island) {
  size_t bytes = 0;
  Measure(island, kInlineBaselineBytes, &bytes);
  return bytes >= kInlineBaselineBytes;
}

std::optional<dataguard::Baseline> BaselineFromVersion(const std::string& base, const std::string& name,
                                                       const dataguard::Baseline& by) {
  if (!served::IsVersionName(by.Version) || !by.Version.ends_with(".html")) return std::nullopt;
  const std::string folder = fp::Join(fp::Join(base, served::kVersionsDir), served::BackupSiteName(name));
  if (!served::AssertVersionsChain(base, folder)) return std::nullopt;
  auto page = dataguard::ReadGuardFile(folder, by.Version, dataguard::kGuardFileLimit);
  if (!page) return std::nullopt;
  static const dataguard::IslandExtractor extractor;
  auto island = extractor.Extract(*page);
  if (!island || !*island) return std::nullopt;
  auto made = NewGuardBaseline(*island, by.At);
  if (!made || made->Hash != by.Hash || made->Data.empty()) return std::nullopt;
  made->Version = by.Version;
  return made;
}

std::string GuardKey(const std::string& base, const std::string& name) { return base + "::" + name; }

base::Result<std::string> ResolveGuardPath(const std::string& base, const std::string& name) {
  return Contained(base, std::string(kGuardDir) + "/" + served::BackupSiteName(name) + ".json", kGuardEscapes);
}

base::Result<std::string> RecoverHTMLPath(const std::string& base, const std::string& name) {
  return Contained(base, std::string(kGuardDir) + "/" + served::BackupSiteName(name) + ".recover.html",
                   kRecoverEscapes);
}

namespace {

// The record's text in two parts around the baseline's data when that is
// written as it stands (compact, not empty), so that a large baseline is
// not copied into the text; else the whole text in head.
struct RecordParts {
  std::string head;
  std::string_view data;
  std::string tail;
};

RecordParts EncodeParts(const GuardRecord& r, const std::string& recover_path) {
  RecordParts parts;
  std::string out = "{\"baseline\":";
  if (r.Base) {
    out.append("{\"data\":");
    const bool by_version = BaselineByVersion(*r.Base);
    if (by_version) {
      out.append("null");
    } else if (r.Base->DataCompact && !r.Base->Data.empty()) {
      parts.head = std::move(out);
      parts.data = r.Base->Data;
      out.clear();
    } else {
      dataguard::AppendIslandMember(&out, r.Base->Data, r.Base->DataCompact);
    }
    out.append(",\"hash\":");
    AppendText(&out, r.Base->Hash);
    out.append(",\"at\":" + std::to_string(r.Base->At));
    if (by_version) {
      out.append(",\"version\":");
      AppendText(&out, r.Base->Version);
    }
    out.append("}");
  } else {
    out.append("null");
  }
  out.append(",\"uiWorkPending\":");
  out.append(r.UIWorkPending ? "true" : "false");
  out.append(",\"event\":");
  if (r.Pending) {
    const auto& e = *r.Pending;
    out.append("{\"id\":");
    AppendText(&out, e.ID);
    out.append(",\"recoverableData\":");
    dataguard::AppendIslandMember(&out, e.RecoverableData, e.RecoverableCompact);
    out.append(",\"recoverableHtmlBackup\":");
    if (e.HasRecoverCopy)
      AppendText(&out, recover_path);
    else
      out.append("null");
    out.append(",\"firstDetectedAt\":" + std::to_string(e.FirstDetectedAt));
    out.append(",\"lastWriteAt\":" + std::to_string(e.LastWriteAt));
    out.append(",\"lossSummary\":");
    (void)json::Append(&out, dataguard::LossSummaryJSON(e.Summary));
    out.append(",\"status\":");
    AppendText(&out, e.Status);
    if (!e.Reason.empty()) {
      out.append(",\"reason\":");
      AppendText(&out, e.Reason);
    }
    if (!e.Typed.empty()) {
      out.append(",\"typed\":");
      (void)json::Append(&out, dataguard::TypedListJSON(e.Typed));
    }
    out.append("}");
  } else {
    out.append("null");
  }
  out.append(",\"status\":");
  AppendText(&out, r.Status.empty() ? "none" : r.Status);
  if (!r.LastSeenHash.empty()) {
    out.append(",\"lastSeen\":");
    AppendText(&out, r.LastSeenHash);
  }
  if (!r.Typed.empty()) {
    out.append(",\"typed\":");
    (void)json::Append(&out, dataguard::TypedListJSON(r.Typed));
  }
  out.append("}");
  if (parts.data.empty()) {
    parts.head = std::move(out);
  } else {
    parts.tail = std::move(out);
  }
  return parts;
}

}  // namespace

std::string EncodeRecord(const GuardRecord& r, const std::string& recover_path) {
  RecordParts parts = EncodeParts(r, recover_path);
  std::string out;
  out.reserve(parts.head.size() + parts.data.size() + parts.tail.size());
  out.append(parts.head).append(parts.data).append(parts.tail);
  return out;
}

base::Result<GuardRecord> DecodeRecord(std::string_view text) {
  const json::Value v = TRY_WRAP(json::Read(text), "servedguard: record");
  auto o = v.AsObject();
  if (!o) return base::Fail("servedguard: record is not an object");
  const json::Object& rec = **o;
  GuardRecord r;
  if (const json::Value* b = rec.Find("baseline"); b && !b->IsNull()) {
    auto bo = b->AsObject();
    if (!bo) return base::Fail("servedguard: baseline is not an object");
    dataguard::Baseline base;
    base.Data = TRY(IslandText((*bo)->Find("data")));
    base.DataCompact = true;
    base.Hash = TRY(Field<std::string>(**bo, "hash", ""));
    base.At = TRY(Field<int64_t>(**bo, "at", 0));
    if (base.Data.empty()) base.Version = TRY(Field<std::string>(**bo, "version", ""));
    r.Base = std::move(base);
  }
  r.UIWorkPending = TRY(Field<bool>(rec, "uiWorkPending", false));
  if (const json::Value* e = rec.Find("event"); e && !e->IsNull()) {
    auto eo = e->AsObject();
    if (!eo) return base::Fail("servedguard: event is not an object");
    const json::Object& ev = **eo;
    dataguard::Event out;
    out.ID = TRY(Field<std::string>(ev, "id", ""));
    out.RecoverableData = TRY(IslandText(ev.Find("recoverableData")));
    out.RecoverableCompact = true;
    const json::Value* copy = ev.Find("recoverableHtmlBackup");
    out.HasRecoverCopy = copy && copy->AsString().has_value();
    out.FirstDetectedAt = TRY(Field<int64_t>(ev, "firstDetectedAt", 0));
    out.LastWriteAt = TRY(Field<int64_t>(ev, "lastWriteAt", 0));
    if (const json::Value* l = ev.Find("lossSummary"); l && l->AsObject()) {
      const json::Object& lo = **l->AsObject();
      out.Summary.Provenance = TRY(Field<std::string>(lo, "provenance", ""));
      out.Summary.DestroyedAtoms = TRY(Field<int64_t>(lo, "destroyedAtoms", 0));
      out.Summary.RemovedItems = TRY(Field<int64_t>(lo, "removedItems", 0));
      out.Summary.ModifiedAtoms = TRY(Field<int64_t>(lo, "modifiedAtoms", 0));
      out.Summary.Paths = TRY(Field<std::vector<std::string>>(lo, "paths", {}));
    }
    out.Status = TRY(Field<std::string>(ev, "status", ""));
    out.Reason = TRY(Field<std::string>(ev, "reason", ""));
    if (const json::Value* t = ev.Find("typed"); t && !t->IsNull()) out.Typed = TRY(dataguard::TypedListFromJSON(*t));
    r.Pending = std::move(out);
  }
  r.Status = TRY(Field<std::string>(rec, "status", ""));
  r.LastSeenHash = TRY(Field<std::string>(rec, "lastSeen", ""));
  if (const json::Value* t = rec.Find("typed"); t && !t->IsNull()) r.Typed = TRY(dataguard::TypedListFromJSON(*t));
  return r;
}

base::Result<GuardRecord> ReadGuard(const std::string& base, const std::string& name) {
  std::shared_ptr<const GuardRecord> r = TRY(ReadGuardShared(base, name));
  return GuardRecord(*r);
}

base::Result<std::shared_ptr<const GuardRecord>> ReadGuardShared(const std::string& base, const std::string& name) {
  const std::string path = TRY(ResolveGuardPath(base, name));
  struct stat before {};
  const bool stamped = ::lstat(path.c_str(), &before) == 0 && S_ISREG(before.st_mode);
  if (stamped) {
    if (auto known = Remembered(path, before)) return known;
  }
  const std::string text = TRY(dataguard::ReadGuardFile(fp::Dir(path), fp::Base(path), dataguard::kGuardFileLimit));
  GuardRecord decoded = TRY(DecodeRecord(text));
  if (decoded.Base && decoded.Base->Data.empty() && !decoded.Base->Version.empty()) {
    // A baseline named by its version is made again from that page, and
    // only when it is the very baseline recorded; else the record has none.
    auto made = BaselineFromVersion(base, name, *decoded.Base);
    if (made)
      decoded.Base = std::move(*made);
    else
      decoded.Base.reset();
  }
  auto r = std::make_shared<const GuardRecord>(std::move(decoded));
  struct stat after {};
  if (stamped && ::lstat(path.c_str(), &after) == 0 && SameFile(before, after)) RememberRecord(path, after, r);
  return r;
}

base::Status PrepareGuardFolder(const std::string& base, const std::string& name) {
  const std::string folder = fp::Dir(fp::Join(base, std::string(kGuardDir) + "/" + served::BackupSiteName(name)));
  struct stat st {};
  if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return base::Ok();
  const std::string path = TRY(ResolveGuardPath(base, name));
  return PrepareFolder(base, path, kGuardEscapes);
}

base::Status WriteGuard(const std::string& base, const std::string& name, GuardRecord r) {
  const std::string key = GuardKey(base, name);
  if (r.Base && r.LastSeenHash.empty()) {
    if (auto digest = seen::TakeUnstamped(key)) r.LastSeenHash = *digest;
  }
  const std::string path = TRY(ResolveGuardPath(base, name));
  // The path's check saw every folder of the chain when the record's folder
  // is there (a real folder, not a link): it is made, and checked again,
  // only when missing.
  struct stat folder {};
  if (::lstat(fp::Dir(path).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
    TRY(PrepareFolder(base, path, kGuardEscapes));
  const std::string temp = path + ".tmp";
  // The recovered copy's path is named only by a record that has one.
  const std::string recover_path =
      r.Pending && r.Pending->HasRecoverCopy ? TRY(RecoverHTMLPath(base, name)) : std::string();
  const RecordParts parts = EncodeParts(r, recover_path);
  // A small record whose file already holds exactly its text (a page
  // without data saved again) is left as it is.
  const size_t size = parts.head.size() + parts.data.size() + parts.tail.size();
  struct stat held {};
  if (size <= kUnchangedCheckBytes && ::lstat(path.c_str(), &held) == 0 && S_ISREG(held.st_mode) &&
      static_cast<size_t>(held.st_size) == size) {
    auto text = dataguard::ReadGuardFile(fp::Dir(path), fp::Base(path), size);
    struct stat after {};
    if (text && text->size() == size && std::string_view(*text).substr(0, parts.head.size()) == parts.head &&
        std::string_view(*text).substr(parts.head.size(), parts.data.size()) == parts.data &&
        std::string_view(*text).substr(parts.head.size() + parts.data.size()) == parts.tail &&
        ::lstat(path.c_str(), &after) == 0 && SameFile(held, after)) {
      RememberRecord(path, after, std::make_shared<const GuardRecord>(std::move(r)));
      return base::Ok();
    }
  }
  TRY(WriteNoFollow(temp, {parts.head, parts.data, parts.tail}));
  struct stat st {};
  const bool stamped = ::lstat(temp.c_str(), &st) == 0;
  if (auto moved = served::RenameUnsynced(temp, path); !moved)
    return base::FailWrap("servedguard: rename " + temp, moved.error());
  if (stamped) RememberRecord(path, st, std::make_shared<const GuardRecord>(std::move(r)));
  return base::Ok();
}

base::Result<std::string> WriteRecoverCopy(const std::string& base, const std::string& name, std::string_view bytes) {
  const std::string path = TRY(RecoverHTMLPath(base, name));
  TRY(PrepareFolder(base, path, kRecoverEscapes));
  // Replaced through a rename so the copy is never seen half-written.
  const std::string temp = path + ".tmp";
  TRY(WriteNoFollow(temp, {bytes}));
  if (::rename(temp.c_str(), path.c_str()) != 0) return base::FailErrno("servedguard: rename " + temp, errno);
  return path;
}

base::Result<std::string> ReadRecoverCopy(const std::string& base, const std::string& name) {
  const std::string path = TRY(RecoverHTMLPath(base, name));
  return dataguard::ReadGuardFile(fp::Dir(path), fp::Base(path), dataguard::kGuardFileLimit);
}

void WithGuardLock(const std::string& key, const std::function<void()>& fn) {
  static std::mutex table_mu;
  static std::unordered_map<std::string, std::unique_ptr<std::mutex>> table;
  std::mutex* mu = nullptr;
  {
    std::lock_guard<std::mutex> l(table_mu);
    auto& slot = table[key];
    if (!slot) slot = std::make_unique<std::mutex>();
    mu = slot.get();
  }
  std::lock_guard<std::mutex> held(*mu);
  fn();
}

std::optional<dataguard::Baseline> NewGuardBaseline(const std::optional<dataapi::Value>& island, int64_t at) {
  if (!island) return std::nullopt;
  const dataapi::Value stored = dataguard::StoredIsland(*island);
  dataguard::Baseline b;
  b.Hash = dataguard::IslandHash(stored);
  b.At = at;
  if (stored.IsObject()) {
    if (dataapi::MarshalTo(&b.Data, stored, /*escape_html=*/true))
      b.DataCompact = true;
    else
      b.Data.clear();
  }
  return b;
}

std::string GuardSHA256(std::string_view bytes) { return base::Sha256Hex(bytes); }

namespace seen {
namespace {
struct Board {
  std::mutex mu;
  std::map<std::string, std::string> pending;
  std::map<std::string, std::string> unstamped;
};
Board& TheBoard() {
  static Board b;
  return b;
}
}  // namespace

void SetPending(const std::string& key, const std::string& digest) {
  std::lock_guard<std::mutex> l(TheBoard().mu);
  TheBoard().pending[key] = digest;
}
std::string PendingFor(const std::string& key) {
  std::lock_guard<std::mutex> l(TheBoard().mu);
  auto it = TheBoard().pending.find(key);
  return it == TheBoard().pending.end() ? "" : it->second;
}
void ClearPending(const std::string& key, const std::string& digest) {
  std::lock_guard<std::mutex> l(TheBoard().mu);
  auto it = TheBoard().pending.find(key);
  if (it != TheBoard().pending.end() && it->second == digest) TheBoard().pending.erase(it);
}
void SetUnstamped(const std::string& key, const std::string& digest) {
  std::lock_guard<std::mutex> l(TheBoard().mu);
  TheBoard().unstamped[key] = digest;
}
std::optional<std::string> TakeUnstamped(const std::string& key) {
  std::lock_guard<std::mutex> l(TheBoard().mu);
  auto it = TheBoard().unstamped.find(key);
  if (it == TheBoard().unstamped.end()) return std::nullopt;
  std::string d = std::move(it->second);
  TheBoard().unstamped.erase(it);
  return d;
}
void DeleteUnstamped(const std::string& key) {
  std::lock_guard<std::mutex> l(TheBoard().mu);
  TheBoard().unstamped.erase(key);
}
}  // namespace seen

std::string NewestVersionPath(const std::string& base, const std::string& name) {
  for (std::string_view dir : {served::kVersionsDir, std::string_view("sites-versions")}) {
    const std::string folder = fp::Join(fp::Join(base, dir), served::BackupSiteName(name));
    if (!served::AssertVersionsChain(base, folder)) continue;
    std::vector<served::VersionEntry> entries;
    for (auto& v : served::ListVersions(folder))
      if (v.Name.ends_with(".html")) entries.push_back(std::move(v));
    if (!entries.empty()) return entries.front().Full;
  }
  return "";
}

}  // namespace fernwick::servedguard
