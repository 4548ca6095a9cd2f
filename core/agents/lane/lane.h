// What the agent lane asks of its host: the documents an agent can reach,
// one document's access, the records they answer and the failures the lane
// turns into refusals.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/context.h"

namespace fernwick::agentlane {

// A document as an agent sees it.
struct Document {
  std::string path;    // absolute
  std::string url;     // where the core serves it ("" when nowhere now)
  std::string folder;  // its folder's name ("" for an open single file)
  std::string kind;    // "open", "served" or "trusted"
  bool open = false;
};

// One stored version.
struct Version {
  std::string id;
  std::string created_at;
  int64_t size = 0;
  std::string kind;
  bool pinned = false;
  bool restorable = false;
};

// What a write did.
struct WriteResult {
  std::string etag;          // after the write
  bool changed = false;      // the bytes on disk changed
  std::string undo_version;  // the version holding the replaced bytes ("" when none)
  bool stale = false;        // a patch left computed values to recalculate
};

// Page data to write: exactly one of data and patch is set (raw JSON).
struct DataWrite {
  std::string data;
  std::string patch;
  std::string if_match;
};

// The kinds of failure the lane tells apart.
enum class Fault {
  kOther,           // anything else: answered as internal
  kStale,           // "document changed since it was read"
  kReadRequired,    // "the write would remove data that was not read"
  kData,            // the data rules refused the write (status, code, rules, message)
  kNotReachable,    // "not reachable"
  kNotFound,        // "not found"
  kVersionNotKept,  // "the current version could not be kept"
  kTooLarge,        // "document too large"
  kNotHTML,         // "not a complete HTML document"
  kNoAPIRules,      // "the document has no api rules tag"
  kNoPatches,       // "the document's owner takes no patches"
  kBindingRefused,  // "binding refused": the file may not be linked to a session
  kInvalidBinding,  // "invalid binding": the store refused the link's fields
};

// A failure the host reports.
struct Error {
  Fault fault = Fault::kOther;
  std::string message;  // kOther: the cause; kReadRequired, kData: a sentence for the agent
  std::string etag;     // kStale, kReadRequired: the document's current entity tag
  std::string save_id;  // kStale: the operation that made it current (may be empty)
  int64_t items = 0, values = 0;   // kReadRequired: what the write would remove
  std::vector<std::string> paths;  // kReadRequired
  int status = 0;                  // kData
  std::string code;                // kData (may be empty)
  bool rules = false;              // kData: the document's data rules are at fault
};
// The fixed text of a fault ("" for kOther, kData and kReadRequired, whose
// texts are their messages).
std::string_view FaultText(Fault f);
// A failure of a kind without further detail.
Error Failure(Fault f, std::string message = {});

template <typename T>
using Outcome = std::expected<T, Error>;

// A document's bytes (or page data) and its entity tag.
struct Tagged {
  std::string bytes;
  std::string etag;
};

struct VersionPage {
  std::vector<Version> versions;
  std::string next;  // the cursor of the next page ("" when none)
};

// One document, opened for an agent. Every call takes the request's context.
class Access {
 public:
  virtual ~Access() = default;
  virtual Outcome<Tagged> Read(const base::Context& ctx) = 0;
  // What the document's read depends on, as a text that changes whenever
  // the read would: two reads under the same stamp give the same bytes and
  // tag. Empty when none can be told (the document changed moments ago, or
  // its kind keeps no such mark).
  virtual std::string Stamp(const base::Context&) { return {}; }
  // The page data as one JSON value, with the document's entity tag.
  virtual Outcome<Tagged> ReadData(const base::Context& ctx) = 0;
  virtual Outcome<WriteResult> Restore(const base::Context& ctx, const std::string& version_id,
                                       const std::string& if_match, const std::string& operation_id) = 0;
  virtual Outcome<WriteResult> Save(const base::Context& ctx, std::string bytes, const std::string& if_match,
                                    const std::string& operation_id) = 0;
  virtual Outcome<std::string> Version(const base::Context& ctx, const std::string& version_id) = 0;
  // At most limit versions after cursor ("" for the first page).
  virtual Outcome<VersionPage> Versions(const base::Context& ctx, const std::string& cursor, int64_t limit) = 0;
  virtual Outcome<WriteResult> WriteData(const base::Context& ctx, const DataWrite& write) = 0;
};

struct Opened {
  std::shared_ptr<Access> access;
  Document document;
};

struct Listing {
  std::vector<Document> documents;
  bool truncated = false;
};

// What the lane serves documents from.
class Host {
 public:
  virtual ~Host() = default;
  virtual Outcome<Opened> Open(const base::Context& ctx, const std::string& path) = 0;
  // At most limit documents (all when limit <= 0); truncated when more exist.
  virtual Outcome<Listing> List(const base::Context& ctx, int64_t limit) = 0;
  // The program's version text.
  virtual std::string Version() = 0;
};

// The document id of a path: "p_" and the path's bytes in unpadded URL-safe base64.
std::string IDFromPath(std::string_view path);
// The path an id names; nothing unless the id is "p_" and a non-empty
// unpadded URL-safe base64 text that decodes to at least one byte.
std::optional<std::string> PathFromID(std::string_view id);

}  // namespace fernwick::agentlane
