// Data sidecars: a page's data kept as JSON beside it, and the test for a
// live block-editor page store.
//
// The sidecar of document NAME is .corvanta/api-v2/NAME.json, holding the
// bytes the data route answers for the page. The replace lane writes it
// after every write; after a save the first read writes it (ReadAPIData).
// It is written with the atomic write (not strict) and carries, in the
// extended attribute
// "user.fernwick.etag" set before its rename, the entity tag of the logical
// page it was made from. It is fresh only when that tag equals the tag of
// the page the reader has and its modification time is not earlier than the
// page's: a modification time alone is fooled by a sync download or a
// "cp -p" that sets the page's time back. Being a cache of what the page
// says, it is not synced to disk; "user.fernwick.sum", the entity tag of its
// own text, lets a reader tell one that a crash of the system left short or
// zeroed, and a sidecar without it is never fresh. Every read, write and removal
// walks the real-directory chain from the served folder to the sidecar's
// folder, and a sidecar that is itself a link is never read. No failure of a
// sidecar fails the operation that asked for it: reports go to an error-log
// hook (none by default).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::served {

inline constexpr std::string_view kSidecarDir = ".corvanta/api-v2";
inline constexpr std::string_view kSidecarEtagAttr = "user.fernwick.etag";
inline constexpr std::string_view kSidecarSumAttr = "user.fernwick.sum";
inline constexpr std::string_view kSidecarEscapes = "Sidecar path escapes base directory";

// Where sidecar failures are reported (level, text); none when empty.
void SetSidecarErrorLog(std::function<void(const std::string& level, const std::string& text)> log);

// .corvanta/api-v2/NAME.json under base, absolute and clean.
base::Result<std::string> ResolveSidecarPath(const std::string& base, std::string_view name);
// The served folder's canonical path (its absolute path when unresolvable).
std::string SidecarCanonicalBase(const std::string& base);
// The sidecar's path with its existing folders resolved, inside canonical.
base::Result<std::string> ResolveSidecarWritePath(const std::string& canonical, const std::string& sidecar);
// The sidecar's path under the canonical folder, its own links kept for the
// chain rule, once its resolved place is known to lie inside the folder.
base::Result<std::string> ResolveSidecarCanonical(const std::string& base, std::string_view name);

// A sidecar read through a checked chain.
struct SidecarRead {
  std::string text;
  double mtime_ms = 0;
  std::string etag;  // empty when the sidecar carries none
  std::string sum;   // the same for the tag of its text
};
base::Status GuardedUnlink(const std::string& canonical, const std::string& sidecar);
base::Result<SidecarRead> GuardedOpenRead(const std::string& canonical, const std::string& sidecar);

// Writes (data) or removes (no data) NAME's sidecar, tagged with etag.
base::Status WriteSidecarData(const std::string& base, std::string_view name, const std::optional<std::string>& data,
                              std::string_view etag);
// The same, reporting a failure instead of giving it.
void WriteAPISidecarData(const std::string& base, std::string_view name, const std::optional<std::string>& data,
                         std::string_view etag);
// Derives the data of a logical page and writes or removes its sidecar.
void WriteAPISidecar(const std::string& base, std::string_view name, std::string_view page);
// The page's data as JSON; none when it has none.
base::Result<std::optional<std::string>> ExtractAPIData(std::string_view page);
void DeleteAPISidecar(const std::string& base, std::string_view name);
// The sidecar's text when it is fresh for a page of modification time
// page_mtime_ms whose logical page has the entity tag page_etag.
std::optional<std::string> ReadFreshSidecar(const std::string& base, std::string_view name, double page_mtime_ms,
                                            std::string_view page_etag);

// The page's data for a read: the fresh sidecar's text, else the data of
// page (the logical page, modified at page_mtime_ms) read from it and kept
// as the sidecar for the next read; none when the page has no data. The
// save lane leaves the sidecar to this first read. An unreadable page
// removes the sidecar and gives the error.
base::Result<std::optional<std::string>> ReadAPIData(const std::string& base, std::string_view name,
                                                     double page_mtime_ms, std::string_view page);

// Whether a page carries a live block-editor page store: a script whose
// first merge attribute is "blockeditor" or "blockeditor.<digits>" and whose
// first wisp attribute has the word "live".
bool HasPageStore(std::string_view page);

}  // namespace fernwick::served
