// Document access for programs on a served folder: agents and installed
// apps read, keep versions of, save and write the data of one document of a
// served folder, naming the folder by its root id and the document by its
// path in the folder. Every write goes through the folder's commit host as
// a "data-api" write under the document's path lock, is satisfied only by
// the exact entity tag of what the program read (a data write without one
// may not remove data it did not read), keeps the replaced bytes as a
// version whose name comes back, and is refused when the folder or the
// document changed hands between the caller's lookup and the write.
//
// Bytes that are not UTF-8 are refused before anything is written: saving
// them as text would replace every such byte (a Latin-1 page would lose its
// accented letters).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/served/commits/commit_host.h"
#include "core/data/values/value.h"
#include "lib/base/error.h"

namespace fernwick::serveddocs {

inline constexpr std::string_view kNotServed = "served: this folder no longer serves the document";
inline constexpr std::string_view kTooLarge = "served: the document is larger than a save may be";
inline constexpr std::string_view kNotAPage = "served: not a complete HTML document";
inline constexpr std::string_view kNotKept = "served: the current version could not be kept, so nothing was written";
inline constexpr std::string_view kNoRules = "served: the document has no api rules tag";
inline constexpr std::string_view kStaleText = "served: the document changed since it was read";
inline constexpr std::string_view kReadRequiredText = "served: the write would remove data that was not read";

inline constexpr size_t kMaxSave = 20971520;     // 20 MiB
inline constexpr size_t kMaxDataJSON = 1048576;  // 1 MiB
inline constexpr size_t kMaxSaveID = 128;        // UTF-16 code units

struct StaleError {
  std::string Etag;    // the current tag
  std::string SaveID;  // the save id recorded for the current bytes
};
struct ReadRequiredError {
  std::string Etag;
  std::string Message;
  int64_t Items = 0;
  int64_t Values = 0;
  std::vector<std::string> Paths;
};
struct DataRefusedError {
  std::string Message;  // the text is "served: " + Message
};

// A refusal or failure: err is its text; at most one record says more.
struct AccessError {
  base::Error err;
  std::optional<StaleError> stale;
  std::optional<ReadRequiredError> read_required;
  std::optional<DataRefusedError> data_refused;
};
template <typename T>
using Outcome = std::expected<T, AccessError>;

struct Written {
  std::string Etag;  // of the logical bytes after the call
  bool Changed = false;
  std::string UndoVersion;  // the version holding the replaced bytes; empty when none
};
struct ReadBytes {
  std::string Bytes;
  std::string Etag;
};

// One data write of a served page as the folder's data route makes it
// (servedfront's RootServer::WriteProgramData), which a program's WriteData
// shares. The caller holds the target's path lock.
struct SiteDataRequest {
  std::string name;    // the document
  std::string target;  // its write path
  const dataapi::Value* data = nullptr;
  std::string if_match;
  bool if_match_present = false;  // the If-Match text is to be judged
  bool program = false;           // a program's write, not a page's
};
struct SiteDataWritten {
  std::string Etag;  // of the logical bytes after the call
  bool Changed = false;
  std::string Replaced;  // the commit's replaced version; empty when none
};
using SiteDataWriter = std::function<Outcome<SiteDataWritten>(const SiteDataRequest&)>;
// The data writer of a mounted folder by root id; empty when not mounted.
using WriterLookup = std::function<SiteDataWriter(const std::string& root_id)>;

// The error of a commit refused "read-required" (refusal's JSON body:
// etag, message, wouldRemove {items, values, paths}); current_tag stands in
// for a missing etag.
AccessError ReadRequiredRefusal(const commits::ServiceRefusal& refusal, const std::string& current_tag);

// Whether the document path still belongs to the served folder (the
// caller's own test); may be empty.
using OwnerCheck = std::function<bool()>;
// The commit host of a mounted folder by root id; null when not mounted.
using RootLookup = std::function<std::shared_ptr<commits::CommitHost>(const std::string& root_id)>;

class ProgramAccess {
 public:
  // writers: the data write of each folder (WriteData refuses without one).
  ProgramAccess(RootLookup roots, WriterLookup writers) : roots_(std::move(roots)), writers_(std::move(writers)) {}

