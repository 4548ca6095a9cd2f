// The one way the served-folder code replaces a file.
//
// AtomicWriteFile writes the bytes to a temporary beside the target
// ("." + name + "." + pid + "." + counter + ".tmp", the counter shared by the
// whole process and running 1..999999, 0, 1, ...), has the system start
// writing them out at once (so another file written meanwhile, as a save's
// version is, goes to the disk beside them), gives it the target's
// permission bits (0644 for a new file), syncs it, carries the download
// mark over, runs the caller's last check, renames it over the target and
// syncs the folder. Until the rename the target is untouched; every failure
// before it removes the temporary. A failed folder sync after the rename is
// ignored unless the write is strict, and then only reported (kAfterRename)
// when the error is not one of those that say the system cannot sync
// folders at all.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/history/atomic_save/spare_temps.h"
#include "core/served/storage/sync_directory.h"
#include "lib/base/error.h"
#include "lib/base/file_identity.h"
#include "lib/base/opened_file.h"
#include "lib/base/shared_bytes.h"

namespace fernwick::served {

// The code of an error given after the new content is in place under the
// target name but its folder could not be synced. Its text and errno are
// those of the folder sync.
inline constexpr std::string_view kAfterRename = "after_rename";

// A temporary made ahead for a write of target: created empty and open
// for writing, beside other work, since creating a file can take long
// (some file systems look long for a free inode where many were freed
// lately). A write of target given it takes it instead of making its own;
// one that nobody took is closed and removed when it goes.
class AtomicTemp {
 public:
  // Makes a temporary beside target; fails when target's folder is missing
  // (the write makes the folder, and its temporary, itself). With spares,
  // target's spare there is taken instead when it may be written over.
  static base::Result<AtomicTemp> Make(const std::string& target, docwrite::SpareTemps* spares = nullptr);
  // Makes a new one as Make does, to be filled with held a stretch at a
  // time (FillTo): for a write prepared from what the page holds while its
  // new bytes are made, whose first bytes stay as they were.
  static base::Result<AtomicTemp> Holding(const std::string& target, base::SharedBytes held);
  // Writes held's bytes up to offset upto (past what is filled) into it and
  // has the system start writing them out, ahead of the write's own sync.
  base::Status FillTo(size_t upto);
  // Writes held's bytes up to offset upto (past what is filled) into it, to
  // stay in memory only: bytes the write may still change, whose pages it
  // then writes over rather than taking new ones. A later FillTo starts
  // writing out what it names.
  base::Status PrefillTo(size_t upto);
  // Writes bytes after those it holds (for one made with Make, filled as
  // the bytes it is to hold come) and has the system start writing out its
  // whole pages; HoldsAt then says where those bytes lie.
  base::Status Append(std::string_view bytes);
  // The bytes it holds (those appended) lie at held, which stays there,
  // unchanged, until a write takes it or it goes: held() for a write.
  void HoldsAt(std::string_view held) { held_at_ = held; }

  AtomicTemp() = default;
  ~AtomicTemp() { Discard(); }
  AtomicTemp(AtomicTemp&& o) noexcept;
  AtomicTemp& operator=(AtomicTemp&& o) noexcept;

  // Whether it is there to be taken for a write of target.
  bool For(const std::string& target) const { return fd_ >= 0 && target_ == target; }
  // The temporary's path, empty once taken or discarded.
  const std::string& path() const { return path_; }
  // Whether it is a spare file written over in place (so the write cuts it
  // to the new size) rather than a new empty one.
  bool reused() const { return reused_; }
  // The bytes the temporary is filled with, from its start (see Holding):
  // a write given it writes only from the first byte where its own bytes
  // differ from those, so what stays as it was is neither copied nor
  // written out again.
  const base::SharedBytes& held() const { return held_; }
  // Where the bytes it holds lie when it does not own them (HoldsAt).
  std::string_view held_at() const { return held_at_; }
  // How many of them it holds.
  size_t filled() const { return filled_; }
  // Hands the temporary over, its path and open descriptor: the taker
  // closes it and renames or removes it.
  std::pair<std::string, int> Take();

 private:
  void Discard();
  // Has the system start writing out its whole pages up to offset upto.
  void SendOut(size_t upto);

