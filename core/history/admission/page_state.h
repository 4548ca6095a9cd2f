// Block-editor page-state records and the file that keeps them.
//
// The save road takes a Yjs page's page tag out before writing and keeps its
// content beside the page, in the page's history folder, bound by hash to the
// exact file bytes it belongs to. The file "blockeditor-state.json" is compact
// JSON, {"version":1,"matching":{...},"candidate":{...}}, each record
// {"version":1,"fileHash":..,"generation":..,"stateHash":..,"tag":..}; an
// absent record is left out; strings keep every byte other than the quote,
// the backslash and control bytes as it is. "matching" belongs to the bytes last settled on
// disk, "candidate" to a write prepared but not yet settled.
//
// This file holds the records, their checks, the file's reading and writing
// and the transitions of preparing and settling; the version store applies
// them to the file under its mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/error.h"

namespace fernwick::pageadmission {

// The page-state file's name in a history folder.
inline constexpr std::string_view kPageStateFileName = "blockeditor-state.json";
// The largest page-state file that is read (64 MiB and 4 KiB).
inline constexpr int64_t kPageStateFileMaxBytes = 67112960;
// The largest page tag content of a record (32 MiB).
inline constexpr size_t kPageStateTagMaxBytes = 33554432;
// The refusal of an invalid record.
inline constexpr std::string_view kInvalidPageState = "invalid page state record";

// The block-editor state bound to one file content.
struct PageStateRecord {
  int64_t version = 1;     // always 1
  std::string file_hash;   // SHA-256 hex of the file bytes it belongs to
  std::string generation;  // 32 hex digits: the line of edits
  std::string state_hash;  // SHA-256 hex of tag
  std::string tag;         // the page tag's content

  // Version 1, well-formed hashes and generation, a tag of 1 byte to 32 MiB
  // whose hash is state_hash.
  bool Valid() const;
  bool operator==(const PageStateRecord&) const = default;
};

// The content of the page-state file.
struct PageStateFile {
  std::optional<PageStateRecord> matching;
  std::optional<PageStateRecord> candidate;
  bool operator==(const PageStateFile&) const = default;
};

// A new page generation: 32 lower-case hex digits from the secure source.
base::Result<std::string> NewPageGeneration();
// A record for a page tag's content, bound to the file hash.
PageStateRecord MakePageStateRecord(std::string_view file_hash, std::string_view generation, std::string tag);

// The file read from bytes: unparsable bytes or a version other than 1 give
// the empty file; an invalid record is dropped on its own.
PageStateFile ParsePageStateFile(std::string_view bytes);
// The compact JSON of the file.
std::string EncodePageStateFile(const PageStateFile& file);

// The record of file that belongs to hash: matching first, then candidate.
std::optional<PageStateRecord> PageStateForHash(const PageStateFile& file, std::string_view hash);

// The file to write before a write of bytes whose record is rec, given the
// current file and the hash of the bytes on disk ("" when unknown);
// "invalid page state record" when rec is not valid.
base::Result<PageStateFile> PreparedPageState(const PageStateFile& current, std::string_view disk_hash,
                                              const PageStateRecord& rec);

// What settling a write does to the page-state file.
struct SettleStep {
  enum class Action { kKeep, kWrite, kRemove } action = Action::kKeep;
  PageStateFile file;  // the file to write with kWrite
};
// The step after bytes with the given hash were written; has_revision tells
// whether the written page has a block-editor revision (PageRev not empty).
SettleStep SettledPageState(const PageStateFile& current, std::string_view written_hash, bool has_revision);
// The same, asking has_revision only when it decides the step (no record
// for these bytes).
SettleStep SettledPageState(const PageStateFile& current, std::string_view written_hash,
                            const std::function<bool()>& has_revision);

}  // namespace fernwick::pageadmission
