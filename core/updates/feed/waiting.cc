#include "core/updates/feed/waiting.h"

#include <fmt/format.h>

#include "core/updates/feed/version.h"
#include "core/updates/state/records.h"
#include "core/updates/state/state.h"
#include "core/updates/swap/paths.h"
#include "lib/base/crypto.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"
#include "lib/base/stream_file.h"

namespace fernwick::update {
namespace fp = base::filepath;

base::Result<std::string> FileSHA256(const std::string& path) {
  auto f = TRY(base::HeldFile::Open(path));
  base::Sha256Hasher h;
  std::string buf(1 << 18, '\0');
  for (int64_t off = 0;;) {
    size_t n = TRY(f.ReadAt(buf.data(), buf.size(), off));
    if (n == 0) break;
    h.Update(std::string_view(buf.data(), n));
    off += static_cast<int64_t>(n);
  }
  return h.FinalHex();
}

namespace {

// Longer than a tick of the coarse clock the kernel stamps change times
// with: a write that comes later than this after the last change is sure to
// move the change time.
constexpr std::chrono::milliseconds kSettled{20};

struct Identity {
  std::string text;  // "dev:ino:size:ctime-ns"
  std::chrono::system_clock::time_point ctime;
};

std::optional<Identity> IdentityOf(const std::string& path) {
  auto info = base::Lstat(path);
  if (!info || !info->is_regular) return std::nullopt;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(info->ctime.time_since_epoch()).count();
  return Identity{fmt::format("{}:{}:{}:{}", info->dev, info->ino, info->size, ns), info->ctime};
}

}  // namespace

base::Status RecordWaiting(const std::string& dir, const std::string& version, const std::string& staged_path) {
  const auto reading = std::chrono::system_clock::now();
  auto before = IdentityOf(staged_path);
  std::string digest = TRY(FileSHA256(staged_path));
  auto after = IdentityOf(staged_path);
  TRY(base::MkdirAll(dir, 0700));
  json::Value v = json::Value::MakeObject();
  v.Set("schema", 1);
  v.Set("version", version);
  v.Set("sha256", digest);
  // The file the digest was taken of, when its last change had settled
  // before it was read (so that a write while it was read moved the change
  // time) and nothing changed it meanwhile.
  if (before && after && before->text == after->text && before->ctime + kSettled <= reading) {
    v.Set("staged", after->text);
  }
  return WriteJSONAtomic(fp::Join(dir, "waiting.json"), v);
}

std::optional<std::string> FailedBefore(const std::string& dir, const std::string& version) {
  auto st = ReadState(dir);
  if (!st || !*st || !(*st)->failed || (*st)->failed->version != version) return std::nullopt;
  return (*st)->failed->reason;
}

std::optional<Ready> Waiting(const std::string& dir, const std::string& running, const std::string& install_path) {
  std::string path = fp::Join(dir, "waiting.json");
  json::Value v;
  auto found = ReadJSON(path, &v);
  if (found && !*found) return std::nullopt;
  std::string version = found ? TextOf(v, "version") : "";
  bool usable = found && v.IsObject() && IntOf(v, "schema") == 1 && IsStrictVersion(version) &&
                CompareVersions(version, running) > 0 && !FailedBefore(dir, version);
  if (usable) {
    std::string staged = StagedPathFor(install_path);
    // The same file as when its digest was taken needs no second reading
    // (a program is tens of megabytes, and a restart waits for this).
    std::string recorded = TextOf(v, "staged");
    auto now = IdentityOf(staged);
    if (!recorded.empty() && now && now->text == recorded) return Ready{version, staged};
    auto digest = FileSHA256(staged);
    if (digest && *digest == TextOf(v, "sha256")) return Ready{version, staged};
  }
  (void)base::Remove(path);
  return std::nullopt;
}

}  // namespace fernwick::update
