// The guard's per-page files in the page's history folder: the state file
// "data-guard.json" (one compact JSON object, keys in a fixed order, HTML
// characters escaped) and the recover copy "data-guard.recover.html". Both
// are replaced atomically (through ".fernwick-guard-" + 16 hex digits) and
// read only when they are plain files of at most 64 MiB. A state file that does not parse or has another version reads as a
// fresh state; before the next write replaces it, it is set aside as
// "data-guard.json.corrupt-<unix seconds>" (with "-<n>" added when that name
// is taken) so a pending event and its baseline are never lost silently.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/history/loss_guard/typed.h"
#include "lib/base/error.h"

namespace fernwick::dataguard {

inline constexpr std::string_view kStateFileName = "data-guard.json";
inline constexpr std::string_view kRecoverFileName = "data-guard.recover.html";
inline constexpr std::string_view kCorruptSuffix = ".corrupt-";
// The temporary files of the two files' replacements: this and 16 hex digits.
inline constexpr std::string_view kTempPrefix = ".fernwick-guard-";
inline constexpr size_t kGuardFileLimit = 67108864;

// The page's data as last accepted.
struct Baseline {
  std::string Data;  // raw JSON text of the island (empty reads as null)
  std::string Hash;
  int64_t At = 0;
  // Data is compact JSON with the state file's escaping (the guard wrote it,
  // or it was read from a state file), so it is written back as it is.
  bool DataCompact = false;
  // A served folder's guard only: the version file (its name in the
  // document's history folder) holding the page the island was read from.
  // A record may name it in place of a large Data (see
  // served/guard/records.h); Data is then made again from that page.
  std::string Version;
  bool operator==(const Baseline& o) const { return Data == o.Data && Hash == o.Hash && At == o.At; }
};

// What a pending event lost.
struct LossSummary {
  std::string Provenance;
  int64_t DestroyedAtoms = 0;
  int64_t RemovedItems = 0;
  int64_t ModifiedAtoms = 0;
  std::vector<std::string> Paths;
  bool operator==(const LossSummary&) const = default;
};

// A pending data-loss event.
struct Event {
  std::string ID;
  std::string RecoverableData;  // raw JSON text (empty reads as null)
  bool RecoverableCompact = false;  // as Baseline::DataCompact
  bool HasRecoverCopy = false;
  int64_t FirstDetectedAt = 0;
  int64_t LastWriteAt = 0;
  LossSummary Summary;
  std::string Status;
  std::string Reason;
  std::vector<TypedValue> Typed;
  bool operator==(const Event& o) const {
    return ID == o.ID && RecoverableData == o.RecoverableData && HasRecoverCopy == o.HasRecoverCopy &&
           FirstDetectedAt == o.FirstDetectedAt && LastWriteAt == o.LastWriteAt && Summary == o.Summary &&
           Status == o.Status && Reason == o.Reason && Typed == o.Typed;
  }
};

// Everything the guard keeps about one page.
struct State {
  int64_t Version = 1;
  std::optional<Baseline> Base;
  bool UIWorkPending = false;
  std::optional<Event> Pending;
  std::string Status;
  std::string LastSeenHash;
  std::vector<TypedValue> Typed;
  bool operator==(const State&) const = default;
};

// The state file's bytes for a state (compact, fixed key order).
base::Result<std::string> EncodeState(const State& s);
// Appends an island's raw text as a record member: copied when compact says
// it is already in the record's form (written here or read from a record),
// else compacted with the records' escaping; empty or unreadable text is null.
void AppendIslandMember(std::string* out, const std::string& raw, bool compact);
// Parses a state file; fails on bad JSON, a non-object or a version other than 1.
base::Result<State> DecodeState(std::string_view text);

// Who a state file on disk is: every write replaces the file through a
// rename, so a file still showing the stamp of the guard's last write is
// that write.
struct FileStamp {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// A state file as the guard wrote it.
struct WrittenState {
  FileStamp stamp;
  std::shared_ptr<const std::string> bytes;
};

// Reads and writes the guard's files of a page.
class StateStore {
 public:
  // Maps (history key, page path) to the page's existing history folder.
  using RootFn = std::function<base::Result<std::string>(std::string_view key, std::string_view path)>;
  explicit StateStore(RootFn root) : root_(std::move(root)) {}

  // Sends log lines to log instead of standard error. Call before the store
  // is used from other threads.
  void SetLog(std::function<void(std::string_view line)> log) { log_ = std::move(log); }

  // The page's state; fresh when there is no history folder, no state file
  // or an unreadable one.
  base::Result<State> Read(std::string_view key, std::string_view path) const;
  // Replaces the state file (nullopt writes a fresh state; version 0 is
  // written as 1), setting an unreadable earlier file aside first.
  base::Status Write(std::string_view key, std::string_view path, const std::optional<State>& s) const;
  // The stamp of the page's state file; nullopt when there is no history
  // folder or no state file.
  base::Result<std::optional<FileStamp>> Stamp(std::string_view key, std::string_view path) const;
  // Write, answering the written file's stamp and bytes. When the file on
  // disk still has the stamp of ours (the caller's last write), it holds
  // ours' bytes: it is known to decode and is not read again, and when the
  // new bytes differ from those only in a few hexadecimal digits inside one
  // 512-byte block (a new "lastSeenHash"), just those are written over in
  // place and flushed, so the file is never seen part replaced; otherwise
  // it is replaced.
  base::Result<WrittenState> WriteStamped(std::string_view key, std::string_view path, const State& s,
                                          const std::optional<WrittenState>& ours) const;
  // The recover copy; nullopt when there is no history folder or no copy.
  base::Result<std::optional<std::string>> ReadRecover(std::string_view key, std::string_view path) const;
  // Replaces the recover copy.
  base::Status WriteRecover(std::string_view key, std::string_view path, std::string_view bytes) const;
  // Removes the temporary files a replacement left when the process ended
  // mid-write; gives how many. Call only where no write of the page's files
  // can be under way.
  base::Result<int> RemoveLeftovers(std::string_view key, std::string_view path) const;

 private:
  RootFn root_;
  std::function<void(std::string_view line)> log_;
};

// The hard-link call: 0, or -1 with errno set.
using LinkFn = std::function<int(const char* from, const char* to)>;

// Sets the unreadable state file of dir aside under a name not yet taken
// ("<state file>.corrupt-<unix seconds>[-<n>]"): a hard link, or where the
// file system has none (link fails with EPERM or ENOTSUP) a rename that never
// replaces. link stands in for the system call when given (tests).
base::Status SetAsideState(const std::string& dir, const LinkFn& link = nullptr);

// Reads name in folder: a plain file (not followed through a symbolic link)
// of at most limit bytes.
base::Result<std::string> ReadGuardFile(const std::string& folder, std::string_view name, size_t limit);

}  // namespace fernwick::dataguard
