// A sync session's bookkeeping, which the live-room service keeps under a
// "sync-meta" folder at the session's MetaRel: Corvanta Local's copy in its
// user-data folder (the source) and the service program's (the target, under
// the given base). The folder is opaque but for "identity.json" at its top,
// whose rootId names the sync root it belongs to, and "bind-in-progress.json",
// there while the session's first download has not finished.
#pragma once

#include <string>

#include "core/sync/localimport/settings.h"
#include "lib/base/error.h"

namespace fernwick::localimport {

// <user_data>/sync-meta/<MetaRel>, or an error when MetaRel is not plain.
base::Result<std::string> SourceMeta(const std::string& user_data, const Session& s);
// <base>/sync-meta/<MetaRel>, or an error when MetaRel is not plain.
base::Result<std::string> TargetMeta(const std::string& base, const Session& s);
// Whether the session's source bookkeeping holds bind-in-progress.json.
bool UnfinishedBind(const std::string& user_data, const Session& s);

// The tree checksum: SHA-256 over every regular file's relative path, a zero
// byte, its length in decimal, a zero byte and its content, in byte order of
// the paths; links are neither followed nor taken, and the top
// identity.json is left out. Everything is read beneath folder.
base::Result<std::string> TreeSum(const std::string& folder);
// Whether the two trees' checksums are equal.
base::Result<bool> SameBookkeeping(const std::string& a, const std::string& b);

// Copies the session's source bookkeeping to its target under target_base
// through "<target>.import", proves the copy by its checksum, sets
// identity.json's rootId to new_root_id and puts it in place of any earlier
// copy. Both sides are reached beneath their "sync-meta" folders only,
// through no link. Folders and regular files are copied; a link is left
// out (never followed), so the checksum covers the whole copy. Gives the
// number of links left out. A failure leaves the earlier target as it was.
base::Result<int64_t> CopyBookkeeping(const std::string& user_data, const std::string& target_base,
                             const std::string& new_root_id, const Session& s);

// Sets rootId of the JSON object in file, keeping its other members, and
// writes it back in key order with two-space indentation.
base::Status RewriteRootID(const std::string& file, const std::string& root_id);
// The durable write: "." + name + "." + random digits + ".tmp" beside path
// (0600), synced, renamed over path.
base::Status WriteFileSynced(const std::string& path, std::string_view data);

}  // namespace fernwick::localimport
