#include "core/uploads/store.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/uploads/names.h"
#include "core/uploads/piece_pipe.h"
#include "lib/base/crypto.h"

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

struct UploadWriter::Sink {
  Sink(LibraryFile f, std::string_view key) : file(std::move(f)), mac(key) {}
  LibraryFile file;
  base::HmacSha256Hasher mac;
  int64_t writeback_from = 0;  // bytes before this are on their way to disk
  // The pieces of the first bytes, written but not yet digested; the last
  // one may be partly filled.
  std::vector<std::unique_ptr<char[]>> held;
  size_t held_last = 0;           // bytes in the last held piece
  std::optional<PiecePipe> pipe;  // after the file and the digest, so stopped before them

  base::Status ToFile(std::string_view piece) {
    TRY(file.Write(piece));
    if (file.written() - writeback_from >= kWritebackStep) {
      file.StartWriteback(writeback_from);
      writeback_from = file.written();
    }
    return {};
  }
  // Step k of the held bytes, in steps of kDigestStep; empty past them.
  std::string_view HeldStep(size_t k) const {
    const size_t piece = k * kDigestStep / kPieceSize;
    const size_t at = k * kDigestStep % kPieceSize;
    if (piece >= held.size()) return {};
    const size_t bytes = piece + 1 < held.size() ? kPieceSize : held_last;
    if (at >= bytes) return {};
    return {held[piece].get() + at, std::min(kDigestStep, bytes - at)};
  }
  // Digests the held pieces and lets them go.
  void DigestHeld() {
    for (size_t k = 0; !HeldStep(k).empty(); ++k) mac.Update(HeldStep(k));
    held.clear();
    held_last = 0;
  }
  // The digest of the held pieces beside the flush: a thread of its own
  // takes them step by step, and the flushing thread takes over the steps
  // it has not begun when the flush ends, so that a thread kept waiting for
  // a processor costs no more than digesting there would. The thread is
  // joined only when the sink goes (after the upload is answered).
  struct Steps {
    std::mutex mu;
    std::condition_variable cv;
    size_t next = 0;    // the next step to digest; guarded by mu
    bool busy = false;  // the thread digests step `next`; guarded by mu
    bool here = false;  // the rest is digested by the flushing thread; guarded by mu
  };
  Steps steps;
  std::optional<std::thread> side;

  ~Sink() {
    if (!side) return;
    {
      std::lock_guard lk(steps.mu);
      steps.here = true;
    }
    side->join();
  }

  void DigestSide() {
    for (;;) {
      std::string_view step;
      {
        std::lock_guard lk(steps.mu);
        step = steps.here ? std::string_view() : HeldStep(steps.next);
        if (step.empty()) return;
        steps.busy = true;
      }
      mac.Update(step);
      {
        std::lock_guard lk(steps.mu);
        steps.busy = false;
        ++steps.next;
      }
      steps.cv.notify_all();
      // The flush's own short steps, each after a wait for the disk, may be
      // waiting for this processor.
      std::this_thread::yield();
    }
  }
  // Flushes the file while the held pieces are digested; call once.
  base::Status SyncAndDigestHeld() {
    if (!held.empty()) {
      try {
        side.emplace([this] { DigestSide(); });
      } catch (const std::system_error&) {
        // No thread to spare: all of it is digested here.
      }
    }
    base::Status synced = file.Sync();
    size_t k = 0;
    if (side) {
      std::unique_lock lk(steps.mu);
      steps.here = true;
      steps.cv.wait(lk, [&] { return !steps.busy; });
      k = steps.next;
    }
    // The thread takes no more steps: the rest, and the held pieces, are
    // this thread's.
    for (; !HeldStep(k).empty(); ++k) mac.Update(HeldStep(k));
    held.clear();
    held_last = 0;
    return synced;
  }
};

UploadWriter::UploadWriter(LibraryDir assets, std::string tmp, std::unique_ptr<Sink> sink)
    : assets_(std::move(assets)), tmp_(std::move(tmp)), sink_(std::move(sink)) {}

base::Result<UploadWriter> UploadWriter::Begin(const std::string& library, std::string_view folder,
                                               std::string_view key) {
  LibraryDir root = TRY(LibraryDir::Open(library));
  LibraryDir assets = TRY(root.Child(folder, 0755));
  if (FirstStoreInto(library, folder)) (void)assets.RemoveStale(".upload-", ".tmp", kLeftoverAge);
  std::string tmp = RandomName(".upload-", ".tmp");
  auto sink = std::make_unique<Sink>(TRY(assets.Create(tmp, 0644)), key);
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
  if (s.held.empty() || (filled_ == 0 && s.held_last == kPieceSize)) {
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
    s.held.push_back(std::make_unique_for_overwrite<char[]>(kPieceSize));
    s.held_last = 0;
  }
  return {s.held.back().get() + s.held_last + filled_, kPieceSize - s.held_last - filled_};
}

base::Status UploadWriter::Commit(size_t n) {
  filled_ += std::min(n, Buffer().size());
  if (sink_->pipe ? filled_ == kPieceSize : sink_->held_last + filled_ == kPieceSize) TRY(Flush());
  return {};
}

base::Status UploadWriter::Flush() {
  if (filled_ == 0) return {};
  Sink& s = *sink_;
  if (s.pipe) {
    if (!s.held.empty()) s.DigestHeld();
    s.pipe->Commit(filled_);
  } else {
    TRY(s.ToFile(std::string_view(s.held.back().get() + s.held_last, filled_)));
    s.held_last += filled_;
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
  if (s.pipe && s.held.empty()) {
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
