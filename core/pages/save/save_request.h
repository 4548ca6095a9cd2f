// The records of the save road: one save as the page route or a program
// hands it over, and what the road answers.
//
// SaveRoad::SaveDocument (save_road.cc) is the one road by which a site writes
// a page: under the document's write lock it normalises the markup, judges
// the save against the bytes on disk, admits it by page format, keeps the
// replaced bytes as a version, writes the file atomically and tells the
// other open copies; after the lock it queues the data-loss guard and calls
// the hooks. A refused save answers a SaveRefusal whose answer writes the
// route's answer and whose err is what program callers receive.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/pages/guard/guard_link.h"
#include "lib/base/error.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::server {

// The body limit of a page save (50 MiB).
inline constexpr int64_t kMaxSaveBytes = 52428800;
// The longest Save-ID kept; a longer one counts as absent.
inline constexpr size_t kMaxSaveIDBytes = 128;
// The error code of a refused conditional save.
inline constexpr std::string_view kCodeStale = "stale";

// One save handed to the road.
struct SaveRequest {
  std::string host;               // the request's host (program saves: the site host)
  std::string body;               // the complete page as sent
  std::string if_match;           // every If-Match value joined with ", "
  bool has_if_match = false;      // If-Match was present
  std::string save_id;            // the Save-ID, "" when absent or too long
  std::string save_stream;        // the Save-Stream: the saving tab's live-sync stream id ("" : none)
  std::string conversion;         // the joined Blockeditor-Conversion value
  bool has_conversion = false;    // Blockeditor-Conversion was present
  std::string blockeditor_write;  // the trimmed Blockeditor-Write value
  int64_t format_capability = 0;  // the editor format of the writing page
  std::string provenance;         // the save's provenance for the data-loss guard
  bool hidden_recalc = false;     // a save of the hidden recalculation browser
  bool program_save = false;      // a save through document access
  std::function<bool()> owned;    // program saves: whether the caller still holds the document
};

// The stored entity tag and matching save receipt of a refused conditional save.
struct StaleError {
  std::string etag;
  std::string save_id;
};

// A refused or failed save.
struct SaveRefusal {
  base::Error err;                                       // the reason, as program callers receive it
  std::function<void(http::ResponseWriter&)> answer;     // writes the route's answer
  std::optional<StaleError> stale;                       // set for a refused conditional save
};

// What the road answers.
struct SaveResult {
  std::string etag;          // entity tag of the bytes now on disk
  bool stale = false;        // the stored bytes were not this server's last write
  bool changed = false;      // the written bytes differ from the stored bytes
  std::string kept_version;  // program saves: the version holding the replaced bytes
  std::optional<SaveRefusal> refusal;
};

// The data-loss guard's proof of a program write.
using WriteProof = guard_link::Proof;

// "ui-gestured", "ui-background" or "ui-unknown" from the save's headers.
std::string ProvenanceFromRequest(const http::Request& r);

}  // namespace fernwick::server
