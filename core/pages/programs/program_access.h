// Document access for programs: the records and refusals of the seven
// path-based operations of Programs (program_documents.cc) through which agents,
// agent session turns and installed-app tooling read, version, save, restore
// and write the data of one document of this site.
//
// A program write goes down the same road as a page's (the save road, the
// data edit engine) with the program mark set: the bytes it replaces always
// become a version first, whose name comes back so that the caller can undo
// the write. A save is only ever satisfied by an If-Match naming one exact
// version; a data write without one may not remove data it has not read.
// Every write runs the ownership test under the document's write lock: the
// path is still registered here to the registration found when the call
// began, its trusted write permission holds, and the caller's own test
// (owned) still passes.
//
// Refusals are OwnerError values: err is the sentence (the fixed texts below
// are compared whole), and at most one of stale, read_required and
// data_refused carries the kind's fields.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pages/save/save_request.h"
#include "lib/base/error.h"

namespace fernwick::server {

// The fixed texts of program access.
inline constexpr std::string_view kErrNotHeld = "server: this host no longer holds the document open for writing";
inline constexpr std::string_view kErrTooLarge = "server: the document is larger than a save may be";
inline constexpr std::string_view kErrNotComplete = "server: not a complete HTML document";
inline constexpr std::string_view kErrNotKept =
    "server: the current version could not be kept, so nothing was written";
inline constexpr std::string_view kErrNoApiRules = "server: the document has no api rules tag";
inline constexpr std::string_view kErrStale = "server: the document changed since it was read";
inline constexpr std::string_view kErrReadRequired = "server: the write would remove data that was not read";
// The message of a data write body that is not strict JSON.
inline constexpr std::string_view kNotValidJSON = "The request body is not valid JSON.";

// A program save of a whole page.
struct DocumentSave {
  std::string html;              // the whole new document (unused by RestoreDocument)
  std::string if_match;          // the entity tag the writer read
  std::string save_id;           // the writer's id of this save (dropped when over 128 bytes)
  std::function<bool()> owned;   // the caller's own test that it still speaks for the document
};

// What a program save did.
struct DocumentSaved {
  std::string etag;      // entity tag of the stored bytes after the call
  bool changed = false;  // the stored bytes changed
  std::string replaced;  // the version holding the replaced bytes ("" when nothing was written)
};

// A program write of page data (whole data, or a sheet patch when patch is not empty).
struct DataWrite {
  std::string data;
  std::string patch;
  std::string if_match;
  std::function<bool()> owned;
};

// What a program data write did.
struct DataWritten {
  std::string etag;
  bool changed = false;
  std::string replaced;
  bool stale = false;  // a sheet patch left computed values stale (false for whole data)
};

// A data write that would remove data the writer has not read.
struct ReadRequiredError {
  std::string etag;     // of the stored bytes
  std::string message;  // the sentence for people
  int64_t items = 0;
  int64_t values = 0;
  std::vector<std::string> paths;
};

// A data read or write refused with a status below 500.
struct DataRefusedError {
  int status = 0;
  std::string code;
  std::string message;
  base::Error cause;
};

// A document owner's refusal.
struct OwnerError {
  base::Error err;
  std::optional<StaleError> stale;
  std::optional<ReadRequiredError> read_required;
  std::optional<DataRefusedError> data_refused;
};
template <typename T>
using OwnerResult = std::expected<T, OwnerError>;

// A document's bytes and their entity tag.
struct DocumentBytes {
  std::string bytes;
  std::string etag;
};

// A plain OwnerError of one of the fixed texts.
inline OwnerError PlainOwnerError(std::string_view text) { return OwnerError{base::Error(std::string(text))}; }

}  // namespace fernwick::server
