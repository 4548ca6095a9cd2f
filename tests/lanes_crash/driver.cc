// The save crash driver: in the served folder argv[1], from index argv[2]
// on, saves page n of notes/todo.html through the commit host's save lane,
// printing "S n" after each acknowledged save. With argv[3] = "check",
// "pass" or "syncdir" it kills itself with SIGKILL during save argv[4] (from
// the start index): in the request's own step just before the rename, in
// the lane's first check of the document (its replaced version kept), or in
// the folder sync just after the rename. With "none" it runs until killed.
// With a fifth argument "loaded", the page on disk is first noted as a page
// load notes it (served/commits/placed_pages.h), so the first save takes it from
// the note instead of reading it. With "ahead" it is noted too, and every
// save goes as the save route sends it: under the path's lock, the page it
// writes over kept ahead (served/commits/early_keep.h) before the lane runs. Mode
// "kept-ahead" then kills the driver during save argv[4] once that version
// is in the history, before the lane starts. Without either, every save
// takes over the version its last save still keeps (served/commits/later_version.h)
// as the save route does; mode "linked" kills it during save argv[4] right
// after it linked the page's file as that version.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/served/commits/commit_host.h"
#include "core/served/commits/early_keep.h"
#include "core/served/commits/placed_pages.h"
#include "core/served/storage/consent.h"
#include "core/shared/entity_tag/etag.h"
#include "lib/base/file_identity.h"
#include "lib/base/file_util.h"
#include "tests/lanes_crash/save_content.h"

namespace {

void Die() { ::raise(SIGKILL); }

// Notes the page at path as a page load does (after the file clock has
// passed its last change, which a load a moment later would see).
bool NoteAsLoaded(const std::string& path) {
  using namespace fernwick;
  auto bytes = base::ReadFile(path);
  auto id = base::RegularFileIdentity(path);
  if (!bytes || !id) return false;
  for (int i = 0; i < 1000 && !base::SettledBefore(*id, base::FileClockNowNs()); ++i) ::usleep(1000);
  auto shared = std::make_shared<const std::string>(std::move(*bytes));
  commits::SharedPlacedPages().NoteServed(path, *id, base::FileClockNowNs(), specwire::Etag(*shared),
                                          [&] { return shared; });
  return commits::SharedPlacedPages().Current(path).has_value();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fernwick;
  const std::string noted = argc == 6 ? argv[5] : "";
  if (argc != 5 && !(argc == 6 && (noted == "loaded" || noted == "ahead"))) {
    std::fprintf(stderr, "usage: lanes_crash_driver FOLDER START MODE KILL_AT [loaded|ahead]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const long start = std::atol(argv[2]);
  const std::string mode = argv[3];
  const long kill_at = start + std::atol(argv[4]);
  long n = start;

  served::ConsentPolicy policy;
  policy.trust.home = folder;
  commits::CommitHost host(folder, "crash", std::make_shared<served::ConsentRegistry>(folder, policy), nullptr,
                           nullptr);
  // A saved page's version is kept by the next save (by a link to the page's
  // file) or not at all before the kill: never by the worker, whose turn
  // would come at a time no kill point can name.
  host.laterVersionDelay = std::chrono::hours(1);
  host.onCheckPass = [&](int) {
    if (mode == "pass" && n == kill_at) Die();
  };
  host.onVersionLinked = [&] {
    if (mode == "linked" && n == kill_at) Die();
  };
  // (The page's folder: the history folder a replaced page is linked into
  // is synced through the same hook, before the rename.)
  const std::string page_folder = std::filesystem::path(folder + "/" + commits::crash::kName).parent_path().string();
  host.syncDir = [&](const std::string& dir) {
    if (mode == "syncdir" && n == kill_at && dir == page_folder) Die();
    return served::SyncDirectory(dir);
  };
  if (argc == 6 && !NoteAsLoaded(folder + "/" + commits::crash::kName)) {
    std::fprintf(stderr, "lanes_crash_driver: the page could not be noted as loaded\n");
    return 1;
  }
  for (;; ++n) {
    commits::CommitRequest req;
    req.Kind = "browser-save";
    req.Name = commits::crash::kName;
    req.Bytes = commits::crash::Page(n);
    req.Text = true;
    req.BeforeRename = [&]() -> base::Status {
      if (mode == "check" && n == kill_at) Die();
      return base::Ok();
    };
    base::Result<commits::CommitResult> res = base::Fail("lanes_crash_driver: no save");
    if (noted == "ahead") {
      const std::string path = folder + "/" + commits::crash::kName;
      served::HeldLock held = served::PackagePathLocks().Lock(path);
      req.KeptAhead = host.KeepOutsideAhead(req.Name, path);
      if (n == start && !req.KeptAhead) {
        std::fprintf(stderr, "lanes_crash_driver: the first save kept nothing ahead\n");
        return 1;
      }
      if (mode == "kept-ahead" && n == kill_at) {
        if (req.KeptAhead && req.KeptAhead->Wait()) Die();
        std::fprintf(stderr, "lanes_crash_driver: the page kept ahead is not in the history\n");
        return 1;
      }
      res = host.CommitLocked(req, "save", "save", path);
      if (req.KeptAhead) (void)req.KeptAhead->Unshare();
    } else {
      // As the save route saves: the page's lock taken with the version its
      // last save still keeps, which the lane takes over.
      const std::string path = folder + "/" + commits::crash::kName;
      served::HeldLock held = served::PackagePathLocks().LockTakingTail(path, &req.Tail);
      res = host.CommitLocked(req, "save", "save", path);
    }
    if (!res || res->Outcome != "committed") {
      std::fprintf(stderr, "save %ld: %s\n", n, res ? res->Reason.c_str() : res.error().message().c_str());
      return 1;
    }
    std::printf("S %ld\n", n);
    std::fflush(stdout);
  }
}
