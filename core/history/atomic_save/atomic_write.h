// Atomic replacement of a whole document.
//
// AtomicWriteFile writes the new bytes to a temporary file beside the
// document (".fernwick-save-" and random digits, created exclusively with
// mode 0600), flushes and closes it, gives it the document's permission bits
// and download mark (the user.xdg.* attributes), and renames it over the
// document inside a confined handle of the document's folder. A reader or a
// crash sees the old or the new document, never a mixture, and no temporary
// file is left behind on any failure. The rename is the commit point: a
// failure to flush the folder afterwards is logged and the write succeeds.
//
// With spares (WriteEnv::spares), the document is swapped with the
// temporary instead (renameat2 with RENAME_EXCHANGE, where the system has
// it and the document is a regular file), and the file that comes out is
// kept under the temporary's name to be written over by the next write of
// the same document (SpareTemps: only while nobody else holds it open, it
// has one link and is as it was kept). A spare is written over from its
// start, or only where it differs when its bytes are known, and cut to the
// new size; a reader of the document never sees a file it opened change.
// What a kill leaves is a temporary, swept by name.
//
// Callers serialise writes of one document (its write lock); nothing here
// takes a lock, and only the spares keep state.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/system/log/logger.h"
#include "core/history/atomic_save/spare_temps.h"
#include "core/history/versions/folder.h"
#include "lib/base/error.h"
#include "lib/base/file_identity.h"

namespace fernwick::docwrite {

// The prefix of temporary files beside a document.
inline constexpr std::string_view kTempPrefix = ".fernwick-save-";
// How many times the rename is tried, and the wait before each attempt.
inline constexpr int kRenameAttempts = 5;
inline constexpr std::chrono::milliseconds kRenameWaits[kRenameAttempts] = {
    std::chrono::milliseconds(0), std::chrono::milliseconds(5), std::chrono::milliseconds(15),
    std::chrono::milliseconds(40), std::chrono::milliseconds(100)};

// What a write uses of the system; empty members use the real calls. Tests
// replace them to make a step fail.
struct WriteEnv {
  // Renames from over to inside the folder.
  std::function<base::Status(const versions::Folder& dir, std::string_view from, std::string_view to)> rename;
  // Waits before a rename attempt.
  std::function<void(std::chrono::milliseconds)> sleep;
  // Flushes the folder at path to stable storage.
  std::function<base::Status(const std::string& path)> sync_dir;
  // Where a folder-flush failure is logged (standard error when null).
  logging::Logger* log = nullptr;
  // The files swapped out of documents, kept as their next temporaries
  // (see the file comment); null: a new temporary every time, renamed over
  // the document. With rename set, every attempt renames.
  SpareTemps* spares = nullptr;
  // What the document holds, when known: the bytes its last write put there
  // and the identity its file took with them (base::PlacedIdentity). Its
  // file, swapped out while nothing touched it, is a spare that keeps them,
  // and the next write over that spare writes only the blocks that differ.
  std::optional<KnownBytes> known;
};

// Replaces the document at path with bytes. Errors: "create temp file: %w",
// "write temp file: %w", "sync temp file: %w", "close temp file: %w",
// "rename to target: %w", each wrapping its cause. written (when given):
// the status of the written file, read through its own handle once its
// bytes are flushed (none when that read failed). before_rename (when
// given) runs once the temporary is flushed and closed, before the rename:
// what must be on disk before the new bytes are in place is finished there
// (it may have run beside the temporary's writing); its failure is the
// write's, as it is, and nothing is replaced. placed (when given): the
// identity of the written file read through its own handle right after the
// rename, when it still has the size and modification time it had once
// flushed and it keeps its bytes while it keeps that identity
// (base::WrittenBeforePlaced); none else.
base::Status AtomicWriteFile(const std::string& path, std::string_view bytes, const WriteEnv& env = {},
                             std::optional<struct stat>* written = nullptr,
                             const std::function<base::Status()>& before_rename = {},
                             std::optional<base::FileIdentity>* placed = nullptr);

// Removes the temporary files a crash left in the folder at dir: regular
// files named with kTempPrefix whose bytes and status were last changed
// before cutoff (by default when this process started: neither a write of
// this process nor a spare it swapped out, whose swap stamped its status, is
// swept). Answers how many.
int SweepTemps(const std::string& dir, std::optional<struct timespec> cutoff = std::nullopt);

// Renames the file tmp_path over path (same folder) through a confined folder
// handle, trying up to five times; the last attempt's error when all fail.
// With swap (and no env.rename) the two are swapped instead, and *swapped
// (when given) tells whether they were: where path is missing or the system
// cannot swap, the attempts rename.
base::Status ReplaceFile(const std::string& tmp_path, const std::string& path, const WriteEnv& env = {},
                         bool swap = false, bool* swapped = nullptr);

}  // namespace fernwick::docwrite
