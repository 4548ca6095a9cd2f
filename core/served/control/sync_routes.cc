// POST /v1/sync/file: the sync record and conflict copies the live-room
// service keeps inside a served folder's bookkeeping folder.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "core/served/storage/atomic_write.h"
#include "core/served/storage/path_locks.h"
#include "core/served/storage/paths.h"
#include "core/served/control/api.h"
#include "core/served/control/sync_paths.h"
#include "core/served/storage/dir_chain.h"
#include "lib/base/crypto.h"
#include "lib/base/filepath.h"

namespace fernwick::servedcontrol {

namespace {

// Whether a symbolic link stands on the way from base to target (a folder
// on it, or target itself): by real folders only, the chain rule, so that
// no link, not even one back into the folder, lets a conflict copy write
// over a page. The refusal is noted for the folder (served::AssertFileChain).
// A file on the way is left to the system's answer (ENOTDIR).
bool LinkOnTheWay(const std::string& base, const std::string& target) {
  if (target.size() <= base.size() + 1 || !target.starts_with(base + "/")) return false;
  size_t at = base.size() + 1;
  for (;;) {
    const size_t slash = target.find('/', at);
    const std::string prefix = target.substr(0, slash);
    struct stat st {};
    if (::lstat(prefix.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
      (void)served::AssertFileChain(base, target);
      return true;
    }
    if (!S_ISDIR(st.st_mode) || slash == std::string::npos) return false;
    at = slash + 1;
  }
}

struct SyncFileBody {
  std::string opId, root, op, rel;
  std::optional<ControlBytes> bytes;
};
base::Status FromJson(const json::Value& v, SyncFileBody* out, const json::DecodeOptions& o) {
  json::Fields f(v, "controlSyncFileBody", o);
  f("opId", &out->opId)("root", &out->root)("op", &out->op)("rel", &out->rel)("bytes", &out->bytes);
  return f.Finish();
}

json::Value Outcome(std::string_view outcome, std::string_view reason, const std::string& id) {
  json::Object o;
  o.Set("outcome", outcome);
  if (!reason.empty()) o.Set("reason", reason);
  o.Set("opId", id);
  return json::Value(std::move(o));
}

// Creates the missing folders of dir (0755).
base::Status MakeFolders(const std::string& dir) {
  std::string at;
  size_t start = 1;
  while (start <= dir.size()) {
    size_t slash = dir.find('/', start);
    at = dir.substr(0, slash);
    if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) return base::FailErrno("mkdir " + at, errno);
    struct stat st {};
    if (::stat(at.c_str(), &st) != 0) return base::FailErrno("stat " + at, errno);
    if (!S_ISDIR(st.st_mode)) return base::FailErrno("mkdir " + at, ENOTDIR);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return base::Ok();
}

}  // namespace

void ControlAPI::ServeSyncFile(http::ResponseWriter& w, http::Request& r) {
  SyncFileBody b;
  if (!Decode(w, r, &b)) return;
  auto c = Root(w, b.root);
  if (!c) return;
  if (b.op != "put" && b.op != "remove") return WriteError(w, 400, "op must be put or remove");
  std::string bytes;
  if (b.op == "put") {
    if (!b.bytes) return WriteError(w, 400, "a put needs bytes");
    auto decoded = DecodeBytes(std::move(*b.bytes));
    if (!decoded) return WriteError(w, 400, decoded.error().message());
    bytes = std::move(decoded->first);
  }
  auto id = Claim(w, b.opId);
  if (!id) return;
  servedhost::EventRing& ring = host_->events();
  auto refuse = [&](std::string_view reason) {
    ring.FinishOp(*id, "refused", "", "");
    WriteControlJSON(w, 200, Outcome("refused", reason, *id));
  };
  if (!SyncFileAllowed(b.op, b.rel)) return refuse("not-allowed");
  const std::string& base = c->base_dir();
  const std::string target = base::filepath::Join(base, b.rel);
  const std::string parent = served::UpathDir(target);
  if (!ContainedAfterLinks(base, parent) || LinkOnTheWay(base, target)) return refuse("not-allowed");
  served::HeldLock held = served::PackagePathLocks().Lock(target);
  if (b.op == "remove") {
    if (::remove(target.c_str()) != 0 && errno != ENOENT) {
      return refuse(SyncFileErrno(base::Error::FromErrno("remove " + target, errno)));
    }
    ring.FinishOp(*id, "committed", "", "");
    return WriteControlJSON(w, 200, Outcome("committed", "", *id));
  }
  if (auto st = MakeFolders(parent); !st) return refuse(SyncFileErrno(st.error()));
  if (!ContainedAfterLinks(base, parent) || LinkOnTheWay(base, target)) return refuse("not-allowed");
  served::AtomicWriteOptions wo;
  wo.strict = true;
  wo.sync_dir = c->syncDir;  // the folder's own sync
  if (auto st = served::AtomicWriteFile(target, bytes, wo); !st) {
    if (!st.error().Is(served::kAfterRename)) return refuse(SyncFileErrno(st.error()));
    // The new bytes are in place; only their folder's sync failed. The
    // outcome cannot be told, as for commits.
    ring.FinishOp(*id, "indeterminate", "", "");
    return WriteControlJSON(w, 200, Outcome("indeterminate", SyncFileErrno(st.error()), *id));
  }
  ring.FinishOp(*id, "committed", "", "");
  json::Object o;
  o.Set("outcome", "committed");
  o.Set("sha256", base::Sha256Hex(bytes));
  o.Set("opId", *id);
  WriteControlJSON(w, 200, json::Value(std::move(o)));
}

}  // namespace fernwick::servedcontrol