  Outcome<ReadBytes> Read(const std::string& root, const std::string& doc) const;
  // The identities of the files Read takes the document from (the page and
  // its stored page state), empty unless every one of them is settled: two
  // reads under one stamp give the same answer.
  std::string Stamp(const std::string& root, const std::string& doc) const;
  Outcome<Written> SaveDocument(const std::string& root, const std::string& doc, std::string_view bytes,
                                const std::string& if_match, const std::string& save_id,
                                const OwnerCheck& owned) const;
  // The bytes of one kept version ("recovered-" + name for a recovered copy).
  Outcome<std::string> Version(const std::string& root, const std::string& doc, const std::string& name) const;
  // Puts a kept version back as a program write.
  Outcome<Written> RestoreDocument(const std::string& root, const std::string& doc, const std::string& name,
                                   const std::string& if_match, const std::string& save_id,
                                   const OwnerCheck& owned) const;
  Outcome<std::string> KeepVersion(const std::string& root, const std::string& doc, std::string_view bytes) const;
  Outcome<ReadBytes> ReadData(const std::string& root, const std::string& doc) const;
  Outcome<Written> WriteData(const std::string& root, const std::string& doc, std::string_view json,
                             const std::string& if_match, const OwnerCheck& owned) const;

 private:
  using Producer = std::function<Outcome<std::string>(std::string_view logical)>;
  // What a save tells the lane beside its bytes.
  struct WriteHints {
    // What the bytes hold (commits::MarksOf), when no local runtime address.
    std::optional<commits::PageMarks> marks;
    // The version of the page a previous save is still keeping (the path's
    // tail) is handed to the lane, which keeps it beside its own write,
    // instead of being waited for first (a restore, which reads the
    // history, waits).
    bool hand_tail = false;
  };
  Outcome<std::shared_ptr<commits::CommitHost>> RootFor(const std::string& root) const;
  // The commit host still serves doc at path, and the owner agrees.
  base::Status Held(const std::shared_ptr<commits::CommitHost>& host, const std::string& root,
                    const std::string& doc, const std::string& path, const OwnerCheck& owned) const;
  Outcome<Written> ProgramWrite(const std::shared_ptr<commits::CommitHost>& host, const std::string& root,
                                const std::string& doc, const Producer& produce, const std::string& if_match,
                                const std::string& save_id, const OwnerCheck& owned,
                                const WriteHints& hints) const;

  RootLookup roots_;
  WriterLookup writers_;
};

// The write path of a document: a page name (".html" or ".fernwick", exact
// case) of clean segments whose last element plus ".json" stays under 256
// UTF-16 units, resolved inside the folder.
base::Result<std::string> ResolveWriteTarget(const served::ConsentRegistry& registry, std::string_view doc);
// Whether name is a kept version's file name: an optional "recovered-"
// prefix and a version stamp name ending in ".html" (any case).
bool IsVersionFileName(std::string_view name);
// The file of a version of doc in the folder at base: in the document's
// versions folder, or its recovered folder for "recovered-" names; the
// folder must be a real folder inside the bookkeeping folder.
base::Result<std::string> VersionFilePath(const std::string& base, std::string_view doc, std::string_view name);
// The bytes of a version file of at most limit bytes. The file is opened
// without following a final symbolic link: a link named like a version, a
// folder or any other non-regular file fails as missing (kNotExist); a
// larger file fails with kTooLarge.
base::Result<std::string> ReadVersionFile(const std::string& file, size_t limit);
// An If-Match naming one exact version: trimmed, not "*", not weak, no list;
// empty otherwise.
std::string ExactTag(std::string_view if_match);
// Whether text opens with the root html start tag after only white space,
// comments and declarations.
bool OpensWithRootHTMLTag(std::string_view text);

}  // namespace fernwick::serveddocs
