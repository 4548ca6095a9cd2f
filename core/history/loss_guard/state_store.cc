// Guard state file and recover copy: encoding, bounded reads, atomic writes
// and setting an unreadable state file aside.
#include "core/history/loss_guard/state_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <fmt/core.h>

#include "core/history/loss_guard/records_json.h"
#include "lib/base/digit_patch.h"
#include "lib/base/file_util.h"
#include "lib/json/reader.h"
#include "lib/json/token_reader.h"
#include "lib/json/writer.h"

namespace fernwick::dataguard {
namespace {

base::WriteOptions GuardWrite() {
  base::WriteOptions o;
  o.temp_prefix = std::string(kTempPrefix);
  return o;
}

// A temporary file of a replacement: the prefix and 16 lower-case hex digits.
bool IsLeftover(std::string_view name) {
  if (!name.starts_with(kTempPrefix) || name.size() != kTempPrefix.size() + 16) return false;
  for (char c : name.substr(kTempPrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The version store's code for a page without a history folder yet.
constexpr std::string_view kVersionsNoHistory = "versions_no_history";

base::Result<std::string> RawText(const json::Value* v) {
  if (v == nullptr || v->IsNull()) return std::string();
  return TRY_WRAP(json::Write(*v), "dataguard: raw member");
}

base::Result<int64_t> Int(const json::Object& o, std::string_view key) {
  const json::Value* v = o.Find(key);
  if (v == nullptr || v->IsNull()) return int64_t{0};
  if (v->kind() != json::Kind::kNumber) return base::Failf("dataguard: {} is not a number", key);
  return TRY_WRAP(v->number().ToInt64(), "dataguard: number");
}

base::Result<std::string> TextField(const json::Object& o, std::string_view key) {
  const json::Value* v = o.Find(key);
  if (v == nullptr || v->IsNull()) return std::string();
  auto s = v->AsString();
  if (!s) return base::Failf("dataguard: {} is not a text", key);
  return std::string(*s);
}

base::Result<bool> Bool(const json::Object& o, std::string_view key) {
  const json::Value* v = o.Find(key);
  if (v == nullptr || v->IsNull()) return false;
  auto b = v->AsBool();
  if (!b) return base::Failf("dataguard: {} is not true or false", key);
  return *b;
}

base::Result<const json::Object*> Obj(const json::Value& v, std::string_view what) {
  auto o = v.AsObject();
  if (!o) return base::Failf("dataguard: {} is not an object", what);
  return *o;
}

base::Result<std::vector<TypedValue>> TypedOf(const json::Object& o) {
  const json::Value* v = o.Find("typed");
  if (v == nullptr || v->IsNull()) return std::vector<TypedValue>{};
  return TypedListFromJSON(*v);
}

base::Result<std::optional<std::string>> OpenFolder(const StateStore::RootFn& root, std::string_view key,
                                                   std::string_view path) {
  auto dir = root(key, path);
  if (!dir) {
    if (dir.error().Is(base::kNotExist) || dir.error().Is(kVersionsNoHistory)) return std::nullopt;
    return std::unexpected(dir.error());
  }
  return std::optional<std::string>(*dir);
}

// Gives from the name to as well, never replacing a file named to: a hard
// link, or on file systems without hard links a rename that refuses a taken
// name. 0 or an errno value.
int KeepUnder(const std::string& from, const std::string& to, const LinkFn& link) {
  if ((link ? link(from.c_str(), to.c_str()) : ::link(from.c_str(), to.c_str())) == 0) return 0;
  int err = errno;
  if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != EMLINK) return err;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  return errno;
}

}  // namespace

base::Status SetAsideState(const std::string& dir, const LinkFn& link) {
  std::string from = dir + "/" + std::string(kStateFileName);
  std::string base_name = from + std::string(kCorruptSuffix) + std::to_string(std::time(nullptr));
  std::string to = base_name;
  for (int n = 1;; ++n) {
    int err = KeepUnder(from, to, link);
    if (err == 0) return {};
    if (err != EEXIST) return base::FailErrno("dataguard: set aside state", err);
    to = base_name + "-" + std::to_string(n);
  }
}

namespace {

void AppendText(std::string* out, std::string_view text) { json::AppendQuoted(out, text, json::Style::kGo, true); }

void AppendJSON(std::string* out, const json::Value& v) { (void)json::Append(out, v); }

}  // namespace

void AppendIslandMember(std::string* out, const std::string& raw, bool compact) {
  if (raw.empty()) {
    out->append("null");
    return;
  }
  if (compact) {
    out->append(raw);
    return;
  }
  auto rewritten = json::Compact(raw, /*escape_html=*/true);
  out->append(rewritten ? *rewritten : std::string("null"));
}

// Written member by member so that the raw members (a whole island each)
// are copied once instead of being decoded and written again.
base::Result<std::string> EncodeState(const State& s) {
  std::string out;
  out.reserve(64 + (s.Base ? s.Base->Data.size() : 0) + (s.Pending ? s.Pending->RecoverableData.size() : 0));
  out.append("{\"version\":");
  out.append(std::to_string(s.Version == 0 ? int64_t{1} : s.Version));
  if (s.Base) {
    out.append(",\"baseline\":{\"data\":");
    AppendIslandMember(&out, s.Base->Data, s.Base->DataCompact);
    out.append(",\"hash\":");
    AppendText(&out, s.Base->Hash);
    out.append(",\"at\":");
    out.append(std::to_string(s.Base->At));
    out.push_back('}');
  }
  out.append(",\"uiWorkPending\":");
  out.append(s.UIWorkPending ? "true" : "false");
  if (s.Pending) {
    const Event& e = *s.Pending;
    out.append(",\"event\":{\"id\":");
    AppendText(&out, e.ID);
    out.append(",\"recoverableData\":");
    AppendIslandMember(&out, e.RecoverableData, e.RecoverableCompact);
    out.append(",\"hasRecoverCopy\":");
    out.append(e.HasRecoverCopy ? "true" : "false");
    out.append(",\"firstDetectedAt\":");
    out.append(std::to_string(e.FirstDetectedAt));
    out.append(",\"lastWriteAt\":");
    out.append(std::to_string(e.LastWriteAt));
    json::Object ls;
    ls.Set("provenance", json::Value(e.Summary.Provenance));
    ls.Set("destroyedAtoms", json::Value(e.Summary.DestroyedAtoms));
    ls.Set("removedItems", json::Value(e.Summary.RemovedItems));
    ls.Set("modifiedAtoms", json::Value(e.Summary.ModifiedAtoms));
    json::Array paths;
    for (const auto& p : e.Summary.Paths) paths.emplace_back(p);
    ls.Set("paths", json::Value(std::move(paths)));
    out.append(",\"lossSummary\":");
    AppendJSON(&out, json::Value(std::move(ls)));
    out.append(",\"status\":");
    AppendText(&out, e.Status);
    if (!e.Reason.empty()) {
      out.append(",\"reason\":");
      AppendText(&out, e.Reason);
    }
    if (!e.Typed.empty()) {
      out.append(",\"typed\":");
      AppendJSON(&out, TypedListJSON(e.Typed));
    }
    out.push_back('}');
  }
  if (!s.Status.empty()) {
    out.append(",\"status\":");
    AppendText(&out, s.Status);
  }
  if (!s.LastSeenHash.empty()) {
    out.append(",\"lastSeenHash\":");
    AppendText(&out, s.LastSeenHash);
  }
  if (!s.Typed.empty()) {
    out.append(",\"typed\":");
    AppendJSON(&out, TypedListJSON(s.Typed));
  }
  out.push_back('}');
  return out;
}

base::Result<State> DecodeState(std::string_view text) {
  json::Value v = TRY_WRAP(json::Read(text), "dataguard: state");
  const json::Object* o = TRY(Obj(v, "state"));
  State s;
  s.Version = TRY(Int(*o, "version"));
  if (s.Version != 1) return base::Failf("dataguard: state version {}", s.Version);
  if (const json::Value* b = o->Find("baseline"); b != nullptr && !b->IsNull()) {
    const json::Object* bo = TRY(Obj(*b, "baseline"));
    Baseline base;
    base.Data = TRY(RawText(bo->Find("data")));
    base.DataCompact = true;
    base.Hash = TRY(TextField(*bo, "hash"));
    base.At = TRY(Int(*bo, "at"));
    s.Base = std::move(base);
  }
  s.UIWorkPending = TRY(Bool(*o, "uiWorkPending"));
  if (const json::Value* e = o->Find("event"); e != nullptr && !e->IsNull()) {
    const json::Object* eo = TRY(Obj(*e, "event"));
    Event ev;
    ev.ID = TRY(TextField(*eo, "id"));
    ev.RecoverableData = TRY(RawText(eo->Find("recoverableData")));
    ev.RecoverableCompact = true;
    ev.HasRecoverCopy = TRY(Bool(*eo, "hasRecoverCopy"));
    ev.FirstDetectedAt = TRY(Int(*eo, "firstDetectedAt"));
    ev.LastWriteAt = TRY(Int(*eo, "lastWriteAt"));
    if (const json::Value* l = eo->Find("lossSummary"); l != nullptr && !l->IsNull()) {
      const json::Object* lo = TRY(Obj(*l, "lossSummary"));
      ev.Summary.Provenance = TRY(TextField(*lo, "provenance"));
      ev.Summary.DestroyedAtoms = TRY(Int(*lo, "destroyedAtoms"));
      ev.Summary.RemovedItems = TRY(Int(*lo, "removedItems"));
      ev.Summary.ModifiedAtoms = TRY(Int(*lo, "modifiedAtoms"));
      if (const json::Value* p = lo->Find("paths"); p != nullptr && !p->IsNull()) {
        const json::Array* arr = TRY_WRAP(p->AsArray(), "dataguard: paths");
        for (const auto& item : *arr) {
          auto t = item.AsString();
          if (!t) return base::Fail("dataguard: paths holds a non-text");
          ev.Summary.Paths.emplace_back(*t);
        }
      }
    }
    ev.Status = TRY(TextField(*eo, "status"));
    ev.Reason = TRY(TextField(*eo, "reason"));
    ev.Typed = TRY(TypedOf(*eo));
    s.Pending = std::move(ev);
  }
  s.Status = TRY(TextField(*o, "status"));
  s.LastSeenHash = TRY(TextField(*o, "lastSeenHash"));
  s.Typed = TRY(TypedOf(*o));
  return s;
}

base::Result<std::string> ReadGuardFile(const std::string& folder, std::string_view name, size_t limit) {
  std::string p = folder + "/" + std::string(name);
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return base::FailErrno(fmt::format("dataguard: {}", name), errno);
  if (!S_ISREG(st.st_mode)) return base::Failf("dataguard: {} is not a regular file", name);
  int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return base::FailErrno(fmt::format("dataguard: {}", name), errno);
  std::string out;
  auto done = [&](base::Result<std::string> r) { ::close(fd); return r; };
  if (::fstat(fd, &st) != 0) return done(base::FailErrno(fmt::format("dataguard: {}", name), errno));
  if (!S_ISREG(st.st_mode)) return done(base::Failf("dataguard: {} is not a regular file", name));
  if (static_cast<uint64_t>(st.st_size) > limit)
    return done(base::Failf("dataguard: {} is larger than {} bytes", name, limit));
  char buf[65536];
  while (out.size() < limit) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done(base::FailErrno(fmt::format("dataguard: {}", name), errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return done(std::move(out));
}

base::Result<State> StateStore::Read(std::string_view key, std::string_view path) const {
  auto dir = TRY(OpenFolder(root_, key, path));
  if (!dir) return State{};
  auto text = ReadGuardFile(*dir, kStateFileName, kGuardFileLimit);
  if (!text) {
    if (text.error().Is(base::kNotExist)) return State{};
    return std::unexpected(text.error());
  }
  auto s = DecodeState(*text);
  if (!s) {
    std::string line = fmt::format("dataguard: ignoring unreadable state for {}", path);
    if (log_) {
      log_(line);
    } else {
      fmt::print(stderr, "{}\n", line);
    }
    return State{};
  }
  return *s;
}

namespace {

// The stamp of a plain file; nullopt when it is missing or not plain.
std::optional<FileStamp> StampOf(const std::string& file) {
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                   static_cast<int64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace

base::Status StateStore::Write(std::string_view key, std::string_view path, const std::optional<State>& s) const {
  const std::optional<WrittenState> none;
  TRY(WriteStamped(key, path, s.value_or(State{}), none));
  return {};
}

base::Result<std::optional<FileStamp>> StateStore::Stamp(std::string_view key, std::string_view path) const {
  auto dir = TRY(OpenFolder(root_, key, path));
  if (!dir) return std::optional<FileStamp>();
  return StampOf(*dir + "/" + std::string(kStateFileName));
}

namespace {

// The longest run of digits written in place: a content hash.
constexpr size_t kPatchMost = 64;

// Writes bytes over file at offset when the file still is the one stamped
// (ours), and flushes them; the new stamp, or nullopt when the file is
// another or a step failed (the caller then replaces the file).
std::optional<FileStamp> PatchInPlace(const std::string& file, const FileStamp& ours, size_t offset,
                                      std::string_view bytes) {
  int fd = ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);  // (a FIFO in its place does not block)
  if (fd < 0) return std::nullopt;
  auto stamp_of = [fd]() -> std::optional<FileStamp> {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<int64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  };
  std::optional<FileStamp> out;
  if (stamp_of() == ours) {
    ssize_t n;
    do {
      n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(bytes.size()) && ::fdatasync(fd) == 0) out = stamp_of();
  }
  ::close(fd);
  return out;
}

}  // namespace

base::Result<WrittenState> StateStore::WriteStamped(std::string_view key, std::string_view path, const State& s,
                                                    const std::optional<WrittenState>& ours) const {
  std::string dir = TRY(root_(key, path));
  auto bytes = std::make_shared<const std::string>(TRY(EncodeState(s)));  // a version of 0 is written as 1
  const std::string file = dir + "/" + std::string(kStateFileName);
  // A write in place checks the stamp on the file it opens: the file's
  // status is looked up here only when nothing is written in place.
  if (ours && ours->bytes) {
    if (auto patch = base::DigitPatch(*ours->bytes, *bytes, base::PatchDigits::kHex, kPatchMost)) {
      const auto [from, to] = *patch;
      if (from == to) {
        if (StampOf(file) == ours->stamp) return WrittenState{ours->stamp, std::move(bytes)};
      } else if (auto stamp = PatchInPlace(file, ours->stamp, from, std::string_view(*bytes).substr(from, to - from))) {
        return WrittenState{*stamp, std::move(bytes)};
      }
    }
  }
  const std::optional<FileStamp> on_disk = StampOf(file);
  // An existing file that does not decode may hold an event; keep it. The
  // guard's own last write is known to decode.
  if (!ours || on_disk != ours->stamp) {
    auto old = ReadGuardFile(dir, kStateFileName, kGuardFileLimit);
    if (old && !DecodeState(*old)) TRY(SetAsideState(dir));
  }
  TRY(base::WriteFileAtomic(file, *bytes, GuardWrite()));
  // A stamp that matches nothing when the file cannot be looked at.
  return WrittenState{StampOf(file).value_or(FileStamp{}), std::move(bytes)};
}

base::Result<std::optional<std::string>> StateStore::ReadRecover(std::string_view key,
                                                                 std::string_view path) const {
  auto dir = TRY(OpenFolder(root_, key, path));
  if (!dir) return std::optional<std::string>();
  auto bytes = ReadGuardFile(*dir, kRecoverFileName, kGuardFileLimit);
  if (!bytes) {
    if (bytes.error().Is(base::kNotExist)) return std::optional<std::string>();
    return std::unexpected(bytes.error());
  }
  return std::optional<std::string>(std::move(*bytes));
}

base::Status StateStore::WriteRecover(std::string_view key, std::string_view path, std::string_view bytes) const {
  std::string dir = TRY(root_(key, path));
  return base::WriteFileAtomic(dir + "/" + std::string(kRecoverFileName), bytes, GuardWrite());
}

base::Result<int> StateStore::RemoveLeftovers(std::string_view key, std::string_view path) const {
  auto dir = TRY(OpenFolder(root_, key, path));
  if (!dir) return 0;
  auto entries = TRY(base::ListDir(*dir));
  int removed = 0;
  for (const base::DirEntry& e : entries) {
    if (e.is_dir || !IsLeftover(e.name)) continue;
    if (base::Remove(*dir + "/" + e.name)) ++removed;
  }
  return removed;
}

}  // namespace fernwick::dataguard