  std::string target_, path_;
  int fd_ = -1;
  bool reused_ = false;
  base::SharedBytes held_;
  std::string_view held_at_;
  size_t filled_ = 0;
  size_t sent_ = 0;  // the whole pages of it on their way to the disk
};

struct AtomicWriteOptions {
  // Runs just before the rename; its error stops the write.
  std::function<base::Status()> check;
  // Report a failed folder sync (see the file comment).
  bool strict = false;
  // When false neither the file nor its folder is synced: for a cache that
  // a crash of the system may leave short or zeroed, whose readers can tell
  // (a kill of the process leaves it whole all the same).
  bool sync = true;
  // The folder sync; SyncDirectory when empty. Tests replace it.
  SyncDirectoryFn sync_dir;
  // Extended attributes (name, value) set on the new file before it is
  // synced, so they arrive with its bytes; where the file system refuses
  // them the file is written without.
  std::vector<std::pair<std::string, std::string>> xattrs;
  // When set, an existing target is swapped out (renameat2 with
  // RENAME_EXCHANGE where the system has it) instead of renamed over, and
  // this hears the bytes that came out, so a change that landed after the
  // last check is seen rather than lost. The swapped-out file is removed
  // afterwards. Where swapping is not supported the rename goes ahead.
  // When this fails (the caller could not keep those bytes), or they cannot
  // be read, the swap is undone: the target holds what it held before the
  // write (or anything newer that replaced the written file meanwhile), the
  // written file is removed and the write gives that error.
  std::function<base::Status(std::string_view displaced)> displaced;
  // With displaced: the bytes the swap is expected to take out, asked right
  // after the swap. When the swapped-out file holds exactly these, it is
  // compared a block at a time and displaced is not told (nothing came out
  // that the caller does not hold); otherwise it is read whole and told.
  std::function<std::string_view()> displaced_expected;
  // With displaced_expected: the identity the target has while it holds
  // those bytes, given only when every later write to it shows in its
  // modification time or size (see placed_identity). When the target has it
  // right before the swap, and what came out still has it but for the
  // change time the swap stamps, what came out is taken to be those bytes
  // without being read; else it is compared as below.
  std::function<std::optional<base::FileIdentity>()> displaced_identity;
  // How the swapped-out file is compared with those bytes; OpenedFile::Holds
  // when empty.
  std::function<bool(const base::OpenedFile& file, std::string_view expected)> compare;
  // With displaced: the swapped-out file is not removed here but handed,
  // by its path (a temporary beside the target), to this, which must remove
  // it. Freeing a large file's blocks takes long; the caller can do it
  // beside its remaining work.
  std::function<void(const std::string& swapped_out)> remove_displaced;
  // A temporary made ahead for this write (see AtomicTemp); taken when it
  // was made for this path, else left to be discarded by its owner.
  AtomicTemp* temp = nullptr;
  // Told once the bytes are written to the temporary, right before it is
  // synced: what the caller needs only after the write can start then, so
  // that it runs while the write waits for the disk rather than before.
  // Not told when the write fails first or nothing is synced.
  std::function<void()> syncing;
  // Told once the bytes are written out (only the temporary's own sync and
  // the folder's are left), before that sync: a folder the caller syncs
  // from then on beside it is made durable by the same commit where the
  // file system journals globally, rather than by one of its own ahead of
  // the temporary's. Not told when the write fails first or nothing is
  // synced.
  std::function<void()> written;
  // Told once the new content is in place (and what the swap took out was
  // heard), before the swapped-out file is removed and the folder is
  // synced: what the caller publishes then is
  // made durable by the same sync where the file system journals globally.
  std::function<void()> placed;
  // When given, hears the identity of the written file, read through its
  // own handle right after it was put in place, when it still has the size
  // and modification time it had once synced and its bytes were written two
  // steps of its times before that (base::WrittenBeforePlaced): while it
  // keeps that identity it holds the bytes written. None else (and when
  // nothing is synced).
  std::optional<base::FileIdentity>* placed_identity = nullptr;
};

// Replaces path with data atomically (see the file comment).
base::Status AtomicWriteFile(const std::string& path, std::string_view data, const AtomicWriteOptions& opts = {});

// Puts temp in place of path as rename(2) would, for a file that is not
// synced: an existing regular file is swapped out (renameat2 with
// RENAME_EXCHANGE) and removed, because some file systems start writing a
// file out, and wait for the disk, when it is renamed over another. Plain
// rename where there is nothing to swap or no swap is supported.
base::Status RenameUnsynced(const std::string& temp, const std::string& path);

// True when a folder sync's error says the system cannot sync folders
// (EISDIR, EPERM, EINVAL, ENOTSUP, EBADF, EACCES, or a permission error).
bool DirSyncUnsupported(const base::Error& e);

// The next temporary path for target name in dir (advances the counter).
std::string NextAtomicTempPath(const std::string& dir, std::string_view name);

// The process id in an atomic write's temporary name, or -1 when name is not
// one ("." + target + "." + digits + "." + digits + ".tmp").
long AtomicTempPid(std::string_view name);

}  // namespace fernwick::served
