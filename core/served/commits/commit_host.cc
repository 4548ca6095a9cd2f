#include "core/served/commits/commit_host.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "core/served/commits/beside_workers.h"
#include "core/served/commits/commit_errors.h"
#include "core/served/commits/later_version.h"
#include "core/history/loss_guard/island.h"
#include "core/history/loss_guard/job_queue.h"
#include "core/shared/html_edits/start_tag.h"
#include "core/served/storage/clock.h"
#include "core/served/storage/paths.h"
#include "core/served/storage/version_name.h"
#include "core/served/storage/write_kinds.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/file_util.h"

namespace fernwick::commits {

CommitHost::CommitHost(std::string base_dir, std::string root_id,
                       std::shared_ptr<const served::ConsentRegistry> registry, std::shared_ptr<CommitHooks> hooks,
                       const wispruntime::Releases* releases)
    : base_dir_(std::move(base_dir)),
      root_id_(std::move(root_id)),
      registry_(std::move(registry)),
      locks_(&served::PackagePathLocks()),
      hooks_(hooks ? std::move(hooks) : std::make_shared<NoopCommitHooks>()),
      store_(served::SnapshotStoreFor(root_id_)),
      later_(std::make_unique<dataguard::Queue>(kLaterVersionWorkers)),
      releases_(releases) {
  // The first save's side tasks find their threads waiting, its versions'
  // names the local time zone and the random source read, and the patterns
  // it walks the page's start tag and its versions' names with compiled.
  (void)StartBesideWorkers();
  const served::Clock& clock = served::SystemClock();
  (void)clock.zone_offset_minutes(clock.now_ms());
  (void)served::RandomHexId(8);
  (void)htmlutil::CarriesServedAttrs(R"(<html lang="en" savetoken="">)");
  const std::string version = served::GenerateTimestamp(clock.now_ms(), 0) + ".html";
  (void)served::IsVersionName(version);
  (void)served::ParseVersionTimestamp(version);
}

CommitHost::~CommitHost() {
  KeepWaitingVersions();
  later_->Settle();
}

void CommitHost::KeepWaitingVersions() {
  std::vector<std::shared_ptr<LaterVersion>> pending;
  {
    std::lock_guard<std::mutex> lock(laters_mu_);
    for (const auto& w : laters_)
      if (auto later = w.lock()) pending.push_back(std::move(later));
  }
  for (const auto& later : pending) later->Await();
}

base::Result<CommitResult> CommitHost::Commit(const CommitRequest* in) {
  if (!in) return base::Fail("commits: Unknown document write kind: <nil>");
  return Commit(CommitRequest(*in));
}

base::Result<CommitResult> CommitHost::Commit(CommitRequest&& in) {
  const auto kind = served::WriteKindOf(in.Kind);
  if (!kind) return base::Failf("commits: Unknown document write kind: {}", in.Kind);
  if (in.Hooks) return base::Fail("commits: hooks ended in M16");
  if (!registry_) return base::Fail("commits: no consent registry");
  const std::string path = TRY(registry_->ResolveControlWrite(in.Name));
  served::HeldLock held = locks_->Lock(path);
  CommitRequest req = std::move(in);
  auto res = CommitLocked(req, kind->lane, kind->origin, path);
  if (res) return res;
  const std::string code = ErrorCode(res.error());
  if (code.empty()) return res;
  CommitResult out;
  out.Outcome = kIndeterminate;
  out.Reason = code;
  Report(req, out);
  return out;
}

base::Result<CommitResult> CommitHost::CommitLocked(CommitRequest& req, std::string_view lane,
                                                    std::string_view origin, const std::string& path) {
  // Only the save lane takes a tail over (KeepReplacedVersion); the others
  // wait for it first.
  if (req.Tail && lane != "save") std::exchange(req.Tail, nullptr)->Await();
  TRY(FolderGone());
  if (TRY(PreconditionFailed(req, path))) {
    CommitResult out;
    out.Outcome = kRefused;
    out.Reason = "changed";
    Report(req, out);
    return out;
  }
  if (origin == "api" && !req.IfMatch.empty()) {
    // The writer's page, when it is the lane's note of the page (shared
    // with it) and the file is still as noted, is what the file holds: it
    // is not read again.
    const std::shared_ptr<const std::string>* prev = req.DataLossPrev ? &req.DataLossPrev->shared() : nullptr;
    std::optional<PlacedPage> placed;
    if (prev && *prev && !req.PrevTag.empty()) placed = SharedPlacedPages().Current(path);
    if (placed && placed->plain && placed->bytes == *prev) {
      req.IfMatched = dataguard::NamesExactVersion(req.IfMatch) &&
                      specwire::IfMatchSatisfiedByTag(req.IfMatch, req.PrevTag, (*prev)->empty());
    } else {
      const auto current = TRY(CurrentLogical(base_dir_, req.Name, path));
      const bool known = current && !req.PrevTag.empty() && req.DataLossPrev && *req.DataLossPrev == *current;
      req.IfMatched = current && dataguard::NamesExactVersion(req.IfMatch) &&
                      (known ? specwire::IfMatchSatisfiedByTag(req.IfMatch, req.PrevTag, current->empty())
                             : specwire::IfMatchSatisfied(req.IfMatch, *current));
    }
  }
  CommitResult res = TRY(RunConsulted(req, lane, origin, path));
  if (res.Outcome == kCommitted) hooks_->NoteSeen(base_dir_, req.Name, res.Stored, res.StoredDigest);
  Report(req, res);
  return res;
}

base::Result<CommitResult> CommitHost::RunLane(CommitRequest& req, std::string_view lane, std::string_view origin,
                                               const std::string& path) {
  if (lane == "save") return CommitSave(req, origin, path);
  if (lane == "exact") return CommitExact(req, path);
  if (lane == "create") return CommitCreate(req, path);
  if (lane == "replace") return CommitReplace(req, path);
  if (lane == "external-rebase") return CommitRebase(req, path);
  return base::Failf("commits: Document write kind {} is not migrated yet", req.Kind);
}

void CommitHost::Report(const CommitRequest& req, CommitResult& res) {
  if (!events) return;
  CommitRecord rec;
  rec.OpID = req.OpID.empty() ? served::RandomHexId(8) : req.OpID;
  rec.RootID = root_id_;
  rec.Kind = req.Kind;
  rec.Name = req.Name;
  rec.Outcome = res.Outcome;
  rec.Checksum = res.HasChecksum && !res.Checksum.empty() ? res.Checksum : res.Etag;
  res.Cursor = events(rec);
}

base::Status CommitHost::FolderGone() const {
  struct stat st {};
  if (::stat(base_dir_.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
    return base::Fail(MovedOrDeleted());
  return base::Ok();
}

base::Result<bool> CommitHost::PreconditionFailed(const CommitRequest& req, const std::string& path) const {
  if (!req.Expected || req.Expected->Type == "any") return false;
  const auto current = TRY(ReadFile(path));
  if (req.Expected->Type == "absent") return current.has_value();
  if (req.Expected->Type == "checksum") return !current || current->Checksum != req.Expected->Value;
  return base::Failf("commits: Unknown expected type: {}", req.Expected->Type);
}

base::Result<std::optional<std::string>> ReadBytes(const std::string& path) {
  auto bytes = base::ReadFile(path);
  if (!bytes) {
    if (served::IsMissingPathError(bytes.error())) return std::optional<std::string>();
    return base::FailWrap("commits: read " + path, bytes.error());
  }
  return std::optional<std::string>(std::move(*bytes));
}

base::Result<std::optional<ReadFileState>> ReadFile(const std::string& path) {
  std::optional<std::string> bytes = TRY(ReadBytes(path));
  if (!bytes) return std::optional<ReadFileState>();
  ReadFileState st;
  st.Checksum = specwire::Etag(*bytes);
  st.Bytes = std::move(*bytes);
  return std::optional<ReadFileState>(std::move(st));
}

std::optional<int64_t> MtimeNs(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool IsPageDocument(std::string_view name) {
  auto ends = [&](std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
      char c = tail[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != suffix[i]) return false;
    }
    return true;
  };
  return ends(".html") || ends(".fernwick");
}

}  // namespace fernwick::commits
