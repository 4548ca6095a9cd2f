#include "core/trust/tiers/store.h"

#include "core/trust/tiers/join_errors.h"

#include <algorithm>
#include <chrono>

#include "core/system/paths/case_fold.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::tier {
namespace fp = base::filepath;

namespace {

constexpr std::string_view kKinds[] = {"code", "mine", "seen", "answer"};
constexpr std::string_view kTempPrefix = ".tmp-";
constexpr auto kLeftoverAge = std::chrono::hours(1);

// Removes ".tmp-" files older than an hour in folder (a crash's leftovers;
// younger ones may belong to a write under way in another process).
void SweepLeftovers(const std::string& folder, base::SysTime now) {
  auto entries = base::ListDir(folder);
  if (!entries) return;
  for (const auto& e : *entries) {
    if (!e.name.starts_with(kTempPrefix)) continue;
    std::string p = fp::Join(folder, e.name);
    auto info = base::Lstat(p);
    if (info && info->is_regular && info->mtime + kLeftoverAge < now) (void)base::Remove(p);
  }
}

// Removes a file; "does not exist" is success.
base::Status RemoveRecord(const std::string& file) {
  auto st = base::Remove(file);
  if (!st && !st.error().Is(base::kNotExist)) return st;
  return base::Ok();
}

template <typename R, typename Decode>
std::pair<R, bool> ReadRecord(const std::string& file, Decode decode) {
  auto text = base::ReadFile(file);
  if (!text) return {R{}, false};
  auto rec = decode(*text);
  if (!rec) return {R{}, false};
  return {std::move(*rec), true};
}

}  // namespace

std::string CanonicalPath(std::string_view path) {
  std::string p(path);
  if (!fp::IsAbs(p)) {
    if (auto abs = fp::Abs(p)) p = *abs;
  }
  p = fp::Clean(p);
  if (base::Lstat(p)) {
    if (auto resolved = fp::EvalSymlinks(p)) p = fp::Clean(*resolved);
  }
  if (pathrel::CaseInsensitiveAt(p)) p = pathrel::FoldCase(p);
  return p;
}

std::string ClosedPath(std::string_view path) {
  std::string p(path);
  if (auto r = fp::EvalSymlinks(p)) return fp::Clean(*r);
  if (auto a = fp::Abs(p)) return fp::Clean(*a);
  return fp::Clean(p);
}

std::string PathKey(std::string_view path) { return base::Sha256Hex(CanonicalPath(path)); }

