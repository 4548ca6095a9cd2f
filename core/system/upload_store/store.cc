#include "core/system/upload_store/store.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/system/upload_store/names.h"
#include "core/system/upload_store/piece_pipe.h"
#include "lib/base/crypto.h"
#include "lib/base/random_bytes.h"
#include "lib/base/spare_worker.h"

namespace fernwick::uploads {
namespace {

constexpr size_t kFirstDigits = 32;
constexpr size_t kMaxDigits = 64;
// Writing to disk starts after every this many bytes, while the rest of
// the upload still arrives, so that the final flush has little left to do.
constexpr int64_t kWritebackStep = 512 << 10;
constexpr size_t kPieceSize = 256 << 10;
// The first bytes of an upload are written by the thread that receives
// them and kept in memory; their digest is made while the file is flushed,
// which mostly waits for the disk. A longer upload digests them when it
// passes this size and goes on through a PiecePipe.
constexpr int64_t kHeldBytes = 2 << 20;
// Pieces of an upload in flight between receiving, writing and digesting:
// a few always, more while the process has spare buffers, so that the
// digest can fall behind and catch up while the file is flushed.
constexpr size_t kMinPieces = 8;
constexpr size_t kMaxPieces = 32;
// The consumers of the pieces.
constexpr size_t kToFile = 0;
constexpr size_t kToDigest = 1;
// The digest made beside the flush is handed over in steps of this many
// bytes: the flushing thread takes over the rest as soon as its flush ends.
constexpr size_t kDigestStep = 64 << 10;
// Temporary files older than this are left by a crash: no upload or key
// write takes that long.
constexpr std::chrono::hours kLeftoverAge{1};

base::Result<std::string> ReadKey(const LibraryDir& dir, const std::string& folder) {
  // Any length is read (to name it) up to a bound that no key file needs.
  std::string key = TRY(dir.Read(kKeyFile, 1 << 20));
  if (key.size() != kKeySize)
    return base::Failf("uploads: {} in {} is {} bytes, want {}: delete it and upload again", kKeyFile, folder,
                       key.size(), kKeySize);
  return key;
}

// Whether this process stores into the assets folder for the first time
// (then its leftovers are swept). The memory is bounded: past its bound it
// starts over, which only costs another sweep.
bool FirstStoreInto(const std::string& library, std::string_view folder) {
  static std::mutex mu;
  static std::unordered_set<std::string> seen;
  constexpr size_t kMaxSeen = 4096;
  std::lock_guard lk(mu);
  if (seen.size() >= kMaxSeen) seen.clear();
  return seen.insert(library + "/" + std::string(folder)).second;
}

// Creates each candidate name itself from a copy of the temporary file,
// for file systems without hard links.
base::Result<std::string> StoreInPlace(const LibraryDir& dir, std::string_view stem, std::string_view digest,
                                       std::string_view ext, const std::string& tmp) {
  for (size_t n = kFirstDigits; n <= kMaxDigits; n += 2) {
    std::string name = StoredName(stem, digest, n, ext);
    auto made = dir.CopyExclusive(tmp, name, 0644);
    if (made) return name;
    if (made.error().Errno() != EEXIST) return base::Fail(std::move(made).error());
    if (dir.SameContent(name, tmp)) return name;
  }
  return base::Fail("uploads: no free name for that file");
}

}  // namespace

base::Result<std::string> LoadOrCreateLibraryKey(const std::string& folder) {
  LibraryDir dir = TRY(LibraryDir::Open(folder));
  (void)dir.RemoveStale(".library-key.tmp-", "", kLeftoverAge);
  auto key = ReadKey(dir, folder);
  if (key || !key.error().Is(base::kNotExist)) return key;
  std::string tmp = RandomName(".library-key.tmp-", "");
  TRY(dir.CreateExclusive(tmp, base::RandomBytes(kKeySize), 0600, true));
  auto linked = dir.Link(tmp, kKeyFile);
  (void)dir.Unlink(tmp);
  // A key made meanwhile by another request or program wins.
  if (!linked && linked.error().Errno() != EEXIST) return base::Fail(std::move(linked).error());
  (void)dir.Sync();
  return ReadKey(dir, folder);
}

namespace {

// The first bytes of an upload, written but not yet digested, in pieces;
// the last one may be partly filled.
struct Held {
  std::vector<std::unique_ptr<char[]>> pieces;
  size_t last = 0;  // bytes in the last piece

