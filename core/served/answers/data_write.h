// The write side of a served page's data interface: what one data write
// produces and how a refused one is answered. The route (data_write_route.cc)
// checks the request, holds the document's path lock and calls
// RootServer::WriteSiteData, which splices the data into the page, leaving
// every other byte as it was, and commits the new page through the folder's
// commit host as a "data-api" write (the replaced page kept as a version).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/served/commits/commit_types.h"
#include "core/data/rules/document.h"
#include "core/served/program_docs/program_access.h"
#include "lib/base/error.h"
#include "lib/base/shared_bytes.h"
#include "lib/http/request.h"
#include "lib/http/response.h"

namespace fernwick::servedfront {

// The texts of the errors a refused data write carries.
inline constexpr std::string_view kDataNoRulesTag = "served: the document has no api rules tag";
inline constexpr std::string_view kDataNotKept = "served: the current version could not be kept, so nothing was written";
inline constexpr std::string_view kDataStale = "served: the document changed since it was read";
inline constexpr std::string_view kDataNotWritten = "served: the data was not written: ";
// Codes of those errors.
inline constexpr std::string_view kDataStaleCode = "served_stale";
inline constexpr std::string_view kDataRefusedCode = "served_data_refused";

// The body of the refusal when the replaced page could not be kept.
inline constexpr std::string_view kNotKeptBody =
    R"({"error":"Could not keep the current version","message":"The current version could not be stored in history, so nothing was written. Try again.","code":"backup-failed"})";

// How a data write is asked for.
struct DataWriteFlags {
  bool if_match_present = false;  // the request has If-Match, even empty
  bool program = false;           // not sent by a browser page
  // The path's tail taken over with its lock (served/storage/path_locks.h), for the
  // commit to wait for; none when the lock waited for it.
  std::shared_ptr<served::PathTail> tail;
  // The page is looked for its marks before its write is tried (a page
  // read from its file is looked for them beside it, and written again
  // this way should it hold a block-editor region).
  bool marks_first = false;
};

// What a data write did when nothing refused it.
struct DataWriteOutcome {
  base::SharedBytes bytes;  // the logical page after the call
  std::string tag;     // its entity tag (the commit's when one was made)
  // The entity tag of bytes themselves when known (tag, unless the commit
  // stored a page split off its logical page); empty: hash bytes.
  std::string bytes_tag;
  bool changed = false;
  std::string replaced;               // the commit host's Replaced
  std::optional<std::string> prior;   // outside bytes a page's write replaced
  // The splice's tree of bytes, when bytes are what it wrote: the data reads
  // back from it without parsing the page again (for a field write it
  // answers the write's rules only).
  std::shared_ptr<dataapi::Document> tree;
  // Where tree is kept for the next write of bytes once they are held
  // shared (dataapi::KeepWrittenTree); empty: it is not kept.
  std::string keep_tree_as;
};

// A refused or failed data write: the error (with the record a program is
// given: stale, read required, data refused), and its HTTP answer.
struct DataWriteRefusal {
  serveddocs::AccessError err;
  std::function<base::Status(http::ResponseWriter&, const http::Request&)> answer;
};

// The refusal when the replaced page could not be kept (409 backup-failed).
commits::ServiceRefusal NotKeptRefusal();
// The error of a commit refused with this refusal (current_tag: the tag of
// the page the write replaced, for a read-required body without one).
serveddocs::AccessError RefusedCommit(const commits::ServiceRefusal& refusal, const std::string& current_tag);

}  // namespace fernwick::servedfront
