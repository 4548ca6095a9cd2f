// Where the served-folder data-loss guard keeps its state: one record per
// document at .corvanta/guard/SITE.json and the recover copy of its last
// raised event at .corvanta/guard/SITE.recover.html (SITE: the document's
// path without its page extension).
//
// A record is one compact JSON object, keys in this order: "baseline"
// ({"data","hash","at"} or null), "uiWorkPending", "event" (or null),
// "status", then "lastSeen" and "typed" when not empty. Islands keep their
// own key order. Records are replaced through SITE.json.tmp and a rename.
//
// A large baseline whose island was read from a page the document's history
// keeps as a version is not copied into the record: its "data" is null and
// a "version" key after "at" names that version file. Reading the record
// makes the data again from the version and keeps the baseline only when
// it gives the recorded hash (else the record reads as having none). The
// version is published and its folder synced before the record naming it
// is written. Records holding their data still read as they always did.
//
// Every path is contained twice: lexically, and by walking the real folders
// from the served folder down, so a link planted anywhere under .corvanta
// (say .corvanta/guard -> ~/.config/fernwick) never lets a record or a
// recover copy be read or written outside the served folder.
//
// Also here: the per-document guard locks and the seen board of page
// digests, both process-wide.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/data/values/value.h"
#include "core/history/loss_guard/state_store.h"
#include "lib/base/error.h"

namespace fernwick::servedguard {

inline constexpr std::string_view kGuardDir = ".corvanta/guard";
inline constexpr std::string_view kGuardEscapes = "Guard path escapes base directory";
inline constexpr std::string_view kRecoverEscapes = "Recover path escapes base directory";
// Baseline data this large or larger is named by its version when it can be;
// a baseline named so may be kept in memory without its data (Data empty,
// Version set), which only an object island's baseline can be.
inline constexpr size_t kInlineBaselineBytes = 16 * 1024;

// The record kept for a document (the version-store guard's state shape).
using GuardRecord = dataguard::State;

// The guard key of a document: served folder, "::", name.
std::string GuardKey(const std::string& base, const std::string& name);
// The record's and recover copy's paths, contained (see the file comment).
base::Result<std::string> ResolveGuardPath(const std::string& base, const std::string& name);
base::Result<std::string> RecoverHTMLPath(const std::string& base, const std::string& name);

// The record's file text; recover_path is named when the event has a copy.
std::string EncodeRecord(const GuardRecord& r, const std::string& recover_path);
base::Result<GuardRecord> DecodeRecord(std::string_view text);

// The record, or the error of the path, the read or the decoding.
base::Result<GuardRecord> ReadGuard(const std::string& base, const std::string& name);
// The same without copying it: the record as this process last read or wrote it.
base::Result<std::shared_ptr<const GuardRecord>> ReadGuardShared(const std::string& base, const std::string& name);
// Stores the record (call under the document's guard lock).
base::Status WriteGuard(const std::string& base, const std::string& name, GuardRecord r);
// Makes the folder of the document's record when it is missing, checked as
// WriteGuard checks it: a write that will be judged makes it beside its
// own work, so that its first record is written into a folder already there.
base::Status PrepareGuardFolder(const std::string& base, const std::string& name);
// Replaces the recover copy; gives its path.
base::Result<std::string> WriteRecoverCopy(const std::string& base, const std::string& name, std::string_view bytes);
// The recover copy's bytes, read through the contained path.
base::Result<std::string> ReadRecoverCopy(const std::string& base, const std::string& name);

// Runs fn holding the key's lock.
void WithGuardLock(const std::string& key, const std::function<void()>& fn);

// Whether a baseline of island is large enough to be named by the version
// of its page rather than held in the record (a walk that stops as soon as
// it knows).
bool LargeBaseline(const dataapi::Value& island);
// The baseline recorded as by's hash, time and version, with its data made
// again from that version of the document's page; none when the version is
// gone, is not a version's name, or no longer gives that baseline.
std::optional<dataguard::Baseline> BaselineFromVersion(const std::string& base, const std::string& name,
                                                       const dataguard::Baseline& by);

// A baseline of island at the time; none for no island.
std::optional<dataguard::Baseline> NewGuardBaseline(const std::optional<dataapi::Value>& island, int64_t at);
// SHA-256 of bytes as 64 lower-case hexadecimal digits.
std::string GuardSHA256(std::string_view bytes);

// The digests of pages the program writes (pending) and of pages seen while
// their record had no baseline (unstamped).
namespace seen {
void SetPending(const std::string& key, const std::string& digest);
std::string PendingFor(const std::string& key);
void ClearPending(const std::string& key, const std::string& digest);
void SetUnstamped(const std::string& key, const std::string& digest);
std::optional<std::string> TakeUnstamped(const std::string& key);
void DeleteUnstamped(const std::string& key);
}  // namespace seen

// The newest version file of the document, or empty.
std::string NewestVersionPath(const std::string& base, const std::string& name);

}  // namespace fernwick::servedguard