  // Step k of the bytes, in steps of kDigestStep; empty past them.
  std::string_view Step(size_t k) const {
    const size_t piece = k * kDigestStep / kPieceSize;
    const size_t at = k * kDigestStep % kPieceSize;
    if (piece >= pieces.size()) return {};
    const size_t bytes = piece + 1 < pieces.size() ? kPieceSize : last;
    if (at >= bytes) return {};
    return {pieces[piece].get() + at, std::min(kDigestStep, bytes - at)};
  }
};

// The digest of held bytes made by a spare worker beside the flush: the
// worker digests them step by step into a copy of the digest and hands over
// a copy after each step. The flushing thread takes the last copy handed
// over when its flush ends and digests the rest itself. Neither ever waits
// for the other (no lock between them): on a busy machine the worker may
// not run for a while.
class SideDigest {
 public:
  ~SideDigest() {
    Done* d = slot_.load();
    if (d != Taken()) delete d;
  }
  // The worker's part.
  void Run(base::HmacSha256Hasher& work, const Held& held) {
    for (size_t k = 0; slot_.load() != Taken(); ++k) {
      const std::string_view step = held.Step(k);
      if (step.empty()) return;
      work.Update(step);
      auto copy = work.Copy();
      if (!copy) return;
      auto next = std::make_unique<Done>(Done{std::move(*copy), k + 1});
      Done* seen = slot_.load();
      do {
        if (seen == Taken()) return;
      } while (!slot_.compare_exchange_weak(seen, next.get()));
      next.release();
      delete seen;
    }
  }
  // The flushing thread's part, once: ends the worker's and answers how
  // many steps mac now holds (0: mac is left as it was).
  size_t Take(base::HmacSha256Hasher& mac) {
    std::unique_ptr<Done> d(slot_.exchange(Taken()));
    if (!d) return 0;
    mac = std::move(d->mac);
    return d->steps;
  }

 private:
  struct Done {
    base::HmacSha256Hasher mac;  // the digest after `steps` steps
    size_t steps;
  };
  // A mark, never read through.
  static Done* Taken() {
    static char mark;
    return reinterpret_cast<Done*>(&mark);
  }
  std::atomic<Done*> slot_{nullptr};  // nullptr, the last copy handed over, or Taken()
};

}  // namespace

struct UploadWriter::Sink {
  Sink(LibraryFile f, std::string_view key, base::SpareWorker* spare) : file(std::move(f)), mac(key), spare(spare) {}
  LibraryFile file;
  base::HmacSha256Hasher mac;
  base::SpareWorker* spare;
  int64_t writeback_from = 0;  // bytes before this are on their way to disk
  // Shared with a spare worker's task, which may read them after the upload.
  std::shared_ptr<Held> held = std::make_shared<Held>();
  std::optional<PiecePipe> pipe;  // after the file and the digest, so stopped before them