bool IsCodeHash(std::string_view hash) {
  if (hash.size() != 64) return false;
  return std::all_of(hash.begin(), hash.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

base::Result<Store> Store::Open(const std::string& folder, base::Clock& clock) {
  TRY(base::MkdirAll(folder, 0700));
  for (std::string_view kind : kKinds) TRY(base::MkdirAll(fp::Join(folder, kind), 0700));
  base::SysTime now = clock.Now();
  SweepLeftovers(folder, now);
  for (std::string_view kind : kKinds) SweepLeftovers(fp::Join(folder, kind), now);
  return Store(folder, &clock);
}

int64_t Store::Now() const { return base::UnixSeconds(clock_->Now()); }

std::string Store::File(std::string_view kind, std::string_view key) const { return fp::Join(dir_, kind, key); }

base::Status Store::Write(const std::string& file, std::string_view bytes) const {
  std::string tmp = TRY(base::CreateTempFile(fp::Dir(file), kTempPrefix, bytes, 0600));
  auto st = base::Rename(tmp, file);
  if (!st) (void)base::Remove(tmp);
  return st;
}

base::Status Store::TrustCode(std::string_view hash, std::string_view how) const {
  if (!IsCodeHash(hash)) return base::Fail(std::string(kNotCodeHashText), base::kInvalid);
  return Write(File("code", hash), EncodeCode({std::string(how), Now()}));
}

bool Store::CodeTrusted(std::string_view hash) const {
  return IsCodeHash(hash) && base::Lstat(File("code", hash)).has_value();
}

base::Status Store::TrustCodeViaPath(std::string_view hash, std::string_view path, std::string_view how) const {
  TRY(TrustCode(hash, how));
  auto [mine, found] = PathTrust(path);
  if (!found || std::find(mine.codes.begin(), mine.codes.end(), hash) != mine.codes.end()) return base::Ok();
  mine.codes.emplace_back(hash);
  mine.at = Now();
  return Write(File("mine", base::Sha256Hex(mine.path)), EncodeMine(mine));
}

base::Status Store::TrustPath(std::string_view path, bool marked, std::string_view how) const {
  std::string canon = CanonicalPath(path);
  std::string key = base::Sha256Hex(canon);
  MineRecord rec{.path = canon, .how = std::string(how), .marked = marked, .at = Now()};
  auto [old, found] = PathTrust(canon);
  if (found) rec.codes = old.codes;
  TRY(Write(File("mine", key), EncodeMine(rec)));
  return RemoveRecord(File("answer", key));
}

std::pair<MineRecord, bool> Store::PathTrust(std::string_view path) const {
  std::string canon = CanonicalPath(path);
  auto got = ReadRecord<MineRecord>(File("mine", base::Sha256Hex(canon)), DecodeMine);
  if (!got.second || got.first.path != canon) return {MineRecord{}, false};
  return got;
}

base::Result<bool> Store::NoteSeen(std::string_view path, bool downloaded) const {
  return NoteSeenWith(path, downloaded, Developer(), false);
}

base::Result<bool> Store::NoteSeenWith(std::string_view path, bool downloaded, bool developer,
                                       bool broken_signature) const {
  std::string canon = CanonicalPath(path);
  if (Seen(canon).second) return false;
  std::string bytes = EncodeSeen({canon, downloaded, developer, broken_signature, Now()});
  std::string target = File("seen", base::Sha256Hex(canon));
  std::string tmp = TRY(base::CreateTempFile(fp::Join(dir_, "seen"), kTempPrefix, bytes, 0600));
  auto linked = base::Link(tmp, target);
  (void)base::Remove(tmp);
  if (linked) return true;
  if (linked.error().Is(base::kExist)) return false;
  int err = linked.error().Errno();
  // Volumes without hard links (FUSE, vfat): a create that never replaces.
  if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EXDEV || err == EMLINK) {
    auto created = base::CreateExclusive(target, bytes, 0600);
    if (created) return true;
    if (created.error().Is(base::kExist)) return false;
    return base::Fail(created.error());
  }
  return base::Fail(linked.error());
}

std::pair<SeenRecord, bool> Store::Seen(std::string_view path) const {
  std::string canon = CanonicalPath(path);
  auto got = ReadRecord<SeenRecord>(File("seen", base::Sha256Hex(canon)), DecodeSeen);
  if (!got.second || got.first.path != canon) return {SeenRecord{}, false};
  return got;
}

std::pair<std::string, std::string> Store::SeenAndMineFiles(std::string_view path) const {
  const std::string key = base::Sha256Hex(CanonicalPath(path));
  return {File("seen", key), File("mine", key)};
}

base::Status Store::Allow(std::string_view path, std::string_view hash) const {
  if (!IsCodeHash(hash)) return base::Fail(std::string(kAllowNeedsCodeText), base::kInvalid);
  std::string canon = CanonicalPath(path);
  AnswerRecord rec{.path = canon, .code = std::string(hash), .at = Now()};
  return Write(File("answer", base::Sha256Hex(canon)), EncodeAnswer(rec));
}

base::Status Store::Deny(std::string_view path) const {
  std::string canon = CanonicalPath(path);
  std::string display = fp::Clean(path);
  if (!fp::IsAbs(display)) {
    if (auto abs = fp::Abs(display)) display = *abs;
  }
  AnswerRecord rec{.path = canon, .display = display, .denied = true, .at = Now()};
  return Write(File("answer", base::Sha256Hex(canon)), EncodeAnswer(rec));
}

std::pair<AnswerRecord, bool> Store::Answer(std::string_view path) const {
  std::string canon = CanonicalPath(path);
  auto got = ReadRecord<AnswerRecord>(File("answer", base::Sha256Hex(canon)), DecodeAnswer);
  if (!got.second || got.first.path != canon) return {AnswerRecord{}, false};
  return got;
}

std::vector<std::string> Store::DeniedDocuments() const {
  std::vector<std::string> out;
  auto entries = base::ListDir(fp::Join(dir_, "answer"));
  if (!entries) return out;
  for (const auto& e : *entries) {
    auto [rec, ok] = ReadRecord<AnswerRecord>(File("answer", e.name), DecodeAnswer);
    if (!ok || !rec.denied || rec.path.empty()) continue;
    out.push_back(rec.display.empty() ? rec.path : rec.display);
  }
  std::sort(out.begin(), out.end());
  return out;
}

base::Status Store::ClearDeny(std::string_view path) const {
  auto [rec, found] = Answer(path);
  if (!found || !rec.denied) return base::Ok();
  return RemoveRecord(File("answer", base::Sha256Hex(rec.path)));
}

base::Status Store::Forget(std::string_view path, std::string_view hash) const {
  std::string canon = CanonicalPath(path);
  std::string key = base::Sha256Hex(canon);
  auto [mine, found] = PathTrust(canon);
  std::vector<base::Error> errs;
  for (std::string_view kind : {"mine", "answer"}) {
    if (auto st = RemoveRecord(File(kind, key)); !st) errs.push_back(st.error());
  }
  std::vector<std::string> codes = found ? mine.codes : std::vector<std::string>{};
  codes.emplace_back(hash);
  for (const auto& code : codes) {
    if (!IsCodeHash(code) || PathListsCode(code, canon)) continue;
    if (auto st = RemoveRecord(File("code", code)); !st) errs.push_back(st.error());
  }
  return JoinErrors(std::move(errs));
}

bool Store::PathListsCode(std::string_view hash, std::string_view canonical) const {
  auto entries = base::ListDir(fp::Join(dir_, "mine"));
  if (!entries) return false;
  for (const auto& e : *entries) {
    auto [rec, ok] = ReadRecord<MineRecord>(File("mine", e.name), DecodeMine);
    if (!ok || rec.path == canonical) continue;
    if (std::find(rec.codes.begin(), rec.codes.end(), hash) != rec.codes.end()) return true;
  }
  return false;
}

base::Status Store::SetDeveloper(bool on) const {
  std::string marker = fp::Join(dir_, "developer");
  if (!on) return RemoveRecord(marker);
  return Write(marker, EncodeCode({"command", Now()}));
}

bool Store::Developer() const { return base::Lstat(fp::Join(dir_, "developer")).has_value(); }

base::Status Store::MarkUpgrade(const std::vector<std::string>& folders) const {
  if (Upgrade().second) return base::Ok();
  return Write(fp::Join(dir_, "upgrade.json"), EncodeUpgrade({clock_->Now(), folders}));
}

std::pair<tier::Upgrade, bool> Store::Upgrade() const {
  return ReadRecord<tier::Upgrade>(fp::Join(dir_, "upgrade.json"), DecodeUpgrade);
}

base::Status Store::NoteCopy(std::string_view source, std::string_view copy) const {
  auto [src, found] = Seen(source);
  if (!found) return base::Ok();
  TRY(NoteSeenWith(copy, src.downloaded, src.developer, src.broken_signature));
  return base::Ok();
}

}  // namespace fernwick::tier
