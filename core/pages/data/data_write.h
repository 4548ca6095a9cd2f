// The data interface's write side: one data write as the route (or, later,
// program access) hands it to the data edit engine, what the engine
// answers, and the JSON error body of every refused write.
//
// data::Data::WriteData (data_edit.cc) runs one write under the document's
// write lock: the If-Match check, the write-back by the page's rules or by
// rules in the query (or a sheet patch), page-format admission, the
// read-required check of programs that name no exact version, the versions,
// the atomic write and the notice to open copies; after the lock it queues
// the data-loss guard. Either a refusal comes back and the file is
// unchanged, or an outcome describing what was written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/data/rules/document.h"
#include "core/data/rules/sheet_patch.h"
#include "core/data/values/value.h"
#include "core/data/values/write_errors.h"
#include "core/history/admission/page_inspection.h"
#include "core/pages/data/data_read.h"
#include "core/pages/state/page_prescan.h"
#include "core/pages/programs/program_access.h"
#include "core/pages/data/recalc_waits.h"
#include "core/pages/save/save_request.h"
#include "lib/base/error.h"
#include "lib/http/response.h"
#include "lib/json/value.h"

namespace fernwick::server {

// Body kinds of a write.
inline constexpr int kBodyDecide = 0;  // HTTP writes: decided from the body
inline constexpr int kBodyData = 1;
inline constexpr int kBodyPatch = 2;

// One data write.
struct DataWriteInput {
  std::string host;                    // the host the write came to
  dataapi::Value body;                 // the parsed JSON body
  int body_kind = kBodyDecide;
  DataMode mode;                       // kind 1 query rules or kind 2 the page's api rules
  std::string if_match;                // If-Match lines joined with ", "
  bool has_if_match = false;
  bool external = false;               // a program, not the page itself
  bool always_keep = false;            // keep the replaced bytes whatever If-Match says
  std::optional<RecalcRequest> recalc; // wait for a recalculated save
  std::function<bool()> owned;         // asked first: false when the site no longer holds the document
};

// What a write did.
struct DataWriteOutcome {
  std::shared_ptr<const std::string> written;  // the bytes after the write (the stored ones when unchanged)
  std::string hash;                            // versions::Hash of written (its ETag is the first 16 digits)
  DataMode mode;                               // query rules come back parsed
  bool changed = false;
  bool stale = false;                          // computed values were left stale
  std::string kept;                            // the version holding the replaced bytes, when kept
  std::optional<dataapi::PatchResult> patch;   // a sheet patch's result
  std::shared_ptr<RecalcWait> wait;            // parked when recalculation was asked and the page is stale
  std::optional<std::string> previous;         // the page's own write over bytes changed outside
  bool spliced = false;                        // the write-back replaced only changed elements
  std::shared_ptr<dataapi::Document> tree;     // a write-back's tree of the written page, for reading it back
};

// The "wouldRemove" member of a read-required refusal.
struct WouldRemove {
  int64_t items = 0;
  int64_t values = 0;
  std::vector<std::string> paths;
};

// The JSON body of a refused write.
struct WriteErrorBody {
  std::string error;
  std::string message;
  std::string code;
  std::optional<json::Value> details;
  std::string etag;
  std::optional<WouldRemove> would_remove;
};

// What program access learns of a write refused for a stale If-Match
// (StaleError, save_road.h), for data it would remove unread, or for
// anything the route answers with a status of its own (the records are
// program_access.h's).
inline constexpr std::string_view kErrDocumentChanged = "server: the document changed since it was read";

// A refused write: the error program access returns, its record, and the
// HTTP answer.
struct DataRefusal {
  base::Error err;
  std::function<void(http::ResponseWriter&)> answer;
  std::optional<StaleError> stale;
  std::optional<ReadRequiredError> read_required;
  std::optional<DataRefusedError> refused;
};

// The refusal of a write with a status of its own: the error reads
// "server: " and the answer's message, its record wraps cause.
DataRefusal RefuseAs(base::Error cause, int status, const WriteErrorBody& body);


// A refusal of the engine's commit step (its text is the body's message).
inline constexpr std::string_view kDataEditErrorCode = "data_edit";
struct DataEditError {
  int status = 0;
  WriteErrorBody body;
};

// The bytes a data edit replaces, with what is already known of them.
struct StoredPage {
  std::shared_ptr<const std::string> bytes;                   // never null
  std::string hash;                                           // versions::Hash(*bytes)
  const pageadmission::PageInspection* inspection = nullptr;  // of *bytes, when at hand
  const page_state::PagePrescan* scan = nullptr;              // PagePrescan::Of(*bytes), when at hand
};

// What the commit step of a data edit did. When publish is set the
// document has a publication begun (File::BeginPublication) and the caller
// must queue it (save::SaveRoad::QueuePublication) once it lets go of the write
// lock: the written bytes become the newest version there, after the
// answer, as on the save road.
struct DataCommit {
  std::shared_ptr<const std::string> written;  // the written bytes
  std::string key, kept;                 // the history key, the kept version
  std::string hash;                      // versions::Hash of the written bytes
  bool publish = false;
  std::optional<DataEditError> refused;  // the write was refused
  std::optional<base::Error> failed;     // the file write failed
};

// The body limit of a data write (1 MiB).
inline constexpr int64_t kMaxDataWriteBytes = 1 << 20;

// The status and body of a failed write-back or patch.
std::pair<int, WriteErrorBody> MapWriteError(const base::Error& err, const dataapi::WriteDetails* details);
// Writes a write error answer (ETag set when the body has one).
void WriteWriteError(http::ResponseWriter& w, int status, const WriteErrorBody& body);

}  // namespace fernwick::server