  base::Status ToFile(std::string_view piece) {
    TRY(file.Write(piece));
    if (file.written() - writeback_from >= kWritebackStep) {
      file.StartWriteback(writeback_from);
      writeback_from = file.written();
    }
    return {};
  }
  // Digests the held pieces from step k on and lets them go.
  void DigestHeld(size_t k = 0) {
    for (; !held->Step(k).empty(); ++k) mac.Update(held->Step(k));
    held = std::make_shared<Held>();
  }
  // Flushes the file while the held pieces are digested, beside it by the
  // spare worker when it takes the task; call once.
  base::Status SyncAndDigestHeld() {
    std::shared_ptr<SideDigest> side;
    if (spare != nullptr && !held->pieces.empty()) {
      if (auto start = mac.Copy()) {
        side = std::make_shared<SideDigest>();
        auto work = std::make_shared<base::HmacSha256Hasher>(std::move(*start));
        std::shared_ptr<const Held> bytes = held;
        if (!spare->TryPost([side, work, bytes] { side->Run(*work, *bytes); })) side = nullptr;
      }
    }
    base::Status synced = file.Sync();
    DigestHeld(side ? side->Take(mac) : 0);
    return synced;
  }
};

UploadWriter::UploadWriter(LibraryDir assets, std::string tmp, std::unique_ptr<Sink> sink)
    : assets_(std::move(assets)), tmp_(std::move(tmp)), sink_(std::move(sink)) {}

base::Result<UploadWriter> UploadWriter::Begin(const std::string& library, std::string_view folder,
                                               std::string_view key, base::SpareWorker* spare) {
  LibraryDir root = TRY(LibraryDir::Open(library));
  LibraryDir assets = TRY(root.Child(folder, 0755));
  if (FirstStoreInto(library, folder)) (void)assets.RemoveStale(".upload-", ".tmp", kLeftoverAge);
  std::string tmp = RandomName(".upload-", ".tmp");
  auto sink = std::make_unique<Sink>(TRY(assets.Create(tmp, 0644)), key, spare);
  // The digest covers the folder name and one NUL before the content.
  sink->mac.Update(folder);
  sink->mac.Update(std::string_view("\0", 1));
  return UploadWriter(std::move(assets), std::move(tmp), std::move(sink));
}

UploadWriter::UploadWriter(UploadWriter&& o) noexcept
    : assets_(std::move(o.assets_)),
      tmp_(std::exchange(o.tmp_, {})),
      sink_(std::move(o.sink_)),
      filled_(o.filled_),
      size_(o.size_) {}

UploadWriter::~UploadWriter() {
  if (tmp_.empty()) return;
  sink_.reset();  // stops the pipe, then closes the file
  (void)assets_.Unlink(tmp_);
}

std::span<char> UploadWriter::Buffer() {
  Sink& s = *sink_;
  if (s.pipe) return s.pipe->Next().subspan(filled_);
  Held& held = *s.held;
  if (held.pieces.empty() || (filled_ == 0 && held.last == kPieceSize)) {
    if (size_ >= kHeldBytes) {
      // Past the bytes held in memory: the rest goes through the pipe's
      // threads, once the held bytes are digested (when the first piece
      // comes, so that an upload that ends here still digests them while
      // its file is flushed).
      std::vector<PiecePipe::Consumer> to(2);
      to[kToFile] = [&s](std::string_view piece) { return s.ToFile(piece); };
      to[kToDigest] = [&s](std::string_view piece) {
        s.mac.Update(piece);
        return base::Status();
      };
      s.pipe.emplace(std::move(to), kMinPieces, kMaxPieces, kPieceSize);
      return s.pipe->Next();
    }
    held.pieces.push_back(std::make_unique_for_overwrite<char[]>(kPieceSize));
    held.last = 0;
  }
  return {held.pieces.back().get() + held.last + filled_, kPieceSize - held.last - filled_};
}

base::Status UploadWriter::Commit(size_t n) {
  filled_ += std::min(n, Buffer().size());
  if (sink_->pipe ? filled_ == kPieceSize : sink_->held->last + filled_ == kPieceSize) TRY(Flush());
  return {};
}

base::Status UploadWriter::Flush() {
  if (filled_ == 0) return {};
  Sink& s = *sink_;
  if (s.pipe) {
    if (!s.held->pieces.empty()) s.DigestHeld();
    s.pipe->Commit(filled_);
  } else {
    Held& held = *s.held;
    TRY(s.ToFile(std::string_view(held.pieces.back().get() + held.last, filled_)));
    held.last += filled_;
  }
  size_ += static_cast<int64_t>(std::exchange(filled_, 0));
  return {};
}

base::Status UploadWriter::Write(std::string_view data) {
  while (!data.empty()) {
    std::span<char> buf = Buffer();
    size_t n = std::min(buf.size(), data.size());
    std::copy_n(data.data(), n, buf.data());
    TRY(Commit(n));
    data.remove_prefix(n);
  }
  return {};
}

base::Result<std::string> UploadWriter::Finish(std::string_view stem, std::string_view ext) {
  auto stored = Place(stem, ext);
  // The store has ended: the temporary name goes, whatever the outcome. The
  // writer's threads are stopped when it goes.
  (void)assets_.Unlink(std::exchange(tmp_, {}));
  return stored;
}

base::Result<std::string> UploadWriter::Place(std::string_view stem, std::string_view ext) {
  TRY(Flush());
  Sink& s = *sink_;
  if (s.pipe && s.held->pieces.empty()) {
    // The file is flushed while the digest of its last pieces ends.
    TRY(s.pipe->Wait(kToFile));
    TRY(s.file.Sync());
    TRY(s.pipe->Wait(kToDigest));
  } else {
    TRY(s.SyncAndDigestHeld());
  }
  TRY(s.file.Close());
  const std::string digest = s.mac.FinalHex();
  for (size_t n = kFirstDigits; n <= kMaxDigits; n += 2) {
    std::string name = StoredName(stem, digest, n, ext);
    auto linked = assets_.Link(tmp_, name);
    if (linked) {
      // The new name is on disk before the upload is answered.
      TRY(assets_.Sync());
      return name;
    }
    if (linked.error().Errno() != EEXIST) return StoreInPlace(assets_, stem, digest, ext, tmp_);
    if (assets_.SameContent(name, tmp_)) return name;
  }
  return base::Fail("uploads: no free name for that file");
}

base::Result<std::string> StoreUpload(const std::string& library, std::string_view folder, std::string_view stem,
                                      std::string_view ext, std::string_view key, std::string_view content) {
  UploadWriter w = TRY(UploadWriter::Begin(library, folder, key));
  TRY(w.Write(content));
  return w.Finish(stem, ext);
}

}  // namespace fernwick::uploads
